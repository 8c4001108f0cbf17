#include "gdi/winnls.h"

#include "win/registry.h"
#include "win/winerror.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <string>

#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

namespace {

const UINT kDefaultAcp = 949;
std::atomic<UINT> cachedacp{0};

UINT readacp() {
    HKEY key = nullptr;
    UINT acp = kDefaultAcp;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return acp;
    char buf[16] = {0};
    DWORD type = 0, len = sizeof buf - 1;
    if (RegQueryValueExA(key, "ACP", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &len) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        buf[len < sizeof buf ? len : sizeof buf - 1] = 0;
        char *end = nullptr;
        unsigned long v = strtoul(buf, &end, 10);
        if (end != buf && v > 0 && v < 65536) acp = static_cast<UINT>(v);
    }
    RegCloseKey(key);
    return acp;
}

UINT realcodepage(UINT cp) { return cp == CP_ACP ? GetACP() : cp; }

// Code pages whose bytes below 0x80 are ASCII and never part of a longer sequence: text in
// that range converts without iconv, which the watermark calls once per character.
bool asciicompatible(UINT cp) {
    return cp == CP_UTF8 || cp == 949 || cp == 936 || cp == 950 || cp == 20127 || cp == 28591 ||
           (cp >= 1250 && cp <= 1258);
}

std::string iconvname(UINT cp) {
    if (cp == CP_UTF8) return "UTF-8";
    if (cp == 20127) return "ASCII";
    if (cp == 28591) return "ISO-8859-1";
    return "CP" + std::to_string(cp);
}

// One converter per direction and code page, opened at first use and kept: iconv_open is far
// dearer than a conversion, and the watermark converts one character at a time.
struct Converters {
    std::mutex lock;
    std::map<std::pair<UINT, bool>, iconv_t> open; // (code page, to UTF-16)
};

Converters &converters() {
    static Converters *c = new Converters; // never destroyed: used up to the process's end
    return *c;
}

// The converter for the code page, reset to its initial state; (iconv_t)-1 when iconv has none.
// The caller holds the lock while it uses the converter.
iconv_t converter(UINT cp, bool toutf16) {
    Converters &c = converters();
    auto key = std::make_pair(cp, toutf16);
    auto it = c.open.find(key);
    if (it == c.open.end()) {
        std::string name = iconvname(cp);
        iconv_t cd = toutf16 ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
        it = c.open.emplace(key, cd).first;
    }
    if (it->second != reinterpret_cast<iconv_t>(-1)) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
}

// Runs iconv over the whole input; on an invalid sequence either fails or emits `bad` (already
// in the target encoding) and skips `skip` input bytes. Returns false on failure.
bool convertall(iconv_t cd, const char *in, size_t inlen, std::string *out, bool strict,
                const std::string &bad, size_t skip, BOOL *usedbad) {
    char *ip = const_cast<char *>(in);
    size_t left = inlen;
    char chunk[256];
    while (left > 0) {
        char *op = chunk;
        size_t room = sizeof chunk;
        size_t r = iconv(cd, &ip, &left, &op, &room);
        out->append(chunk, static_cast<size_t>(op - chunk));
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut at the end of the input.
        if (strict) return false;
        out->append(bad);
        if (usedbad) *usedbad = TRUE;
        size_t n = skip < left ? skip : left;
        ip += n;
        left -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *op = chunk;
    size_t room = sizeof chunk;
    iconv(cd, nullptr, nullptr, &op, &room);
    out->append(chunk, static_cast<size_t>(op - chunk));
    return true;
}

} // namespace

namespace tessary {

void reset_acp() { cachedacp.store(0); }

std::string locale_encoding() {
    const char *name = nullptr;
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *v = getenv(var);
        if (v && *v) {
            name = v;
            break;
        }
    }
    if (!name || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) return "";
    // The locale's own code set when it is installed; otherwise the one its name gives
    // ("ko_KR.UTF-8"), and none for a name without one.
    std::string codeset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        codeset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    } else {
        std::string n = name;
        size_t dot = n.find('.');
        if (dot != std::string::npos) codeset = n.substr(dot + 1, n.find('@', dot) - dot - 1);
    }
    if (codeset == "ANSI_X3.4-1968") return "";
    return codeset;
}

AcpConversion locale_text_to_acp(const std::string &text, std::string &acp) {
    acp.clear();
    std::string encoding = locale_encoding();
    if (encoding.empty() || text.empty()) {
        acp = text;
        return AcpConversion::Done;
    }
    std::u16string wide;
    {
        iconv_t cd = iconv_open("UTF-16LE", encoding.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            acp = text; // an encoding iconv does not know: the bytes as typed
            return AcpConversion::Done;
        }
        std::string units;
        bool ok = convertall(cd, text.data(), text.size(), &units, true, "", 0, nullptr);
        iconv_close(cd);
        if (!ok) return AcpConversion::NotLocaleText;
        for (size_t i = 0; i + 1 < units.size(); i += 2)
            wide += static_cast<char16_t>(static_cast<unsigned char>(units[i]) |
                                          static_cast<unsigned char>(units[i + 1]) << 8);
    }
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.data()),
                                static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return AcpConversion::NotInCodePage;
    acp.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.data()),
                        static_cast<int>(wide.size()), acp.data(), n, nullptr, &usedDefault);
    if (usedDefault) {
        acp.clear();
        return AcpConversion::NotInCodePage;
    }
    return AcpConversion::Done;
}

} // namespace tessary

extern "C" {

UINT WINAPI GetACP(void) {
    UINT acp = cachedacp.load();
    if (acp == 0) {
        acp = readacp();
        cachedacp.store(acp);
    }
    return acp;
}

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t inlen = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    const UINT cp = realcodepage(CodePage);
    if (asciicompatible(cp)) {
        size_t i = 0;
        while (i < inlen && static_cast<unsigned char>(lpMultiByteStr[i]) < 0x80) i++;
        if (i == inlen) {
            if (inlen > 0x7FFFFFFF) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            if (cchWideChar == 0) return static_cast<int>(inlen);
            if (inlen > static_cast<size_t>(cchWideChar)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            for (size_t k = 0; k < inlen; k++) lpWideCharStr[k] = static_cast<unsigned char>(lpMultiByteStr[k]);
            return static_cast<int>(inlen);
        }
    }
    std::lock_guard<std::mutex> g(converters().lock);
    iconv_t cd = converter(cp, true);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out;
    const std::string replacement("\xFD\xFF", 2); // U+FFFD, little-endian
    if (!convertall(cd, lpMultiByteStr, inlen, &out, (dwFlags & MB_ERR_INVALID_CHARS) != 0, replacement, 1,
                    nullptr)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    size_t units = out.size() / 2;
    if (units > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cchWideChar == 0) return static_cast<int>(units);
    if (units > static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < units; i++)
        lpWideCharStr[i] = static_cast<WCHAR>(static_cast<unsigned char>(out[2 * i]) |
                                              static_cast<unsigned char>(out[2 * i + 1]) << 8);
    return static_cast<int>(units);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    (void)dwFlags;
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && !lpMultiByteStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t units = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[units]) units++;
        units++;
    } else {
        units = static_cast<size_t>(cchWideChar);
    }
    UINT cp = realcodepage(CodePage);
    if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
    if (asciicompatible(cp)) {
        size_t i = 0;
        while (i < units && lpWideCharStr[i] < 0x80) i++;
        if (i == units) {
            if (cbMultiByte == 0) return static_cast<int>(units);
            if (units > static_cast<size_t>(cbMultiByte)) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            for (size_t k = 0; k < units; k++) lpMultiByteStr[k] = static_cast<char>(lpWideCharStr[k]);
            return static_cast<int>(units);
        }
    }
    std::lock_guard<std::mutex> g(converters().lock);
    iconv_t cd = converter(cp, false);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string in(units * 2, '\0');
    for (size_t i = 0; i < units; i++) {
        in[2 * i] = static_cast<char>(lpWideCharStr[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(lpWideCharStr[i] >> 8);
    }
    if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
    std::string out;
    // UTF-8 has no default character: an unpaired surrogate becomes U+FFFD as on Windows.
    std::string bad = cp == CP_UTF8 ? "\xEF\xBF\xBD" : (lpDefaultChar && *lpDefaultChar ? lpDefaultChar : "?");
    convertall(cd, in.data(), in.size(), &out, false, bad, 2, lpUsedDefaultChar);
    if (out.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cbMultiByte == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(lpMultiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}

} // extern "C"
