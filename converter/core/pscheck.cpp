#include "core/pscheck.h"

#include "win/file.h"

#include <cstring>
#include <vector>

namespace halvex {

namespace {
const char kPattern[] = "%%EOF";
constexpr int kPatternLen = 5;
constexpr DWORD kPiece = 65535;
} // namespace

void EofMatcher::feed(const char *data, size_t len) {
    for (size_t i = 0; i < len && !found_; ++i) {
        char c = data[i];
        // A match begins only at the start of a line.
        if ((matched_ > 0 || lineStart_) && c == kPattern[matched_]) {
            if (++matched_ == kPatternLen) found_ = true;
        } else {
            matched_ = 0;
        }
        lineStart_ = c == '\n' || c == '\r';
    }
}

int TestPostScriptFile(const char *path) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -2;
    std::vector<char> buf(kPiece);
    EofMatcher m;
    int result = -2;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf.data(), kPiece, &n, nullptr)) break;
        if (n == 0) {
            result = m.found() ? 1 : -2;
            break;
        }
        // Text mode: a 0x1A byte is the end of the file.
        const void *sub = memchr(buf.data(), 0x1A, n);
        DWORD len = sub ? (DWORD)((const char *)sub - buf.data()) : n;
        m.feed(buf.data(), len);
        if (sub || m.found()) {
            result = m.found() ? 1 : -2;
            break;
        }
    }
    CloseHandle(h);
    return result;
}

} // namespace halvex
