#include "office/render.h"

#include "process/run.h"
#include "process/process.h"
#include "win/machine.h"
#include "win/winerror.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessary::office {

namespace {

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

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    ::remove(path);
    return 0;
}

} // namespace

bool looks_like_document(const std::string &native, Kind kind, std::string &why) {
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        why = "the file does not exist";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a file";
        return false;
    }
    std::string head = head_of(native, 64);
    if (head.empty()) {
        why = "the file cannot be read or is empty";
        return false;
    }
    // OLE2 compound files (.doc, .xls, .ppt, HWP 5, password-protected packages), ZIP
    // packages (Office Open XML, OpenDocument), flat XML documents.
    if (starts(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) || starts(head, "PK\x03\x04", 4))
        return true;
    size_t i = starts(head, "\xEF\xBB\xBF", 3) ? 3 : 0; // a UTF-8 byte-order mark
    while (i < head.size() && isspace((unsigned char)head[i])) ++i;
    std::string rest = head.substr(i);
    if (starts(rest, "<?xml", 5)) return true;
    // Web pages saved under an office extension, which the office programs open too.
    std::string lower;
    for (char c : rest.substr(0, 15)) lower += (char)tolower((unsigned char)c);
    if (starts(lower, "<html", 5) || starts(lower, "<!doctype html", 14)) return true;
    if (kind != Kind::Spreadsheet && starts(rest, "{\\rtf", 5)) return true;
    if (kind == Kind::Any && starts(head, "HWP Document File", 17)) return true;
    why = "it is not a document of a known format";
    return false;
}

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
    std::string templ = temp + "/tessary-office-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

WorkFolder::~WorkFolder() { remove(); }

void WorkFolder::remove() {
    if (path_.empty()) return;
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    path_.clear();
}

bool document_to_pdf(const std::string &soffice, const std::string &source, WorkFolder &work,
                     std::string &pdf, std::string &error) {
    if (!work.ok()) {
        error = "no work folder can be made";
        return false;
    }
    // Each conversion writes into a fresh folder, so the one PDF in it is this document's.
    static std::atomic<unsigned> counter{0};
    std::string out = work.path() + "/out" + std::to_string(counter++);
    if (mkdir(out.c_str(), 0700) != 0) {
        error = "no work folder can be made";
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
    ToolResult r = run_tool(argv, tool_timeout_ms(), work.path());
    if (!r.started) {
        error = r.output;
        return false;
    }
    if (r.timed_out) {
        error = "LibreOffice did not finish in time";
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
        error = "LibreOffice could not read the document" + (detail.empty() ? "" : " (" + detail + ")");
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

bool pdf_to_postscript(const std::string &pdf, const std::string &target, std::string &error) {
    DWORD err;
    std::string gs = find_program("gs", err);
    if (gs.empty()) {
        error = "Ghostscript (gs) is not installed";
        return false;
    }
    std::string partial = partial_name(target);
    // Ghostscript reads "%" in an output name as a page-number format.
    std::string escaped;
    for (char c : partial) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    std::vector<std::string> argv = {gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=ps2write", "-sOutputFile=" + escaped, "-f", pdf};
    ToolResult r = run_tool(argv, tool_timeout_ms());
    bool ok = r.started && !r.timed_out && r.exit_code == 0 && ends_with_eof_marker(partial);
    if (ok && rename(partial.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target + ": " + strerror(errno);
        unlink(partial.c_str());
        return false;
    }
    if (!ok) {
        unlink(partial.c_str());
        if (!r.started) error = r.output;
        else if (r.timed_out) error = "Ghostscript did not finish in time";
        else error = "Ghostscript could not make PostScript (" + last_line(r.output) + ")";
        return false;
    }
    return true;
}

bool document_to_postscript(const std::string &soffice, const std::string &source,
                            const std::string &target, std::string &error) {
    WorkFolder work;
    std::string pdf;
    return document_to_pdf(soffice, source, work, pdf, error) &&
           pdf_to_postscript(pdf, target, error);
}

std::string find_soffice() {
    DWORD err;
    return find_program("soffice", err);
}

} // namespace tessary::office
