// The text watermark: the text drawn as glyph outlines on a page, placed in the frame the
// viewer shows, with its own ExtGState for the opacity.
#include "document/document.h"

#include "textoutline.h"
#include "textstamp.h"

#include "file/pagetree.h"
#include "syntax/packobj.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The resource sub-dictionary `key` of `parent` (resolved; a referenced dictionary is changed
// in place), or a new one stored under the key when there is none or it is not a dictionary.
// One reference for the caller.
Gf_Error *subdict(Gf_Object **out, Gf_Xref *xref, Gf_Object *parent, const char *key) {
    if (Gf_Object *v = dictget(parent, key)) {
        Gf_Object *r = resolveobject(v, xref);
        if (Gf_Object::isdict(r)) {
            *out = r;
            return nullptr;
        }
        if (r) dropobj(r);
    }
    Gf_Object *d = new Gf_Dict(1);
    Gf_Error *e = dictputkey(parent, key, d);
    if (e) {
        dropobj(d);
        return e;
    }
    *out = d;
    return nullptr;
}

// A new stream object (num, gen) holding `data` without a filter.
Gf_Error *storestream(Gf_Xref *xref, int num, int gen, const char *data, int len) {
    Gf_Object *dict = nullptr;
    Gf_Error *e = packobj(&dict, "<< /Length %i>>", len);
    if (e) return e;
    Gf_Buffer *buf = nullptr;
    e = newbuffer(&buf, len > 0 ? len : 1);
    if (e) {
        dropobj(dict);
        return e;
    }
    if (len > 0) memcpy(buf->wp, data, static_cast<size_t>(len));
    buf->wp += len;
    buf->eof = 1;
    droperror(updatestm(xref, num, gen, buf));
    dropbuffer(buf);
    e = updateobj(xref, num, gen, dict);
    dropobj(dict);
    return e;
}

// Puts `prefix` in front of the page's /Contents, as a new direct array.
Gf_Error *prependcontent(Gf_Object *page, Gf_Object *prefix) {
    Gf_Object *contents = dictget(page, "Contents");
    Gf_Object *arr = new Gf_Array(Gf_Object::isarray(contents) ? arraylen(contents) + 1 : 2);
    Gf_Error *e = arraypush(arr, prefix);
    if (Gf_Object::isarray(contents)) {
        for (int i = 0; i < arraylen(contents) && !e; i++) e = arraypush(arr, arrayget(contents, i));
    } else if (contents && !e) {
        e = arraypush(arr, contents);
    }
    if (!e) e = dictputkey(page, "Contents", arr);
    dropobj(arr);
    return e;
}



// What a watermark stream depends on beyond the page box and rotation: every argument that
// reaches its content text.
std::string streamkey(int r, double x0, double y0, double x1, double y1, const char *text, const char *faceName,
                      bool bold, bool italic, double size, double spacing, double angle, short red, short green,
                      short blue, double strokeWidth, bool fill, int position, double marginX, double marginY) {
    char buf[512];
    snprintf(buf, sizeof buf, "%d %a %a %a %a|%d %d %a %a %a %d %d %d %a %d %d %a %a|", r, x0, y0, x1, y1, bold,
             italic, size, spacing, angle, red, green, blue, strokeWidth, fill, position, marginX, marginY);
    std::string key = buf;
    key += std::to_string(strlen(text)) + ":" + text + "|" + faceName;
    return key;
}

} // namespace

int stamptextshared(Gf_DocPage *pg, Gf_TextStampShare *share, const char *text, const char *faceName, bool bold,
                    bool italic, double size, double spacing, double angle, short red, short green, short blue,
                    double strokeWidth, bool fill, double opacity, int position, double marginX, double marginY) {
    if (!pg || !pg->page || !pg->xref) return GF_EFAIL;
    Gf_Object *page = pg->page;
    Gf_Xref *xref = pg->xref;
    if (!text) text = "";
    if (!faceName) faceName = "";
    // A number that is not finite would be written as "nan" or "inf", which no content stream
    // may hold: such a call changes nothing.
    for (double v : {size, spacing, angle, strokeWidth, opacity, marginX, marginY})
        if (!std::isfinite(v)) return GF_EFAIL;
    if (share && share->xref != xref) {
        *share = Gf_TextStampShare();
        share->xref = xref;
    }

    char ownname[13];
    const char *name = ownname;
    if (!share) {
        makeresourcename(ownname);
    } else {
        if (!share->name[0]) makeresourcename(share->name);
        name = share->name;
    }

    Gf_Object *rotobj = dictget(page, "Rotate");
    const int r = Gf_Object::isnumeric(rotobj) ? toint(rotobj) : 0;
    double x0, y0, x1, y1;
    if (pg->getpagebox(&x0, &y0, &x1, &y1) != 0) {
        // No usable box: viewers fall back to US Letter.
        x0 = 0, y0 = 0, x1 = 612, y1 = 792;
    }

    // The watermark stream: this page's own, or the one of its box and rotation.
    Gf_TextStampShare::Ref w;
    std::string key;
    Gf_Error *e = nullptr;
    if (share) {
        key = streamkey(r, x0, y0, x1, y1, text, faceName, bold, italic, size, spacing, angle, red, green, blue,
                        strokeWidth, fill, position, marginX, marginY);
        auto it = share->streams.find(key);
        if (it != share->streams.end()) w = it->second;
    }
    if (!w.num) {
        e = allocobj(xref, &w.num, &w.gen);
        if (e) return errorcode(e);

        const double W = x1 - x0, H = y1 - y0;
        const int tw = measuretext(faceName, bold, italic, text, size, spacing, angle);
        const double Wd = (r == 0 || r == 180) ? W : H;
        const double Hd = (r == 0 || r == 180) ? H : W;

        const double s = size, mx = marginX, my = marginY;
        double u, v;
        double textangle = angle;
        switch (position) {
        case 1: u = Wd / 2, v = Hd / 2; break;
        case 2: u = tw / 2.0 + mx, v = Hd - my - s / 2; break;
        case 3: u = Wd / 2, v = Hd - my - s / 2; break;
        case 4: u = Wd - tw / 2.0 - mx, v = Hd - my - s / 2; break;
        case 5: u = tw / 2.0 + mx, v = Hd / 2; break;
        case 6: u = Wd - tw / 2.0 - mx, v = Hd / 2; break;
        case 7: u = tw / 2.0 + mx, v = s / 2 + my; break;
        case 8: u = Wd / 2, v = s / 2 + my; break;
        case 9: u = Wd - tw / 2.0 - mx, v = s / 2 + my; break;
        case 10:
            u = Wd / 2, v = Hd / 2;
            // The diagonal's angle, with 3.14 for pi as the converter has always drawn it.
            textangle = atan(Hd / Wd) * 180 / 3.14;
            break;
        default: u = mx, v = my; break;
        }

        std::string content;
        double endx = 0;
        bool draw = true;
        double X = 0, Y = 0;
        switch (r) {
        case 0: X = x0 + u, Y = y0 + v; break;
        case 90: X = y0 + u, Y = v - x1; break;
        case 180: X = u - x1, Y = v - y1; break;
        case 270: X = u - y1, Y = x0 + v; break;
        default: draw = false; break; // a rotation viewers do not show: an empty watermark
        }
        if (draw)
            writetextoutlines(&content, faceName, bold, italic, text, size, X, Y, spacing, textangle, red, green,
                              blue, strokeWidth, fill, name, &endx, r);
        if (content.size() > 0x7FFFFFF0u) return GF_EFAIL;

        e = storestream(xref, w.num, w.gen, content.data(), static_cast<int>(content.size()));
        if (e) return errorcode(e);
        if (share) share->streams[key] = w;
    }

    // The ExtGState that carries the opacity.
    Gf_TextStampShare::Ref g;
    char opkey[32];
    snprintf(opkey, sizeof opkey, "%a", opacity);
    if (share) {
        auto it = share->states.find(opkey);
        if (it != share->states.end()) g = it->second;
    }
    if (!g.num) {
        e = allocobj(xref, &g.num, &g.gen);
        if (e) return errorcode(e);
        Gf_Object *gs = nullptr;
        e = packobj(&gs, "<< /Type /ExtGState\n /ca %f\n /CA %f\n >>", opacity, opacity);
        if (e) return errorcode(e);
        e = updateobj(xref, g.num, g.gen, gs);
        dropobj(gs);
        if (e) return errorcode(e);
        if (share) share->states[opkey] = g;
    }

    // The prefix "q ".
    Gf_TextStampShare::Ref p;
    if (share) p = share->prefix;
    if (!p.num) {
        e = allocobj(xref, &p.num, &p.gen);
        if (!e) e = storestream(xref, p.num, p.gen, "q ", 2);
        if (e) return errorcode(e);
        if (share) share->prefix = p;
    }

    // The page's content is enclosed so that whatever state it leaves is undone, the watermark
    // is appended, and the prefix "q " goes first: the watermark's opening "Q" closes it.
    Gf_Object *wref = new Gf_Indirect(w.num, w.gen);
    Gf_Object *pref = new Gf_Indirect(p.num, p.gen);
    e = enclosepagecontent(xref, page, wref);
    if (!e) e = prependcontent(page, pref);
    dropobj(wref);
    dropobj(pref);
    if (e) return errorcode(e);

    Gf_Object *res = nullptr, *extg = nullptr;
    e = subdict(&res, xref, page, "Resources");
    if (!e) e = subdict(&extg, xref, res, "ExtGState");
    if (!e) {
        Gf_Object *gref = new Gf_Indirect(g.num, g.gen);
        e = dictputkey(extg, name, gref);
        dropobj(gref);
    }
    if (res) dropobj(res);
    if (extg) dropobj(extg);
    // A page reached without a reference (never from a page tree) is changed in place only;
    // recording it would overwrite entry 0.
    if (!e && pg->pageref) e = updateobj(xref, tonum(pg->pageref), togen(pg->pageref), page);
    return errorcode(e);
}

int Gf_DocPage::stamptext(const char *text, const char *faceName, bool bold, bool italic, double size,
                          double spacing, double angle, short red, short green, short blue, double strokeWidth,
                          bool fill, double opacity, int position, double marginX, double marginY) {
    return stamptextshared(this, nullptr, text, faceName, bold, italic, size, spacing, angle, red, green, blue,
                           strokeWidth, fill, opacity, position, marginX, marginY);
}
