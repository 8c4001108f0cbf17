#include "office/layers.h"

#include "office/tools.h"
#include "process/process.h"
#include "win/winerror.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <jpeglib.h>
#include <stdexcept>

namespace tessary::office {

namespace {

// Resolution of the pictures under the text of layered pages.
const int kPixelsPerInch = 150;
// Pages rendered by one Ghostscript run (their pixels wait on disk until read).
const size_t kPagesPerRun = 6;
// The blank-or-not grid of a page's picture, in pixels.
const int kCell = 16;
// More separate parts than this on one page are drawn as one picture of their extent.
const size_t kMostParts = 48;

// One rectangle of a page's picture, its pixels as a JPEG file.
struct Part {
    int x = 0, y = 0, w = 0, h = 0;
    std::string pixels;
};

struct Picture {
    int width = 0, height = 0; // of the whole page, in pixels
    std::vector<Part> parts;
    bool done = false;
};

std::string page_list(const std::vector<PdfPage> &pages) {
    std::string out;
    for (size_t i = 0; i < pages.size();) {
        size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1].number == pages[j].number + 1) ++j;
        if (!out.empty()) out += ",";
        out += std::to_string(pages[i].number);
        if (j > i) out += "-" + std::to_string(pages[j].number);
        i = j + 1;
    }
    return out;
}

// A binary PPM file (as Ghostscript's ppmraw device writes it, with a comment in its
// header): its size and RGB pixels.
bool read_ppm(const std::string &path, int &w, int &h, std::string &rgb) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    long values[3] = {0, 0, 0};
    int c = fgetc(f) == 'P' && fgetc(f) == '6' ? fgetc(f) : EOF;
    for (int k = 0; k < 3 && c != EOF; ++k) {
        while (c == '#' || isspace(c)) {
            if (c == '#')
                while (c != '\n' && c != EOF) c = fgetc(f);
            c = fgetc(f);
        }
        for (; c >= '0' && c <= '9' && values[k] < (1L << 20); c = fgetc(f)) values[k] = values[k] * 10 + (c - '0');
    }
    // One blank ends the header (c holds it).
    bool ok = c != EOF && isspace(c) && values[0] > 0 && values[1] > 0 && values[2] == 255 &&
              values[0] * values[1] <= (1L << 28);
    if (ok) {
        w = (int)values[0], h = (int)values[1];
        rgb.resize((size_t)w * (size_t)h * 3);
        ok = fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    }
    fclose(f);
    return ok;
}

// RGB rows as a JPEG file (quality 88): Ghostscript passes JPEG pictures through ps2write and
// pdfwrite as they are, so the print and its conversion stay quick.
std::string jpeg(const std::string &rows, int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    e.error_exit = [](j_common_ptr) { throw std::runtime_error("jpeg"); };
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    std::string out;
    try {
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &mem, &size);
        c.image_width = (JDIMENSION)w;
        c.image_height = (JDIMENSION)h;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 88, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = (JSAMPROW)(rows.data() + (size_t)c.next_scanline * (size_t)w * 3);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        out.assign((const char *)mem, size);
    } catch (const std::runtime_error &) {
        out.clear();
    }
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// The parts of a page's picture that are not blank: the cells of the grid that hold a pixel
// other than white, grouped into rectangles of touching cells.
std::vector<Part> parts_of(const std::string &rgb, int w, int h) {
    int cw = (w + kCell - 1) / kCell, ch = (h + kCell - 1) / kCell;
    std::vector<char> inked((size_t)cw * (size_t)ch, 0);
    static const std::string white(kCell * 3, '\xFF');
    for (int y = 0; y < h; ++y) {
        const char *row = rgb.data() + (size_t)y * (size_t)w * 3;
        for (int cx = 0; cx < cw; ++cx) {
            char &cell = inked[(size_t)(y / kCell) * (size_t)cw + (size_t)cx];
            if (cell) continue;
            int x0 = cx * kCell, n = std::min(kCell, w - x0) * 3;
            if (memcmp(row + (size_t)x0 * 3, white.data(), (size_t)n) != 0) cell = 1;
        }
    }
    struct Rect {
        int x0, y0, x1, y1; // in cells, inclusive
    };
    std::vector<Rect> rects;
    std::vector<int> todo;
    for (int start = 0; start < cw * ch; ++start) {
        if (inked[(size_t)start] != 1) continue;
        Rect r = {start % cw, start / cw, start % cw, start / cw};
        inked[(size_t)start] = 2;
        todo.assign(1, start);
        while (!todo.empty()) {
            int c = todo.back();
            todo.pop_back();
            int cx = c % cw, cy = c / cw;
            r.x0 = std::min(r.x0, cx), r.x1 = std::max(r.x1, cx), r.y0 = std::min(r.y0, cy), r.y1 = std::max(r.y1, cy);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= cw || ny >= ch) continue;
                    char &m = inked[(size_t)ny * (size_t)cw + (size_t)nx];
                    if (m == 1) m = 2, todo.push_back(ny * cw + nx);
                }
        }
        rects.push_back(r);
    }
    if (rects.size() > kMostParts) {
        Rect all = rects[0];
        for (auto &r : rects)
            all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};
        rects.assign(1, all);
    }
    std::vector<Part> parts;
    for (auto &r : rects) {
        Part p;
        p.x = r.x0 * kCell;
        p.y = r.y0 * kCell;
        p.w = std::min(w, (r.x1 + 1) * kCell) - p.x;
        p.h = std::min(h, (r.y1 + 1) * kCell) - p.y;
        std::string rows;
        rows.reserve((size_t)p.w * (size_t)p.h * 3);
        for (int y = p.y; y < p.y + p.h; ++y)
            rows.append(rgb, ((size_t)y * (size_t)w + (size_t)p.x) * 3, (size_t)p.w * 3);
        p.pixels = jpeg(rows, p.w, p.h);
        if (p.pixels.empty()) return {};
        parts.push_back(std::move(p));
    }
    return parts;
}

// Renders the pages of one run (without their text, with their transparency) and turns each
// into its parts. Ghostscript's older PDF interpreter, where it is still there, paints a
// transparency group in the colour set before the group, as the format has it (the newer one
// of this version starts it black); the newer one is the fallback.
bool render_pictures(const std::string &gs, const std::string &pdf, const std::vector<PdfPage> &pages,
                     const std::string &temp, int run, std::vector<Picture *> out, bool &timed_out) {
    std::string base = temp + "/picture" + std::to_string(run) + "-";
    std::string escaped;
    for (char c : base) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    std::vector<std::string> argv = {gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNEWPDF=false",
                                     "-sDEVICE=ppmraw", "-r" + std::to_string(kPixelsPerInch), "-dFILTERTEXT",
                                     "-sPageList=" + page_list(pages), "-sOutputFile=" + escaped + "%d.ppm", pdf};
    ToolResult r = tools::run(argv, temp);
    std::string first = base + "1.ppm";
    if (!r.timed_out && (r.exit_code != 0 || access(first.c_str(), F_OK) != 0)) {
        argv.erase(argv.begin() + 5);
        r = tools::run(argv, temp);
    }
    bool ok = !r.timed_out && r.exit_code == 0;
    timed_out = timed_out || r.timed_out;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string file = base + std::to_string(i + 1) + ".ppm", rgb;
        Picture &p = *out[i];
        ok = ok && read_ppm(file, p.width, p.height, rgb);
        if (ok) {
            p.parts = parts_of(rgb, p.width, p.height);
            p.done = true;
        }
        unlink(file.c_str());
    }
    return ok;
}

// A PDF of one page a layered page, of the same size, holding the page's parts.
bool write_pictures(const std::string &path, const std::vector<PdfPage> &pages, const std::vector<Picture> &pictures) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<long> offsets(3, 0);
    auto begin = [&](size_t n) {
        if (offsets.size() <= n) offsets.resize(n + 1, 0);
        offsets[n] = ftell(f);
        fprintf(f, "%zu 0 obj\n", n);
    };
    fputs("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", f);
    // Objects: 1 catalog, 2 page tree, then per page its page, its content and the images
    // not seen before (a picture that repeats, such as a logo on every page, is stored once).
    size_t next = 3;
    std::string kids;
    std::map<std::string, size_t> stored;
    for (size_t i = 0; i < pages.size(); ++i) {
        const PdfPage &pg = pages[i];
        const Picture &pic = pictures[i];
        double x0 = pg.box[0], y0 = pg.box[1], x1 = pg.box[2], y1 = pg.box[3];
        if (!(x1 > x0 && y1 > y0)) x0 = y0 = 0, x1 = pic.width * 72.0 / kPixelsPerInch, y1 = pic.height * 72.0 / kPixelsPerInch;
        double sx = (x1 - x0) / pic.width, sy = (y1 - y0) / pic.height;
        size_t page = next++, content = next++;
        kids += std::to_string(page) + " 0 R ";
        std::string draw, xobjects;
        std::vector<std::pair<size_t, const Part *>> fresh;
        char buf[256];
        for (size_t k = 0; k < pic.parts.size(); ++k) {
            const Part &p = pic.parts[k];
            std::string key = std::to_string(p.w) + "x" + std::to_string(p.h) + ":" + p.pixels;
            auto it = stored.find(key);
            if (it == stored.end()) {
                it = stored.emplace(std::move(key), next++).first;
                fresh.push_back({it->second, &p});
            }
            snprintf(buf, sizeof buf, "q %.4f 0 0 %.4f %.4f %.4f cm /I%zu Do Q\n", p.w * sx, p.h * sy, x0 + p.x * sx,
                     y1 - (p.y + p.h) * sy, k);
            draw += buf;
            xobjects += "/I" + std::to_string(k) + " " + std::to_string(it->second) + " 0 R ";
        }
        begin(page);
        fprintf(f, "<</Type/Page/Parent 2 0 R/MediaBox[%.4f %.4f %.4f %.4f]/Resources<</XObject<<%s>>>>/Contents %zu 0 R>>\nendobj\n",
                x0, y0, x1, y1, xobjects.c_str(), content);
        begin(content);
        fprintf(f, "<</Length %zu>>\nstream\n", draw.size());
        fwrite(draw.data(), 1, draw.size(), f);
        fputs("\nendstream\nendobj\n", f);
        for (auto &[number, p] : fresh) {
            begin(number);
            fprintf(f, "<</Type/XObject/Subtype/Image/Width %d/Height %d/ColorSpace/DeviceRGB/BitsPerComponent 8"
                       "/Filter/DCTDecode/Length %zu>>\nstream\n",
                    p->w, p->h, p->pixels.size());
            fwrite(p->pixels.data(), 1, p->pixels.size(), f);
            fputs("\nendstream\nendobj\n", f);
        }
    }
    begin(1);
    fputs("<</Type/Catalog/Pages 2 0 R>>\nendobj\n", f);
    begin(2);
    fprintf(f, "<</Type/Pages/Count %zu/Kids[%s]>>\nendobj\n", pages.size(), kids.c_str());
    long xref = ftell(f);
    fprintf(f, "xref\n0 %zu\n0000000000 65535 f \n", offsets.size());
    for (size_t n = 1; n < offsets.size(); ++n) fprintf(f, "%010ld 00000 n \n", offsets[n]);
    fprintf(f, "trailer\n<</Size %zu/Root 1 0 R>>\nstartxref\n%ld\n%%%%EOF\n", offsets.size(), xref);
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok;
}

} // namespace

bool transparent_pages(const std::string &gs, const std::string &pdf, const std::string &temp,
                       std::vector<PdfPage> &pages, int &count) {
    std::string program = temp + "/pages.ps";
    FILE *f = fopen(program.c_str(), "w");
    if (!f) return false;
    fputs("PDFFILE (r) file runpdfbegin\n"
          "(pages ) print pdfpagecount =\n"
          "1 1 pdfpagecount {\n"
          "  /TessaryNumber exch def /TessaryPage TessaryNumber pdfgetpage def\n"
          "  TessaryPage /UsesTransparency known { TessaryPage /UsesTransparency get } { false } ifelse {\n"
          "    (transparent ) print TessaryNumber =only\n"
          "    TessaryPage /MediaBox known { TessaryPage /MediaBox get { ( ) print =only } forall } if\n"
          "    () =\n"
          "  } if\n"
          "} for\n"
          "runpdfend\n",
          f);
    if (fclose(f) != 0) return false;
    ToolResult r = tools::run({gs, "-q", "-dSAFER", "--permit-file-read=" + pdf, "-dNODISPLAY", "-dBATCH",
                               "-dNOPAUSE", "-sPDFFILE=" + pdf, program},
                              temp);
    unlink(program.c_str());
    if (!r.started || r.timed_out || r.exit_code != 0) return false;
    count = -1;
    pages.clear();
    for (size_t at = 0; at < r.output.size();) {
        size_t nl = r.output.find('\n', at);
        std::string line = r.output.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? r.output.size() : nl + 1;
        if (line.rfind("pages ", 0) == 0) count = atoi(line.c_str() + 6);
        else if (line.rfind("transparent ", 0) == 0) {
            PdfPage p;
            sscanf(line.c_str() + 12, "%d %lf %lf %lf %lf", &p.number, &p.box[0], &p.box[1], &p.box[2], &p.box[3]);
            pages.push_back(p);
        }
    }
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].number < 1 || pages[i].number > count || (i && pages[i].number <= pages[i - 1].number))
            return false;
    return count > 0;
}

bool layered_copy(const std::string &gs, const std::string &pdf, const std::vector<PdfPage> &pages, int count,
                  const std::string &temp, const std::string &layered, bool &timed_out) {
    timed_out = false;
    DWORD err;
    std::string qpdf = find_program("qpdf", err);
    if (qpdf.empty() || pages.empty()) return false;

    // The text, drawn opaque with no pictures and no other graphics, made while the pictures
    // are rendered.
    std::string list = page_list(pages), text = temp + "/text.pdf", pictures = temp + "/pictures.pdf";
    ToolResult text_run;
    std::thread text_thread([&] {
        text_run = tools::run({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dNOTRANSPARENCY",
                               "-dFILTERIMAGE", "-dFILTERVECTOR", "-dAutoRotatePages=/None", "-sPageList=" + list,
                               tools::gs_output(text), pdf},
                              temp);
    });

    // The pictures, in runs of a few pages on a few processors at once.
    std::vector<Picture> shots(pages.size());
    size_t runs = (pages.size() + kPagesPerRun - 1) / kPagesPerRun;
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    size_t workers = std::min<size_t>(runs, std::max(1u, std::min(6u, cores / 2)));
    std::atomic<size_t> next_run{0};
    std::atomic<bool> failed{false}, late{false};
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (size_t k; !failed && (k = next_run++) < runs;) {
                std::vector<PdfPage> chunk;
                std::vector<Picture *> out;
                for (size_t i = k * kPagesPerRun; i < std::min(pages.size(), (k + 1) * kPagesPerRun); ++i) {
                    chunk.push_back(pages[i]);
                    out.push_back(&shots[i]);
                }
                bool over = false;
                if (!render_pictures(gs, pdf, chunk, temp, (int)k, out, over)) failed = true;
                if (over) late = true;
            }
        });
    for (auto &t : threads) t.join();
    text_thread.join();
    timed_out = late || text_run.timed_out;
    if (failed || !text_run.started || text_run.timed_out || !tools::is_pdf(text)) return false;
    if (!write_pictures(pictures, pages, shots)) return false;

    // The pages in their order, each layered page's pictures under its text.
    std::vector<std::string> q = {qpdf, "--empty", "--pages"};
    std::set<int> layered_set;
    for (const PdfPage &p : pages) layered_set.insert(p.number);
    std::string to;
    int taken = 0;
    for (int p = 1; p <= count;) {
        int end = p;
        bool lay = layered_set.count(p) > 0;
        while (end + 1 <= count && (layered_set.count(end + 1) > 0) == lay) ++end;
        if (lay) {
            q.push_back(text);
            q.push_back(std::to_string(taken + 1) + "-" + std::to_string(taken + end - p + 1));
            taken += end - p + 1;
            if (!to.empty()) to += ",";
            to += std::to_string(p) + "-" + std::to_string(end);
        } else {
            q.push_back(pdf);
            q.push_back(std::to_string(p) + "-" + std::to_string(end));
        }
        p = end + 1;
    }
    for (const std::string &a : {std::string("--"), std::string("--underlay"), pictures, "--to=" + to,
                                 std::string("--from=1-z"), std::string("--"), layered})
        q.push_back(a);
    ToolResult r = tools::run(q, temp);
    timed_out = r.timed_out;
    // qpdf's status 3 is success with warnings.
    return (r.exit_code == 0 || r.exit_code == 3) && tools::is_pdf(layered);
}

} // namespace tessary::office
