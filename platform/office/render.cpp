#include "office/render.h"

#include "process/process.h"
#include "process/run.h"
#include "win/machine.h"
#include "win/winerror.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessary::office {

namespace {

// Resolution of the pictures of pages with transparency (text stays text on top of them).
const int kLayerPixelsPerInch = 150;

std::string head_of(const std::string &native, size_t n) {
    std::string data(n, '\0');
    // Non-blocking, so that a name that has become a pipe meanwhile cannot hang the read.
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    ssize_t got = read(fd, data.data(), n);
    close(fd);
    data.resize(got > 0 ? (size_t)got : 0);
    return data;
}

bool starts(const std::string &data, const char *prefix, size_t len) {
    return data.size() >= len && memcmp(data.data(), prefix, len) == 0;
}

// A file URL for LibreOffice: every byte outside the unreserved set percent-encoded, so that
// blanks, "%", "#" and non-ASCII letters in a name reach it unchanged.
std::string file_url(const std::string &native) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : native) {
        if (isalnum(c) || strchr("/-._~", c)) url += (char)c;
        else url += '%', url += hex[c >> 4], url += hex[c & 15];
    }
    return url;
}

// A unique name beside target for writing it before the rename.
std::string partial_name(const std::string &target) {
    static std::atomic<unsigned> counter{0};
    return target + ".~" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".part";
}

std::string last_line(const std::string &output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t nl = text.find_last_of('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// Ghostscript reads "%" in an output name as a page-number format.
std::string gs_output(const std::string &path) {
    std::string escaped;
    for (char c : path) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return "-sOutputFile=" + escaped;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    ::remove(path);
    return 0;
}

void remove_tree(const std::string &path) { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// Runs a tool with its temporary files in the folder temp, which goes with the work.
ToolResult run_with_temp(std::vector<std::string> argv, const std::string &temp,
                         const std::string &directory = "") {
    DWORD err;
    std::string env = find_program("env", err);
    if (!env.empty() && !temp.empty()) argv.insert(argv.begin(), {env, "TMPDIR=" + temp});
    return run_tool(argv, tool_timeout_ms(), directory);
}

// Removes the work folders of processes of this machine that have ended without removing
// them ("tessary-office-PID-XXXXXX" whose PID no longer runs).
void remove_abandoned(const std::string &temp) {
    DIR *d = opendir(temp.c_str());
    if (!d) return;
    std::vector<std::string> gone;
    while (dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (strncmp(name, "tessary-office-", 15) != 0) continue;
        char *end;
        long pid = strtol(name + 15, &end, 10);
        if (end == name + 15 || *end != '-' || pid <= 0 || pid == getpid()) continue;
        if (kill((pid_t)pid, 0) != 0 && errno == ESRCH) gone.push_back(temp + "/" + name);
    }
    closedir(d);
    for (auto &path : gone) remove_tree(path);
}

} // namespace

unsigned tool_timeout_ms() {
    const char *env = getenv("TESSARY_OFFICE_TIMEOUT_MS");
    if (env && *env) {
        char *end;
        unsigned long v = strtoul(env, &end, 10);
        if (*end == '\0' && v > 0 && v < 24ul * 3600 * 1000) return (unsigned)v;
    }
    return 180000;
}

WorkFolder::WorkFolder() {
    std::string temp;
    if (machine_path("drive_c/Windows/Temp", temp) != ERROR_SUCCESS || !make_dirs(temp)) return;
    remove_abandoned(temp);
    std::string templ = temp + "/tessary-office-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

WorkFolder::~WorkFolder() { remove(); }

void WorkFolder::remove() {
    if (path_.empty()) return;
    remove_tree(path_);
    path_.clear();
}

bool document_to_pdf(const std::string &soffice, const std::string &source, WorkFolder &work,
                     std::string &pdf, Failure &failure) {
    if (!work.ok()) {
        failure = {PrintFailure::Other, "no work folder can be made"};
        return false;
    }
    // Each conversion writes into a fresh folder, so the one PDF in it is this document's.
    static std::atomic<unsigned> counter{0};
    std::string n = std::to_string(counter++);
    std::string out = work.path() + "/out" + n, temp = work.path() + "/tmp" + n;
    if (mkdir(out.c_str(), 0700) != 0 || mkdir(temp.c_str(), 0700) != 0) {
        failure = {PrintFailure::Other, "no work folder can be made"};
        return false;
    }
    std::vector<std::string> argv = {soffice,
                                     "-env:UserInstallation=" + file_url(work.path() + "/profile"),
                                     "--headless",
                                     "--invisible",
                                     "--nologo",
                                     "--norestore",
                                     "--nodefault",
                                     "--nolockcheck",
                                     "--convert-to",
                                     "pdf",
                                     "--outdir",
                                     out,
                                     file_url(source)};
    ToolResult r = run_with_temp(argv, temp, work.path());
    remove_tree(temp);
    if (!r.started) {
        failure = {PrintFailure::NoOffice, r.output};
        return false;
    }
    if (r.timed_out) {
        failure = {PrintFailure::TimedOut, "LibreOffice did not finish in time"};
        return false;
    }
    DIR *d = opendir(out.c_str());
    std::string found;
    if (d) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) found = out + "/" + name;
        }
        closedir(d);
    }
    if (found.empty() || !starts(head_of(found, 8), "%PDF-", 5)) {
        std::string detail = last_line(r.output);
        failure = {PrintFailure::Unreadable,
                   "LibreOffice could not read the document" + (detail.empty() ? "" : " (" + detail + ")")};
        return false;
    }
    pdf = found;
    return true;
}

bool ends_with_eof_marker(const std::string &native) {
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        off_t from = st.st_size > 256 ? st.st_size - 256 : 0;
        std::string tail(256, '\0');
        ssize_t n = pread(fd, tail.data(), tail.size(), from);
        if (n > 0) {
            tail.resize((size_t)n);
            while (!tail.empty() && isspace((unsigned char)tail.back())) tail.pop_back();
            ok = tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "%%EOF") == 0;
        }
    }
    close(fd);
    return ok;
}

namespace {

// Whether the PDF's bytes name anything of transparency at all (a soft mask, a constant
// alpha, a blend mode, a transparency group), or hide its objects in object streams, where
// they cannot be seen: a quick test before Ghostscript is asked page by page.
bool may_use_transparency(const std::string &pdf) {
    static const char *const marks[] = {"/SMask", "/CA", "/ca", "/BM", "/Transparency", "/ObjStm"};
    int fd = open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    std::string carry, chunk(1 << 16, '\0');
    bool found = false;
    for (ssize_t n; !found && (n = read(fd, chunk.data(), chunk.size())) > 0;) {
        std::string window = carry + chunk.substr(0, (size_t)n);
        for (const char *m : marks) found = found || window.find(m) != std::string::npos;
        carry = window.substr(window.size() > 16 ? window.size() - 16 : 0);
    }
    close(fd);
    return found;
}

// The pages of the PDF that use transparency, and its page count, as Ghostscript's PDF
// interpreter sees them. False when Ghostscript cannot tell.
bool transparent_pages(const std::string &gs, const std::string &pdf, const std::string &temp,
                       std::vector<int> &pages, int &count) {
    std::string program = temp + "/pages.ps";
    FILE *f = fopen(program.c_str(), "w");
    if (!f) return false;
    fputs("PDFFILE (r) file runpdfbegin\n"
          "(pages ) print pdfpagecount =\n"
          "1 1 pdfpagecount { dup pdfgetpage dup /UsesTransparency known\n"
          "  { /UsesTransparency get } { pop false } ifelse\n"
          "  { (transparent ) print = } { pop } ifelse } for\n"
          "runpdfend\n",
          f);
    if (fclose(f) != 0) return false;
    ToolResult r = run_with_temp({gs, "-q", "-dSAFER", "--permit-file-read=" + pdf, "-dNODISPLAY", "-dBATCH",
                                  "-dNOPAUSE", "-sPDFFILE=" + pdf, program},
                                 temp);
    if (!r.started || r.timed_out || r.exit_code != 0) return false;
    count = -1;
    pages.clear();
    for (size_t at = 0; at < r.output.size();) {
        size_t nl = r.output.find('\n', at);
        std::string line = r.output.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? r.output.size() : nl + 1;
        if (line.rfind("pages ", 0) == 0) count = atoi(line.c_str() + 6);
        else if (line.rfind("transparent ", 0) == 0) pages.push_back(atoi(line.c_str() + 12));
    }
    for (int p : pages)
        if (p < 1 || p > count) return false;
    return count > 0;
}

// "1,4-6,9" for the sorted page numbers.
std::string page_list(const std::vector<int> &pages) {
    std::string out;
    for (size_t i = 0; i < pages.size();) {
        size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
        if (!out.empty()) out += ",";
        out += std::to_string(pages[i]);
        if (j > i) out += "-" + std::to_string(pages[j]);
        i = j + 1;
    }
    return out;
}

bool made_pdf(const ToolResult &r, const std::string &path) {
    return r.started && !r.timed_out && starts(head_of(path, 8), "%PDF-", 5);
}

// A copy of the PDF in which each page that uses transparency is a picture of the page
// without its text (rendered with the transparency) under the page's text alone; the other
// pages as they are. False when it cannot be made; timed_out tells whether a tool ran out of
// time.
bool layered_copy(const std::string &gs, const std::string &pdf, const std::vector<int> &pages, int count,
                  const std::string &temp, const std::string &layered, bool &timed_out) {
    DWORD err;
    std::string qpdf = find_program("qpdf", err);
    if (qpdf.empty()) return false;
    std::string list = page_list(pages), text = temp + "/text.pdf", pictures = temp + "/pictures.pdf";
    // The text: no pictures, no other graphics, and drawn opaque (the layer must not need
    // transparency itself); pages as they stand.
    ToolResult r = run_with_temp({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-dNOTRANSPARENCY", "-dFILTERIMAGE", "-dFILTERVECTOR", "-dAutoRotatePages=/None",
                                  "-sPageList=" + list, gs_output(text), pdf},
                                 temp);
    timed_out = r.timed_out;
    if (!made_pdf(r, text)) return false;
    // The pictures without the text. Ghostscript's older PDF interpreter, where it is still
    // there, paints a transparency group in the colour set before the group as the format
    // says (the newer one starts it black); the newer one is the fallback.
    std::vector<std::string> argv = {gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNEWPDF=false",
                                     "-sDEVICE=pdfimage24", "-r" + std::to_string(kLayerPixelsPerInch),
                                     "-dFILTERTEXT", "-sPageList=" + list, gs_output(pictures), pdf};
    r = run_with_temp(argv, temp);
    if (!r.timed_out && !made_pdf(r, pictures)) {
        argv.erase(argv.begin() + 5);
        r = run_with_temp(argv, temp);
    }
    timed_out = r.timed_out;
    if (!made_pdf(r, pictures)) return false;
    // The pages in their order, each layered page's picture under its text.
    std::vector<std::string> q = {qpdf, "--empty", "--pages"};
    std::set<int> layeredset(pages.begin(), pages.end());
    std::string to;
    int taken = 0;
    for (int p = 1; p <= count;) {
        int end = p;
        bool lay = layeredset.count(p) > 0;
        while (end + 1 <= count && (layeredset.count(end + 1) > 0) == lay) ++end;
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
    for (std::string a : {std::string("--"), std::string("--underlay"), pictures, "--to=" + to,
                          std::string("--from=1-z"), std::string("--"), layered})
        q.push_back(a);
    r = run_with_temp(q, temp);
    timed_out = r.timed_out;
    // qpdf's status 3 is success with warnings.
    return (r.exit_code == 0 || r.exit_code == 3) && made_pdf(r, layered);
}

} // namespace

bool pdf_to_postscript(const std::string &pdf, const std::string &target, Failure &failure) {
    DWORD err;
    std::string gs = find_program("gs", err);
    if (gs.empty()) {
        failure = {PrintFailure::Other, "Ghostscript (gs) is not installed"};
        return false;
    }
    WorkFolder scratch;
    if (!scratch.ok()) {
        failure = {PrintFailure::Other, "no work folder can be made"};
        return false;
    }
    const std::string &temp = scratch.path();
    std::string source = pdf;
    std::vector<int> pages;
    int count = 0;
    if (may_use_transparency(pdf) && transparent_pages(gs, pdf, temp, pages, count) && !pages.empty()) {
        // When the layers cannot be made, ps2write paints those pages as bitmaps: the look
        // is kept, the text is not.
        bool timed_out = false;
        std::string layered = temp + "/layered.pdf";
        if (layered_copy(gs, pdf, pages, count, temp, layered, timed_out)) source = layered;
        else if (timed_out) {
            failure = {PrintFailure::TimedOut, "Ghostscript did not finish in time"};
            return false;
        }
    }
    std::string partial = partial_name(target);
    ToolResult r = run_with_temp({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                                  gs_output(partial), "-f", source},
                                 temp);
    bool ok = r.started && !r.timed_out && r.exit_code == 0 && ends_with_eof_marker(partial);
    if (ok && rename(partial.c_str(), target.c_str()) != 0) {
        failure = {PrintFailure::Other, "cannot write " + target + ": " + strerror(errno)};
        unlink(partial.c_str());
        return false;
    }
    if (!ok) {
        unlink(partial.c_str());
        if (!r.started) failure = {PrintFailure::Other, r.output};
        else if (r.timed_out) failure = {PrintFailure::TimedOut, "Ghostscript did not finish in time"};
        else failure = {PrintFailure::Other, "Ghostscript could not make PostScript (" + last_line(r.output) + ")"};
        return false;
    }
    return true;
}

bool document_to_postscript(const std::string &soffice, const std::string &source,
                            const std::string &target, Failure &failure) {
    WorkFolder work;
    std::string pdf;
    return document_to_pdf(soffice, source, work, pdf, failure) && pdf_to_postscript(pdf, target, failure);
}

std::string find_soffice() {
    DWORD err;
    return find_program("soffice", err);
}

} // namespace tessary::office
