// Code-page conversion between multi-byte text and UTF-16, through iconv. CP_ACP is the ANSI
// code page of the machine: the REG_SZ value "ACP" under HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Control\Nls\CodePage", as Windows keeps it, 949 (Korean) when
// absent. It is read once per process, like Windows reads it once per boot.
#pragma once

#include "win/windef.h"

typedef char16_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef BOOL *LPBOOL;

#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008

extern "C" {

UINT WINAPI GetACP(void);

// cbMultiByte -1: the string with its terminator. cchWideChar 0: only the number of units
// needed. Returns the units written, or 0 with the last error set (ERROR_INSUFFICIENT_BUFFER,
// ERROR_INVALID_PARAMETER for an unknown code page, ERROR_NO_UNICODE_TRANSLATION for an
// invalid sequence with MB_ERR_INVALID_CHARS). Without that flag an invalid byte becomes
// U+FFFD.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
// cchWideChar -1: the string with its terminator. cbMultiByte 0: only the bytes needed. A
// character the code page lacks becomes the default character ("?", or lpDefaultChar) and sets
// *lpUsedDefaultChar. Returns the bytes written, or 0 with the last error set.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);

} // extern "C"

#include <string>

namespace tessary {

// The encoding of the text that the user types, from the locale (LC_ALL, LC_CTYPE, LANG, as
// the C library reads them), as an iconv name such as "UTF-8" or "EUC-KR"; "" for the C and
// POSIX locales, whose text has no known encoding.
std::string locale_encoding();

enum class AcpConversion {
    Done,
    NotLocaleText, // the text is not valid in the locale's encoding
    NotInCodePage, // the text holds a character the ANSI code page lacks
};

// Text typed in the user's locale (a command-line argument) in the ANSI code page, as Windows
// hands an ANSI program its command line. Text of the C or POSIX locale is taken as it is.
AcpConversion locale_text_to_acp(const std::string &text, std::string &acp);

// Forgets the cached ANSI code page, so the next GetACP reads the setting again (for tests that
// change it).
void reset_acp();

} // namespace tessary
