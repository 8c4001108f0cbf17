#include "afx/cstring.h"

#include "afx/resource.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count <= 0) return CString();
    if (static_cast<size_t>(count) >= s_.size()) return *this;
    return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (count <= 0 || static_cast<size_t>(first) >= s_.size()) return CString();
    return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString &CString::MakeLower() {
    for (char &c : s_) c = ascii_lower(c);
    return *this;
}

CString &CString::MakeUpper() {
    for (char &c : s_) c = ascii_upper(c);
    return *this;
}

CString &CString::Trim() { return TrimRight().TrimLeft(); }

CString &CString::TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && is_space(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
}

CString &CString::TrimRight() {
    size_t n = s_.size();
    while (n > 0 && is_space(s_[n - 1])) --n;
    s_.resize(n);
    return *this;
}

CString &CString::Trim(char target) { return TrimRight(target).TrimLeft(target); }

CString &CString::TrimLeft(char target) {
    size_t i = 0;
    while (i < s_.size() && s_[i] == target) ++i;
    s_.erase(0, i);
    return *this;
}

CString &CString::TrimRight(char target) {
    size_t n = s_.size();
    while (n > 0 && s_[n - 1] == target) --n;
    s_.resize(n);
    return *this;
}

int CString::Find(char ch, int start) const {
    if (start < 0) start = 0;
    size_t at = s_.find(ch, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char *sub, int start) const {
    if (!sub || start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
    size_t at = s_.find(sub, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
    size_t at = s_.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(const char *old_text, const char *new_text) {
    if (!old_text || !*old_text) return 0;
    std::string with = new_text ? new_text : "";
    size_t len = strlen(old_text);
    int count = 0;
    std::string out;
    size_t from = 0;
    for (size_t at; (at = s_.find(old_text, from)) != std::string::npos; from = at + len) {
        out.append(s_, from, at - from);
        out += with;
        ++count;
    }
    if (count) {
        out.append(s_, from, std::string::npos);
        s_.swap(out);
    }
    return count;
}

int CString::Replace(char old_ch, char new_ch) {
    int count = 0;
    for (char &c : s_)
        if (c == old_ch) {
            c = new_ch;
            ++count;
        }
    return count;
}

int CString::Compare(const char *other) const {
    int r = strcmp(s_.c_str(), other ? other : "");
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CString::CompareNoCase(const char *other) const {
    const char *a = s_.c_str();
    const char *b = other ? other : "";
    for (;; ++a, ++b) {
        char x = ascii_lower(*a), y = ascii_lower(*b);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        if (!x) return 0;
    }
}

void CString::FormatV(const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n < 0) {
        s_.clear();
        return;
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    s_.swap(out);
}

void CString::Format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const char *format, ...) {
    CString more;
    va_list args;
    va_start(args, format);
    more.FormatV(format, args);
    va_end(args);
    s_ += more.s_;
}

BOOL CString::LoadString(UINT id) {
    const char *text = afx::FindString(id);
    if (!text) return FALSE;
    s_ = text;
    return TRUE;
}

char *CString::GetBuffer(int min_length) {
    if (min_length > 0 && s_.size() < static_cast<size_t>(min_length))
        s_.resize(static_cast<size_t>(min_length), '\0');
    return s_.data();
}

void CString::ReleaseBuffer(int new_length) {
    if (new_length < 0)
        s_.resize(strnlen(s_.c_str(), s_.size()));
    else if (static_cast<size_t>(new_length) <= s_.size())
        s_.resize(static_cast<size_t>(new_length));
}

char *CString::GetBufferSetLength(int length) {
    s_.resize(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    return s_.data();
}
