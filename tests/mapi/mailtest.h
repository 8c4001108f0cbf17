// A test mail program and a small reader of the messages that it keeps: the program is a shell
// script that copies the message file it is given to a folder and exits with a chosen status.
#pragma once

#include "testutil.h"
#include "win/registry.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mailtest {

// Writes the script into dir and configures it as the mail program of the current machine.
// Each message lands in dir/received-N.eml; the script exits with the status in dir/status
// (0 when that file is missing).
inline void install_mail_program(const std::string &dir) {
    std::string script = dir + "/mailer.sh";
    testutil::writefile(script, "#!/bin/sh\n"
                                "d=$(dirname \"$0\")\n"
                                "n=$(ls \"$d\" | grep -c '^received-')\n"
                                "cp \"$2\" \"$d/received-$n.eml\" || exit 9\n"
                                "printf '%s' \"$1\" > \"$d/flag-$n\"\n"
                                "cat > \"$d/stdin-$n\"\n"
                                "[ -f \"$d/status\" ] && exit $(cat \"$d/status\")\n"
                                "exit 0\n");
    chmod(script.c_str(), 0755);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tessary\\Mail", 0, (LPSTR) "", 0,
                              KEY_READ | KEY_WRITE, nullptr, &k, nullptr),
              0);
    std::string command = "\"" + script + "\" compose %1";
    ASSERT_EQ(RegSetValueExA(k, "Command", 0, REG_SZ, (const BYTE *)command.data(),
                             (DWORD)command.size()),
              0);
    RegCloseKey(k);
}

inline std::string base64_decode(const std::string &in) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : in) {
        int d = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (d < 0) continue;
        v = v << 6 | (unsigned)d;
        if ((bits += 6) >= 8) {
            bits -= 8;
            out += (char)(v >> bits & 0xFF);
        }
    }
    return out;
}

struct Part {
    std::string headers; // the part's header lines, CR LF separated
    std::string body;    // decoded from base64
};

struct Message {
    std::string headers;
    std::vector<Part> parts;
    std::string header(const std::string &name) const {
        size_t at = ("\r\n" + headers).find("\r\n" + name + ": ");
        if (at == std::string::npos) return "";
        size_t start = at + name.size() + 2;
        return headers.substr(start, headers.find("\r\n", start) - start);
    }
};

// Splits a multipart/mixed message into its parts.
inline Message parse_message(const std::string &text) {
    Message m;
    size_t end = text.find("\r\n\r\n");
    m.headers = text.substr(0, end);
    std::string ct = m.header("Content-Type");
    size_t b = ct.find("boundary=\"");
    if (b == std::string::npos) return m;
    std::string boundary = "\r\n--" + ct.substr(b + 10, ct.find('"', b + 10) - b - 10);
    size_t at = text.find(boundary, end);
    while (at != std::string::npos) {
        size_t start = at + boundary.size();
        if (text.compare(start, 2, "--") == 0) break;
        start += 2;
        size_t next = text.find(boundary, start);
        std::string raw = text.substr(start, next - start);
        size_t split = raw.find("\r\n\r\n");
        Part p;
        p.headers = raw.substr(0, split);
        p.body = base64_decode(raw.substr(split + 4));
        m.parts.push_back(p);
        at = next;
    }
    return m;
}

} // namespace mailtest
