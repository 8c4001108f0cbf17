#include "shell/shellapi.h"

#include "process/cmdline.h"
#include "process/environment.h"
#include "process/process.h"
#include "win/file.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <cctype>
#include <strings.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A string value of a key, without the terminating NUL the writer may or may not have stored;
// REG_EXPAND_SZ is expanded. False when the key or value is missing or not a string.
bool read_string(HKEY root, const std::string &key, const char *value, std::string &out) {
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool ok = false;
    if (RegQueryValueExA(h, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::string data(size, '\0');
        if (RegQueryValueExA(h, value, nullptr, &type, (LPBYTE)data.data(), &size) ==
            ERROR_SUCCESS) {
            data.resize(size);
            size_t nul = data.find('\0');
            if (nul != std::string::npos) data.resize(nul);
            out = type == REG_EXPAND_SZ ? tessary::expand_environment(data) : data;
            ok = true;
        }
    }
    RegCloseKey(h);
    return ok;
}

// The extension of the last name of a native path, with its dot ("" when there is none).
std::string extension_of(const std::string &native) {
    size_t slash = native.find_last_of('/');
    size_t dot = native.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return native.substr(dot);
}

// The command for a verb on files of an extension; "" when none is registered.
std::string find_command(const std::string &ext, const char *verb) {
    if (ext.empty()) return "";
    std::string klass;
    read_string(HKEY_CLASSES_ROOT, ext, nullptr, klass);
    std::vector<std::string> keys;
    if (!klass.empty()) keys.push_back(klass);
    keys.push_back(ext);
    for (const std::string &key : keys) {
        std::string name = verb && *verb ? verb : "";
        if (name.empty() && !read_string(HKEY_CLASSES_ROOT, key + "\\shell", nullptr, name))
            name = "open";
        if (name.empty()) name = "open";
        std::string command;
        if (read_string(HKEY_CLASSES_ROOT, key + "\\shell\\" + name + "\\command", nullptr,
                        command) &&
            !command.empty())
            return command;
    }
    return "";
}

// Fills the placeholders of one command word. A word that is exactly "%*" becomes every
// parameter word; any other word stays one word.
void fill_word(const std::string &word, const std::string &file,
               const std::vector<std::string> &params, bool &used_file,
               std::vector<std::string> &out) {
    if (word == "%*") {
        out.insert(out.end(), params.begin(), params.end());
        return;
    }
    std::string filled;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c != '%' || i + 1 >= word.size()) {
            filled += c;
            continue;
        }
        char n = word[++i];
        if (n == '1' || n == 'L' || n == 'l') {
            filled += file;
            used_file = true;
        } else if (n >= '2' && n <= '9') {
            size_t k = (size_t)(n - '2');
            if (k < params.size()) filled += params[k];
        } else if (n == '*') {
            for (size_t k = 0; k < params.size(); ++k) filled += (k ? " " : "") + params[k];
        } else if (n == '%') {
            filled += '%';
        } else {
            filled += '%';
            filled += n;
        }
    }
    out.push_back(std::move(filled));
}

struct Outcome {
    int code;    // hInstApp: 33 or SE_ERR_*
    DWORD error; // for GetLastError
};

Outcome failure(int code, DWORD error) { return {code, error}; }

// A web or mail address: "scheme://..." with a scheme of two or more letters (so that "C:..."
// stays a path), or "mailto:...".
bool is_url(const std::string &s) {
    if (strncasecmp(s.c_str(), "mailto:", 7) == 0) return s.size() > 7;
    size_t colon = s.find("://");
    if (colon == std::string::npos || colon < 2 || colon + 3 >= s.size()) return false;
    if (!isalpha((unsigned char)s[0])) return false;
    for (size_t i = 1; i < colon; ++i)
        if (!isalnum((unsigned char)s[i]) && s[i] != '+' && s[i] != '-' && s[i] != '.') return false;
    return true;
}

bool is_open_verb(const char *verb) { return !verb || !*verb || strcasecmp(verb, "open") == 0; }

Outcome start(const std::vector<std::string> &argv, const std::string &native_dir,
              bool fallback, SHELLEXECUTEINFOA &info) {
    tessary::SpawnOptions options;
    options.directory = native_dir;
    HANDLE h = tessary::spawn_process(argv, options);
    if (!h) {
        DWORD e = GetLastError();
        if (fallback && e == ERROR_FILE_NOT_FOUND)
            return failure(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION); // no xdg-open here
        if (e == ERROR_ACCESS_DENIED) return failure(SE_ERR_ACCESSDENIED, e);
        if (e == ERROR_DIRECTORY) return failure(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
        return failure(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    }
    if (info.fMask & SEE_MASK_NOCLOSEPROCESS) info.hProcess = h;
    else CloseHandle(h);
    return {33, ERROR_SUCCESS};
}

Outcome run(SHELLEXECUTEINFOA &info) {
    info.hProcess = nullptr;
    if (!info.lpFile || !*info.lpFile) return failure(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    // The file is the user's name and is never expanded; SEE_MASK_DOENVSUBST expands the
    // variables of the command and of the working folder only.
    std::string file = info.lpFile;
    std::string dir = info.lpDirectory ? info.lpDirectory : "";
    bool expand = info.fMask & SEE_MASK_DOENVSUBST;
    if (expand) dir = tessary::expand_environment(dir);

    // "open" of an address goes to the desktop's handler.
    if (is_open_verb(info.lpVerb) && is_url(file))
        return start({"xdg-open", file}, "", true, info);

    std::string native_dir;
    if (!dir.empty() && tessary::native_path(dir.c_str(), native_dir) != ERROR_SUCCESS)
        return failure(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
    std::string native;
    DWORD err = tessary::native_path(file.c_str(), native);
    if (err != ERROR_SUCCESS) return failure(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
    if (!native.empty() && native[0] != '/') {
        std::string base = native_dir;
        if (base.empty()) {
            char cwd[PATH_MAX];
            if (!getcwd(cwd, sizeof cwd)) return failure(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
            base = cwd;
        }
        native = base + "/" + native;
    }
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        size_t slash = native.find_last_of('/');
        struct stat ds;
        bool folder = slash == std::string::npos ||
                      stat(native.substr(0, slash ? slash : 1).c_str(), &ds) == 0;
        return folder ? failure(SE_ERR_FNF, ERROR_FILE_NOT_FOUND)
                      : failure(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
    }

    std::vector<std::string> params = tessary::split_arguments(info.lpParameters ? info.lpParameters : "");
    std::string command = find_command(extension_of(native), info.lpVerb);
    std::vector<std::string> argv;
    if (command.empty()) {
        if (!is_open_verb(info.lpVerb)) return failure(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
        argv = {"xdg-open", native};
    } else {
        std::vector<std::string> words = tessary::split_command_line(command);
        bool used_file = false;
        for (size_t i = 0; i < words.size(); ++i) {
            // Variables are expanded in the command's own words before the file and the
            // parameters are filled in, so nothing of theirs is ever expanded.
            std::string word = expand ? tessary::expand_environment(words[i]) : words[i];
            if (i == 0) argv.push_back(word); // the program is taken as written
            else fill_word(word, native, params, used_file, argv);
        }
        if (!used_file) argv.push_back(native);
    }
    return start(argv, native_dir, command.empty(), info);
}

} // namespace

extern "C" {

BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA *pExecInfo) {
    if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Outcome o = run(*pExecInfo);
    pExecInfo->hInstApp = (HINSTANCE)(intptr_t)o.code;
    if (o.code <= 32) {
        SetLastError(o.error);
        return FALSE;
    }
    return TRUE;
}

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, int nShowCmd) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.hwnd = hwnd;
    info.lpVerb = lpOperation;
    info.lpFile = lpFile;
    info.lpParameters = lpParameters;
    info.lpDirectory = lpDirectory;
    info.nShow = nShowCmd;
    ShellExecuteExA(&info);
    return info.hInstApp;
}

} // extern "C"
