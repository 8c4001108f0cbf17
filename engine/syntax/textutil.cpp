#include <cstdint>
#include "syntax/textutil.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

char *gf_strsep(char **stringp, const char *delim) {
    char *s = *stringp;
    if (!s) return nullptr;
    char *p = s + strcspn(s, delim);
    if (*p) {
        *p = 0;
        *stringp = p + 1;
    } else {
        *stringp = nullptr;
    }
    return s;
}

double gf_strtod(const char *text, char **end) {
    const char *p = text;
    while (*p == ' ' || (*p >= 9 && *p <= 13))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char *digits = p;
    bool nonzero = false; // a non-zero digit before the "."
    while (*p >= '0' && *p <= '9')
        nonzero |= *p++ != '0';
    bool any = p > digits;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') {
            p++;
            any = true;
        }
    }
    if (!any) {
        errno = ERANGE;
        if (end) *end = const_cast<char *>(text);
        return 0.0;
    }
    if (end) *end = const_cast<char *>(p);

    // The span holds only digits and one "." so the conversion is exact to the
    // nearest double and independent of the locale.
    double value = 0.0;
    auto r = std::from_chars(digits, p, value, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) value = nonzero ? HUGE_VAL : 0.0;
    if (std::isinf(value)) errno = ERANGE;
    return negative ? -value : value;
}

int gf_atoi(const char *text) {
    // The C library's atoi converts through a long and keeps the low 32 bits,
    // which files rely on: /P 4294967292 is the permission word -4. Digits
    // beyond the range of a long saturate there, without undefined behaviour.
    const char *p = text;
    while (*p == ' ' || (*p >= 9 && *p <= 13))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned long long v = 0;
    const unsigned long long limit = negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
    while (*p >= '0' && *p <= '9') {
        v = v > (limit - 9) / 10 ? limit : v * 10 + static_cast<unsigned>(*p - '0');
        p++;
    }
    if (negative) v = 0 - v;
    return static_cast<int>(static_cast<uint32_t>(v));
}

namespace {

void vappendf(std::string &text, const char *fmt, va_list ap) {
    // Most texts are short: one pass into a stack buffer, a second only for long ones.
    char small[256];
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n > 0 && static_cast<size_t>(n) < sizeof small) {
        text.append(small, static_cast<size_t>(n));
    } else if (n > 0) {
        size_t at = text.size();
        text.resize(at + static_cast<size_t>(n) + 1);
        vsnprintf(&text[at], static_cast<size_t>(n) + 1, fmt, again);
        text.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

} // namespace

void gf_appendf(std::string &text, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vappendf(text, fmt, ap);
    va_end(ap);
}

std::string gf_format(const char *fmt, ...) {
    std::string text;
    va_list ap;
    va_start(ap, fmt);
    vappendf(text, fmt, ap);
    va_end(ap);
    return text;
}
