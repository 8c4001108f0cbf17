#include "office/layers.h"

#include "office/tools.h"
#include "ghostscript/gsescape.h"
#include "process/process.h"
#include "win/winerror.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
    std::string escaped = tessary::gs_escape_percent(base);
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

// ASCII85 of data, in lines of at most 75 characters, ended by "~>".
std::string ascii85(const std::string &data) {
    std::string out;
    size_t column = 0;
    auto put = [&](char c) {
        out += c;
        if (++column == 75) out += '\n', column = 0;
    };
    for (size_t i = 0; i < data.size(); i += 4) {
        size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? (unsigned char)data[i + k] : 0);
        if (n == 4 && v == 0) {
            put('z');
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) group[k] = (char)('!' + v % 85), v /= 85;
        for (size_t k = 0; k < n + 1; ++k) put(group[k]);
    }
    out += "~>\n";
    return out;
}

// PostScript that paints a page's parts in the page's own coordinates (its MediaBox), each a
// JPEG image read from the lines that follow it.
std::string picture_code(const PdfPage &pg, const Picture &pic) {
    double x0 = pg.box[0], y0 = pg.box[1], x1 = pg.box[2], y1 = pg.box[3];
    if (!(x1 > x0 && y1 > y0)) x0 = y0 = 0, x1 = pic.width * 72.0 / kPixelsPerInch, y1 = pic.height * 72.0 / kPixelsPerInch;
    double sx = (x1 - x0) / pic.width, sy = (y1 - y0) / pic.height;
    std::string code;
    char buf[512];
    for (const Part &p : pic.parts) {
        snprintf(buf, sizeof buf,
                 "gsave %.4f %.4f translate %.4f %.4f scale /DeviceRGB setcolorspace\n"
                 "<</ImageType 1/Width %d/Height %d/BitsPerComponent 8/Decode[0 1 0 1 0 1]/ImageMatrix[%d 0 0 %d 0 %d]"
                 "/DataSource currentfile/ASCII85Decode filter/DCTDecode filter>>image\n",
                 x0 + p.x * sx, y1 - (p.y + p.h) * sy, p.w * sx, p.h * sy, p.w, p.h, p.w, -p.h, p.h);
        code += buf + ascii85(p.pixels) + "grestore\n";
    }
    return code;
}

// Copies ps2write's PostScript from one file to another, with the pictures of each layered
// page put at the start of that page's contents, under its text. ps2write writes a page as
// its page object naming its contents ("/Contents 5 0 R"), then that object
// ("5 0 obj" and "<</Length N>>stream"), which its procedures run at once on the page set
// up; the length grows by the pictures. False when a layered page is not found so.
bool insert_pictures(const std::string &from, const std::string &to, const std::map<int, std::string> &code) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    std::string line, object;
    const std::string *pending = nullptr;
    bool header = false;
    size_t done = 0;
    while (std::getline(in, line)) {
        bool ended = !in.eof();
        if (line.rfind("%%Page: ", 0) == 0) {
            if (pending) return false; // the last layered page never got its pictures
            int ordinal = 0;
            sscanf(line.c_str() + 8, "%*s %d", &ordinal);
            auto it = code.find(ordinal);
            pending = it == code.end() ? nullptr : &it->second;
            object.clear();
            header = false;
        } else if (pending && object.empty()) {
            size_t at = line.find("/Contents ");
            int n = 0;
            if (at != std::string::npos && sscanf(line.c_str() + at + 10, "%d 0 R", &n) == 1) object = std::to_string(n) + " 0 obj";
        } else if (pending && header) {
            long length = 0;
            if (sscanf(line.c_str(), "<</Length %ld>>stream", &length) != 1 || line != "<</Length " + std::to_string(length) + ">>stream")
                return false;
            out << "<</Length " << length + (long)pending->size() << ">>stream\n" << *pending;
            pending = nullptr;
            header = false;
            ++done;
            continue;
        } else if (pending && line == object) {
            header = true;
        }
        out << line;
        if (ended) out << '\n';
    }
    out.flush();
    return !pending && done == code.size() && out.good();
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

bool layered_postscript(const std::string &gs, const std::string &pdf, const std::vector<PdfPage> &pages, int count,
                        const std::string &temp, const std::string &postscript, bool &timed_out) {
    timed_out = false;
    DWORD err;
    std::string qpdf = find_program("qpdf", err);
    if (qpdf.empty() || pages.empty()) return false;

    // The text, drawn opaque with no pictures and no other graphics, made while the pictures
    // are rendered.
    std::string list = page_list(pages), text = temp + "/text.pdf";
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

    // The pages in their order, each layered page as its text alone, through ps2write; then
    // the pictures go under the text.
    std::vector<std::string> q = {qpdf, "--empty", "--pages"};
    std::set<int> layered_set;
    for (const PdfPage &p : pages) layered_set.insert(p.number);
    int taken = 0;
    for (int p = 1; p <= count;) {
        int end = p;
        bool lay = layered_set.count(p) > 0;
        while (end + 1 <= count && (layered_set.count(end + 1) > 0) == lay) ++end;
        if (lay) {
            q.push_back(text);
            q.push_back(std::to_string(taken + 1) + "-" + std::to_string(taken + end - p + 1));
            taken += end - p + 1;
        } else {
            q.push_back(pdf);
            q.push_back(std::to_string(p) + "-" + std::to_string(end));
        }
        p = end + 1;
    }
    std::string joined = temp + "/joined.pdf", plain = temp + "/text.ps";
    q.push_back("--");
    q.push_back(joined);
    ToolResult r = tools::run(q, temp);
    timed_out = r.timed_out;
    // qpdf's status 3 is success with warnings.
    if ((r.exit_code != 0 && r.exit_code != 3) || !tools::is_pdf(joined)) return false;
    r = tools::run({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write", tools::gs_output(plain), "-f", joined},
                   temp);
    timed_out = r.timed_out;
    if (!r.started || r.timed_out || r.exit_code != 0) return false;
    std::map<int, std::string> code;
    for (size_t i = 0; i < pages.size(); ++i) code[pages[i].number] = picture_code(pages[i], shots[i]);
    bool ok = insert_pictures(plain, postscript, code);
    unlink(plain.c_str());
    return ok;
}

} // namespace tessary::office
