// CString: the class library's byte string (texts in the program's code page, here UTF-8).
// Values, not references: copies are independent.
#pragma once

#include "win/windef.h"

#include <cstdarg>
#include <string>

class CString {
  public:
    CString() = default;
    CString(const char *text) : s_(text ? text : "") {}
    CString(const char *text, int length) : s_(text ? std::string(text, length > 0 ? length : 0) : "") {}
    CString(char ch, int repeat = 1) : s_(repeat > 0 ? repeat : 0, ch) {}
    CString(const std::string &text) : s_(text) {}

    operator const char *() const { return s_.c_str(); }
    const char *GetString() const { return s_.c_str(); }
    const std::string &str() const { return s_; }

    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    char GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
    char operator[](int i) const { return GetAt(i); }
    void SetAt(int i, char ch) { s_.at(static_cast<size_t>(i)) = ch; }

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    // ASCII letters only: bytes of double-byte characters stay as they are.
    CString &MakeLower();
    CString &MakeUpper();
    // White space: blank, tab, carriage return, line feed, vertical tab, form feed.
    CString &Trim();
    CString &TrimLeft();
    CString &TrimRight();
    CString &Trim(char target);
    CString &TrimLeft(char target);
    CString &TrimRight(char target);

    int Find(char ch, int start = 0) const;
    int Find(const char *sub, int start = 0) const;
    int ReverseFind(char ch) const;
    // Replaces every occurrence; returns how many were replaced.
    int Replace(const char *old_text, const char *new_text);
    int Replace(char old_ch, char new_ch);
    int Compare(const char *other) const;
    int CompareNoCase(const char *other) const;

    void Format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char *format, va_list args);
    void AppendFormat(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // String uID of the string table in the user's language; FALSE (and the text unchanged)
    // when there is none.
    BOOL LoadString(UINT id);

    // A writable buffer of at least min_length bytes plus the NUL; ReleaseBuffer takes the text
    // up to new_length bytes, or up to the first NUL when new_length is -1.
    char *GetBuffer(int min_length);
    char *GetBuffer() { return GetBuffer(0); }
    void ReleaseBuffer(int new_length = -1);
    char *GetBufferSetLength(int length);

    CString &operator=(const char *text) {
        s_ = text ? text : "";
        return *this;
    }
    CString &operator=(char ch) {
        s_.assign(1, ch);
        return *this;
    }
    CString &operator+=(const CString &other) {
        s_ += other.s_;
        return *this;
    }
    CString &operator+=(const char *text) {
        if (text) s_ += text;
        return *this;
    }
    CString &operator+=(char ch) {
        s_ += ch;
        return *this;
    }

    friend CString operator+(const CString &a, const CString &b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString &a, const char *b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char *a, const CString &b) { return CString((a ? a : "") + b.s_); }
    friend CString operator+(const CString &a, char b) { return CString(a.s_ + b); }
    friend CString operator+(char a, const CString &b) { return CString(a + b.s_); }
    friend bool operator==(const CString &a, const CString &b) { return a.s_ == b.s_; }
    friend bool operator==(const CString &a, const char *b) { return a.s_ == (b ? b : ""); }
    friend bool operator==(const char *a, const CString &b) { return b == a; }
    friend bool operator!=(const CString &a, const CString &b) { return !(a == b); }
    friend bool operator!=(const CString &a, const char *b) { return !(a == b); }
    friend bool operator!=(const char *a, const CString &b) { return !(b == a); }
    friend bool operator<(const CString &a, const CString &b) { return a.s_ < b.s_; }

  private:
    std::string s_;
};
