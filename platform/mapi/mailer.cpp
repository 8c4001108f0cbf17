// MAPISendMail: the message becomes an RFC 5322 file that the configured mail command gets.
#include "mapi/mapi.h"

#include "process/terminate.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/text.h"
#include "win/wholefile.h"
#include "win/winerror.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string read_command(HKEY root, const char *subkey) {
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    std::string value;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, "Command", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        value.resize(size);
        if (RegQueryValueExA(key, "Command", nullptr, &type, (LPBYTE)value.data(), &size) !=
            ERROR_SUCCESS)
            size = 0;
        value.resize(size);
        size_t nul = value.find('\0');
        if (nul != std::string::npos) value.resize(nul);
    }
    RegCloseKey(key);
    return value;
}

const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of data; with wrap, in lines of 76 characters each ended by CR LF.
std::string base64(const std::string &data, bool wrap) {
    std::string out;
    out.reserve(data.size() / 3 * 4 + data.size() / 57 * 2 + 8);
    size_t line = 0;
    for (size_t i = 0; i < data.size(); i += 3) {
        unsigned b0 = (unsigned char)data[i];
        unsigned b1 = i + 1 < data.size() ? (unsigned char)data[i + 1] : 0;
        unsigned b2 = i + 2 < data.size() ? (unsigned char)data[i + 2] : 0;
        unsigned v = b0 << 16 | b1 << 8 | b2;
        out += B64[v >> 18 & 63];
        out += B64[v >> 12 & 63];
        out += i + 1 < data.size() ? B64[v >> 6 & 63] : '=';
        out += i + 2 < data.size() ? B64[v & 63] : '=';
        if (wrap && (line += 4) == 76) {
            out += "\r\n";
            line = 0;
        }
    }
    if (wrap && line) out += "\r\n";
    return out;
}

// The programs' texts are in the ANSI code page; one that is valid UTF-8 is taken as such.
const char *charset_of(const std::string &s) { return tessary::valid_utf8(s) ? "UTF-8" : "EUC-KR"; }

bool plain_header_text(const std::string &s) {
    if (s.size() > 900) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

// A header value as it stands when it is printable ASCII, else as one encoded word, so that no
// text given by the caller (a file name may hold a line feed) can add header lines.
std::string header_text(const std::string &s) {
    if (plain_header_text(s)) return s;
    return std::string("=?") + charset_of(s) + "?B?" + base64(s, false) + "?=";
}

std::string address_of(const MapiRecipDesc &r) {
    std::string addr = r.lpszAddress ? r.lpszAddress : "";
    if (addr.size() >= 5 && strncasecmp(addr.c_str(), "SMTP:", 5) == 0) addr.erase(0, 5);
    std::string name = r.lpszName ? r.lpszName : "";
    if (addr.empty()) addr = name, name.clear();
    for (char &c : addr)
        if ((unsigned char)c < 0x20 || c == '<' || c == '>' || c == ',') c = '_';
    if (name.empty()) return addr;
    std::string shown;
    if (plain_header_text(name) && name.find_first_of("\"\\") == std::string::npos)
        shown = "\"" + name + "\"";
    else
        shown = header_text(name);
    return shown + " <" + addr + ">";
}

std::string last_component(const std::string &path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// filename="..." for a plain name, else the RFC 2231 form.
std::string filename_param(const std::string &name) {
    if (plain_header_text(name) && name.find_first_of("\"\\") == std::string::npos)
        return "filename=\"" + name + "\"";
    std::string out = std::string("filename*=") + charset_of(name) + "''";
    char hex[4];
    for (unsigned char c : name) {
        if (isalnum(c) || strchr("-._~", c)) {
            out += (char)c;
        } else {
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string mime_type_of(const std::string &name) {
    size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char &c : ext) c = (char)tolower((unsigned char)c);
    if (ext == "pdf") return "application/pdf";
    if (ext == "ps" || ext == "eps") return "application/postscript";
    if (ext == "txt") return "text/plain";
    return "application/octet-stream";
}

ULONG read_attachment(const MapiFileDesc &f, std::string &data) {
    std::string native;
    if (!f.lpszPathName || tessary::native_path(f.lpszPathName, native) != ERROR_SUCCESS)
        return MAPI_E_ATTACHMENT_NOT_FOUND;
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? MAPI_E_ATTACHMENT_NOT_FOUND : MAPI_E_ATTACHMENT_OPEN_FAILURE;
    char buf[65536];
    for (;;) {
        ssize_t k = read(fd, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            close(fd);
            return MAPI_E_ATTACHMENT_OPEN_FAILURE;
        }
        if (k == 0) break;
        data.append(buf, (size_t)k);
    }
    close(fd);
    return SUCCESS_SUCCESS;
}

std::string rfc5322_date() {
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday],
             tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Command words: split at blanks, a double-quoted stretch keeps its blanks.
std::vector<std::string> split_command(const std::string &command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

ULONG run_command(const std::string &command, const std::string &message_path) {
    std::vector<std::string> words = split_command(command);
    if (words.empty()) return MAPI_E_FAILURE;
    bool placed = false;
    for (auto &w : words)
        if (w == "%1") w = message_path, placed = true;
    if (!placed) words.push_back(message_path);
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The mail program must not take the caller's standard input (it may be a job's data).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // It starts with no signal blocked and the stop signals at their defaults, whatever the
    // caller's termination handling does with them.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stops, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &stops);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return MAPI_E_FAILURE;
    int status = 0;
    {
        // The mail program ends with the caller when a signal ends it. It stays in the
        // caller's process group, so that a composer on the terminal keeps the terminal.
        tessary::ScopedCleanup end([pid] { kill(pid, SIGTERM); });
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!WIFEXITED(status)) return MAPI_E_FAILURE;
    switch (WEXITSTATUS(status)) {
    case 0:
        return SUCCESS_SUCCESS;
    case 1:
        return MAPI_USER_ABORT;
    default:
        return MAPI_E_FAILURE;
    }
}

} // namespace

namespace tessary {

std::string mail_command() {
    std::string c = read_command(HKEY_CURRENT_USER, "Software\\Tessary\\Mail");
    if (c.empty()) c = read_command(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessary\\Mail");
    return c;
}

ULONG compose_mail(const MapiMessage &m, std::string &text) {
    text.clear();
    std::string to, cc, bcc, from;
    for (ULONG i = 0; i < m.nRecipCount && m.lpRecips; ++i) {
        const MapiRecipDesc &r = m.lpRecips[i];
        std::string *list = r.ulRecipClass == MAPI_TO    ? &to
                            : r.ulRecipClass == MAPI_CC  ? &cc
                            : r.ulRecipClass == MAPI_BCC ? &bcc
                                                         : nullptr;
        if (!list) return MAPI_E_BAD_RECIPTYPE;
        if (!list->empty()) *list += ",\r\n ";
        *list += address_of(r);
    }
    if (m.lpOriginator && (m.lpOriginator->lpszAddress || m.lpOriginator->lpszName))
        from = address_of(*m.lpOriginator);

    std::vector<std::string> parts;
    for (ULONG i = 0; i < m.nFileCount && m.lpFiles; ++i) {
        std::string data;
        ULONG rc = read_attachment(m.lpFiles[i], data);
        if (rc != SUCCESS_SUCCESS) return rc;
        const MapiFileDesc &f = m.lpFiles[i];
        std::string name = f.lpszFileName && *f.lpszFileName ? f.lpszFileName
                                                             : last_component(f.lpszPathName);
        std::string part = "Content-Type: " + mime_type_of(name) + "\r\n";
        part += "Content-Disposition: attachment; " + filename_param(name) + "\r\n";
        part += "Content-Transfer-Encoding: base64\r\n\r\n";
        part += base64(data, true);
        parts.push_back(std::move(part));
    }

    std::mt19937_64 rng(std::random_device{}());
    char boundary[48];
    snprintf(boundary, sizeof boundary, "=_tessary_%016llx", (unsigned long long)rng());

    std::string note = m.lpszNoteText ? m.lpszNoteText : "";
    std::string subject = m.lpszSubject ? m.lpszSubject : "";
    if (!from.empty()) text += "From: " + from + "\r\n";
    if (!to.empty()) text += "To: " + to + "\r\n";
    if (!cc.empty()) text += "Cc: " + cc + "\r\n";
    if (!bcc.empty()) text += "Bcc: " + bcc + "\r\n";
    text += "Date: " + rfc5322_date() + "\r\n";
    text += "Subject: " + header_text(subject) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += std::string("Content-Type: multipart/mixed; boundary=\"") + boundary + "\"\r\n\r\n";
    text += "This is a message in MIME format.\r\n";
    text += std::string("\r\n--") + boundary + "\r\n";
    text += std::string("Content-Type: text/plain; charset=") + charset_of(note) + "\r\n";
    text += "Content-Transfer-Encoding: base64\r\n\r\n";
    text += base64(note, true);
    for (const auto &p : parts) text += std::string("\r\n--") + boundary + "\r\n" + p;
    text += std::string("\r\n--") + boundary + "--\r\n";
    return SUCCESS_SUCCESS;
}

} // namespace tessary

extern "C" {

ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR, lpMapiMessage lpMessage, FLAGS, ULONG) {
    if (!lpMessage) return MAPI_E_FAILURE;
    std::string command = tessary::mail_command();
    if (command.empty()) return MAPI_E_LOGON_FAILURE;
    std::string text;
    ULONG rc = tessary::compose_mail(*lpMessage, text);
    if (rc != SUCCESS_SUCCESS) return rc;

    char temp[MAX_PATH];
    std::string folder;
    if (!GetTempPathA(sizeof temp, temp) || tessary::native_path(temp, folder) != ERROR_SUCCESS)
        return MAPI_E_FAILURE;
    std::string path = folder + "/mail-XXXXXX.eml";
    int fd = mkstemps(path.data(), 4);
    if (fd < 0) return MAPI_E_FAILURE;
    // The message holds the user's files: it never outlives the call, a signal included.
    tessary::ScopedCleanup remove([path] { unlink(path.c_str()); });
    bool written = tessary::write_all(fd, text.data(), text.size());
    if (close(fd) != 0) written = false;
    rc = written ? run_command(command, path) : MAPI_E_FAILURE;
    unlink(path.c_str());
    return rc;
}

} // extern "C"
