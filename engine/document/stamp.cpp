// Image stamping: the picture as an image XObject (with a soft mask for
// transparency) and a small content stream per page that draws it.
#include "document/document.h"

#include "file/pagetree.h"
#include "imagekit/ximage.h"
#include "stream/filter.h"
#include "syntax/packobj.h"
#include "syntax/textutil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The PostScript converter's build has the page box only.
#ifndef GF_PSBUILD
namespace {

struct Gf_Matrix {
    double a, b, c, d, e, f;
};

void initmatrix(Gf_Matrix *m) { *m = {1, 0, 0, 1, 0, 0}; }

void rotatematrix(Gf_Matrix *m, double degrees) {
    double r = degrees * 3.141592653589793 / 180;
    double cs = cos(r), sn = sin(r);
    Gf_Matrix o = *m;
    m->a = o.a * cs - o.b * sn;
    m->b = o.a * sn + o.b * cs;
    m->c = o.c * cs - o.d * sn;
    m->d = o.c * sn + o.d * cs;
    m->e = o.e * cs - o.f * sn;
    m->f = o.e * sn + o.f * cs;
}

// The page's resource sub-dictionary `key` of `parent`: resolved when
// present, else a new one stored under the key. One reference for the caller.
Gf_Error *subdict(Gf_Object **out, Gf_Xref *xref, Gf_Object *parent, const char *key) {
    Gf_Object *v = dictget(parent, key);
    if (v) {
        Gf_Object *r = resolveobject(v, xref);
        if (Gf_Object::isdict(r)) {
            *out = r;
            return nullptr;
        }
        if (r) dropobj(r);
    }
    Gf_Object *d = new Gf_Dict(0);
    Gf_Error *e = dictputkey(parent, key, d);
    if (e) {
        dropobj(d);
        return e;
    }
    *out = d;
    return nullptr;
}

} // namespace

int getimageinfo(const char *path, Gf_ImageInfo *info) {
    CxImage img(0);
    if (!img.Load(path, 0)) return -1;
    info->width = static_cast<int>(img.GetWidth());
    info->height = static_cast<int>(img.GetHeight());
    info->xdpi = static_cast<int>(img.GetXDPI());
    info->ydpi = static_cast<int>(img.GetYDPI());
    info->bpp = static_cast<int>(img.GetBpp());
    return 0;
}

Gf_Object *addflatestream(Gf_Xref *xref, const char *text, const void *data, int length, int *num,
                          int *gen) {
    Gf_Error *e = allocobj(xref, num, gen);
    if (e) {
        droperror(e);
        return nullptr;
    }
    if (length < 0) length = 0;
    Gf_Buffer *in = nullptr, *out = nullptr;
    // Twice the input, and never less than what zlib needs for tiny inputs;
    // the buffer grows if the encoder still asks for room.
    e = newbufferfrom(&in, data, length);
    if (!e) e = newbuffer(&out, 2 * length + 64);
    Gf_Filter *enc = nullptr;
    if (!e) e = newflateencode(&enc, nullptr);
    if (!e) {
        Gf_Error *r;
        while ((r = enc->process(enc, in, out)) == gf_ioneedout) {
            r = growbuffer(out);
            if (r) break;
        }
        if (r && r != gf_iodone && r != gf_ioneedin) e = r;
        enc->drop(enc);
    }
    if (in) dropbuffer(in);
    if (e) {
        droperror(e);
        if (out) dropbuffer(out);
        return nullptr;
    }
    out->eof = 1;
    int clen = static_cast<int>(out->wp - out->rp);
    droperror(updatestm(xref, *num, *gen, out));
    dropbuffer(out);
    std::string dicttext = gf_format(text, clen);
    Gf_Object *dict = nullptr;
    e = packobj(&dict, dicttext.c_str());
    if (e) {
        droperror(e);
        return nullptr;
    }
    e = updateobj(xref, *num, *gen, dict);
    if (e) {
        droperror(e);
        dropobj(dict);
        return nullptr;
    }
    return dict;
}

int Gf_Document::addimagexobject(const char *path, int *num, int *gen, char name[13]) {
    if (!xref) return GF_EFAIL;
    CxImage img(0);
    if (!img.Load(path, 0)) return GF_EFAIL;
    const int W = static_cast<int>(img.GetWidth()), H = static_cast<int>(img.GetHeight());
    std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
    img.Flip();
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            RGBQUAD c = img.GetPixelColor(x, y, true);
            size_t i = 3 * (static_cast<size_t>(y) * W + x);
            rgb[i] = c.rgbRed;
            rgb[i + 1] = c.rgbGreen;
            rgb[i + 2] = c.rgbBlue;
        }
    std::string text;
    int type = static_cast<int>(img.GetType());
    // A PNG without any transparency gets no mask: an all-zero alpha would
    // make the stamp invisible.
    bool mask = type == CXIMAGE_FORMAT_GIF || (type == CXIMAGE_FORMAT_PNG && img.AlphaIsValid());
    if (mask) {
        std::vector<unsigned char> alpha(static_cast<size_t>(W) * H);
        long trans = img.GetTransIndex();
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                size_t i = static_cast<size_t>(y) * W + x;
                if (type == CXIMAGE_FORMAT_PNG) alpha[i] = img.AlphaGet(x, y);
                else alpha[i] = img.GetPixelIndex(x, y) == trans ? 0 : 255;
            }
        std::string mtext = gf_format("<< /Type /XObject\n /Subtype /Image\n /Width %d\n\t\t\t\t\t  /Height "
                                   "%d\n /ColorSpace /DeviceGray\n /BitsPerComponent 8\n /Length %%d\n "
                                   "/Filter\t\t\t\t\t  /FlateDecode >>",
                                   W, H);
        Gf_Object *m = addflatestream(xref, mtext.c_str(), alpha.data(), static_cast<int>(alpha.size()), num, gen);
        if (!m) return GF_EFAIL;
        dropobj(m);
        text = gf_format("<< /Type /XObject\n /Subtype /Image\n /SMask ! %d %d\n/Width %d\n\t\t\t\t\t  /Height "
                      "%d\n /ColorSpace /DeviceRGB\n /BitsPerComponent 8\n /Length %%d\n /Filter\t\t\t\t\t "
                      " /FlateDecode >>",
                      *num, *gen, W, H);
    } else {
        text = gf_format("<< /Type /XObject\n /Subtype /Image\n /Width %d\n\t\t\t\t\t  /Height %d\n /ColorSpace "
                      "/DeviceRGB\n /BitsPerComponent 8\n /Length %%d\n /Filter\t\t\t\t\t  /FlateDecode >>",
                      W, H);
    }
    Gf_Object *dict = addflatestream(xref, text.c_str(), rgb.data(), static_cast<int>(rgb.size()), num, gen);
    if (!dict) return GF_EFAIL;
    dropobj(dict);
    srand(static_cast<unsigned>(gf_tickcount()));
    makeresourcename(name);
    return GF_OK;
}

#endif

int Gf_DocPage::getpagebox(double *x0, double *y0, double *x1, double *y1) {
    Gf_Object *box = dictget(page, "CropBox");
    if (!box) box = dictget(page, "MediaBox");
    Gf_Error *e = resolveinplace(&box, xref);
    if (e) {
        droperror(e);
        return -1;
    }
    if (!Gf_Object::isarray(box)) {
        if (box) dropobj(box);
        return -1;
    }
    Gf_Rect r;
    torect(&r, box);
    dropobj(box);
    *x0 = r.x0;
    *y0 = r.y0;
    *x1 = r.x1;
    *y1 = r.y1;
    return 0;
}

#ifndef GF_PSBUILD
int Gf_DocPage::stampimage(int num, int gen, const char *name, double w, double h, int reserved1,
                           int reserved2, double opacity, int position, double marginX, double marginY) {
    (void)reserved1;
    (void)reserved2;
    if (!page || !xref) return GF_EFAIL;
    char gsname[13];
    makeresourcename(gsname);
    int cnum, cgen;
    Gf_Error *e = allocobj(xref, &cnum, &cgen);
    if (e) return errorcode(e);

    Gf_Object *rotobj = dictget(page, "Rotate");
    int rot = Gf_Object::isnumeric(rotobj) ? toint(rotobj) : 0;
    // Viewers read /Rotate modulo 360 and ignore values that are not a
    // multiple of 90; the stamp follows what they show.
    rot %= 360;
    if (rot < 0) rot += 360;
    if (rot % 90) rot = 0;

    double x0, y0, x1, y1;
    if (getpagebox(&x0, &y0, &x1, &y1) != 0) {
        // No usable box: viewers fall back to US Letter.
        x0 = 0, y0 = 0, x1 = 612, y1 = 792;
    }
    double W = x1 - x0, H = y1 - y0;
    double Wd = (rot == 0 || rot == 180) ? W : H;
    double Hd = (rot == 0 || rot == 180) ? H : W;

    double X, Y;
    switch (position) {
    case 1:
    case 10: X = Wd / 2, Y = Hd / 2; break;
    case 2: X = w / 2 + marginX, Y = Hd - marginY - h / 2; break;
    case 3: X = Wd / 2, Y = Hd - marginY - h / 2; break;
    case 4: X = Wd - w / 2 - marginX, Y = Hd - marginY - h / 2; break;
    case 5: X = w / 2 + marginX, Y = Hd / 2; break;
    case 6: X = Wd - w / 2 - marginX, Y = Hd / 2; break;
    case 7: X = w / 2 + marginX, Y = h / 2 + marginY; break;
    case 8: X = Wd / 2, Y = h / 2 + marginY; break;
    case 9: X = Wd - w / 2 - marginX, Y = h / 2 + marginY; break;
    default: X = marginX, Y = marginY; break;
    }

    Gf_Matrix m;
    initmatrix(&m);
    rotatematrix(&m, rot);
    double tx, ty;
    switch (rot) {
    case 90: tx = X + y0 - w / 2, ty = Y - x1 - h / 2; break;
    case 180: tx = X - x1 - w / 2, ty = Y - y1 - h / 2; break;
    case 270: tx = X - y1 - w / 2, ty = Y + x0 - h / 2; break;
    default: tx = X + x0 - w / 2, ty = Y + y0 - h / 2; break;
    }

    std::string content = gf_format("q\n %f %f %f %f %f %f cm 1 0 0 1 %f %f cm %f 0 0 %f 0 0 cm \n /%s gs\n /%s Do \n Q\n",
                                 m.a, m.b, m.c, m.d, m.e, m.f, tx, ty, w, h, gsname, name);
    Gf_Object *cdict = nullptr;
    e = packobj(&cdict, "<< /Length %i>>", static_cast<int>(content.size()));
    if (e) return errorcode(e);
    Gf_Buffer *buf = nullptr;
    e = newbufferfrom(&buf, content.data(), static_cast<int>(content.size()));
    if (e) {
        dropobj(cdict);
        return errorcode(e);
    }
    droperror(updatestm(xref, cnum, cgen, buf));
    dropbuffer(buf);
    e = updateobj(xref, cnum, cgen, cdict);
    dropobj(cdict);
    if (e) return errorcode(e);

    int snum, sgen;
    e = allocobj(xref, &snum, &sgen);
    if (e) return errorcode(e);
    Gf_Object *gs = nullptr;
    e = packobj(&gs, "<< /Type /ExtGState\n /ca %f\n /CA %f\n /BM /Normal\n /AIS false >>", opacity, opacity);
    if (e) return errorcode(e);
    e = updateobj(xref, snum, sgen, gs);
    dropobj(gs);
    if (e) return errorcode(e);

    Gf_Object *r1 = new Gf_Indirect(cnum, cgen);
    e = enclosepagecontent(xref, page, r1);
    dropobj(r1);
    if (e) return errorcode(e);

    Gf_Object *res = nullptr, *extg = nullptr, *xobj = nullptr;
    e = subdict(&res, xref, page, "Resources");
    if (!e) e = subdict(&extg, xref, res, "ExtGState");
    if (!e) {
        Gf_Object *ref = new Gf_Indirect(snum, sgen);
        e = dictputkey(extg, gsname, ref);
        dropobj(ref);
    }
    // A page reached without a reference (never from a page tree) is changed
    // in place only; recording it would overwrite entry 0.
    if (!e && pageref) e = updateobj(xref, tonum(pageref), togen(pageref), page);
    if (!e) e = subdict(&xobj, xref, res, "XObject");
    if (!e) {
        Gf_Object *ref = new Gf_Indirect(num, gen);
        e = dictputkey(xobj, name, ref);
        dropobj(ref);
    }
    if (!e && pageref) e = updateobj(xref, tonum(pageref), togen(pageref), page);
    if (res) dropobj(res);
    if (extg) dropobj(extg);
    if (xobj) dropobj(xobj);
    return errorcode(e);
}
#endif
