#include "ghostscript/gsargs.h"

#include "win/path.h"
#include "win/text.h"
#include "win/winerror.h"

#include <unistd.h>

namespace tessary {

namespace {

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

bool starts_with(const std::string &s, const char *prefix, std::string &rest) {
    std::string p = prefix;
    if (s.compare(0, p.size(), p) != 0) return false;
    rest = s.substr(p.size());
    return true;
}

std::string unescape_percent(const std::string &s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
    }
    return out;
}

} // namespace

std::vector<std::string> gs_pdfwrite_arguments(const GsPdfJob &job) {
    std::string output = "-sOutputFile=" + gs_escape_percent(job.output);
    std::vector<std::string> args = {job.program, "-I" + job.lib_folder + ";" + job.font_folder};
    if (job.output_first)
        args.insert(args.end(), {output, "-dNOPAUSE"});
    else
        args.insert(args.end(), {"-dNOPAUSE", output});
    args.insert(args.end(), {"-sGenericResourceDir=" + gs_resource_folder(job.font_folder),
                             "-dAutoRotatePages=/All", "-sDEVICE=pdfwrite"});
    args.insert(args.end(), job.settings.begin(), job.settings.end());
    return args;
}

std::string gs_resource_folder(const std::string &font_folder) {
    const std::string from = "fonts";
    const std::string to = std::string("Resource") + path_separator(font_folder);
    std::string s = font_folder;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

bool gs_native_path(const std::string &windows, std::string &native) {
    native.clear();
    if (windows.empty()) return false;
    std::string n;
    if (native_path(windows.c_str(), n) != ERROR_SUCCESS || n.empty()) return false;
    if (n[0] != '/') {
        // A relative path: anchored here, so that no name can start with "|" or "%" and be
        // taken by Ghostscript as a pipe or a device.
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        n = std::string(cwd) + "/" + n;
    }
    // A folder's trailing separator stays: Ghostscript joins resource names to it.
    bool trailing = is_linux_path(windows) ? windows.back() == '/' : is_sep(windows.back());
    if (trailing && n.back() != '/') n += '/';
    native = n;
    return true;
}

bool gs_native_list(const std::string &list, std::string &native) {
    native.clear();
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        if (!entry.empty()) {
            std::string n;
            if (!gs_native_path(entry, n) || n.find(':') != std::string::npos) return false;
            if (!native.empty()) native += ':';
            native += n;
        }
        start = end + 1;
    }
    return true;
}

bool gs_native_args(const std::vector<std::string> &args, std::vector<std::string> &native,
                    std::string *bad) {
    native.clear();
    native.reserve(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string rest, n;
        bool ok = true;
        if (i == 0) {
            native.push_back(a);
            continue;
        }
        if (starts_with(a, "-I", rest)) {
            // An empty -I would make Ghostscript take the next argument as the folder.
            ok = gs_native_list(rest, n);
            if (ok && n.empty()) continue;
            n = "-I" + n;
        } else if (starts_with(a, "-sOutputFile=", rest)) {
            ok = gs_native_path(unescape_percent(rest), n);
            n = "-sOutputFile=" + gs_escape_percent(n);
        } else if (starts_with(a, "-sGenericResourceDir=", rest)) {
            ok = gs_native_path(rest, n);
            n = "-sGenericResourceDir=" + n;
        } else if (starts_with(a, "-sICCProfilesDir=", rest)) {
            ok = gs_native_path(rest, n);
            n = "-sICCProfilesDir=" + n;
        } else if (starts_with(a, "-sFONTPATH=", rest)) {
            ok = gs_native_list(rest, n);
            n = "-sFONTPATH=" + n;
        } else {
            n = a;
        }
        if (!ok || !valid_utf8(n)) {
            if (bad) *bad = a;
            native.clear();
            return false;
        }
        native.push_back(n);
    }
    return true;
}

} // namespace tessary
