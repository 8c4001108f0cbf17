#include "gdi/fontmatch.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

namespace tessary {

namespace {

std::string lowerascii(const std::string &s) {
    std::string r = s;
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Windows face names whose usual stand-ins fontconfig does not know by that name.
const char *alias(const std::string &face) {
    static const std::map<std::string, const char *> table = {
        {"굴림", "NanumGothic"},          {"gulim", "NanumGothic"},
        {"굴림체", "NanumGothicCoding"},  {"gulimche", "NanumGothicCoding"},
        {"돋움", "NanumGothic"},          {"dotum", "NanumGothic"},
        {"돋움체", "NanumGothicCoding"},  {"dotumche", "NanumGothicCoding"},
        {"맑은 고딕", "NanumGothic"},     {"malgun gothic", "NanumGothic"},
        {"바탕", "NanumMyeongjo"},        {"batang", "NanumMyeongjo"},
        {"바탕체", "NanumMyeongjo"},      {"batangche", "NanumMyeongjo"},
        {"궁서", "NanumMyeongjo"},        {"gungsuh", "NanumMyeongjo"},
        {"arial", "Liberation Sans"},     {"times new roman", "Liberation Serif"},
        {"courier new", "Liberation Mono"},
    };
    auto it = table.find(lowerascii(face));
    return it == table.end() ? nullptr : it->second;
}

FontMatch find(const std::string &face, int weight, bool italic, const std::string &lang) {
    FontMatch m;
    if (!FcInit()) return m;
    FcPattern *pat = FcPatternCreate();
    if (!pat) return m;
    if (const char *a = alias(face)) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(a));
    if (!face.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(face.c_str()));
    int fcweight = weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    FcPatternAddInteger(pat, FC_WEIGHT, fcweight);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    if (!lang.empty()) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8 *>(lang.c_str()));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern *found = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!found) return m;
    FcChar8 *file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
        m.file = reinterpret_cast<const char *>(file);
        int index = 0;
        if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) m.index = index;
    }
    FcPatternDestroy(found);
    return m;
}

} // namespace

std::string code_page_language(unsigned codepage) {
    switch (codepage) {
    case 949:
    case 1361: return "ko";
    case 932: return "ja";
    case 936: return "zh-cn";
    case 950: return "zh-tw";
    default: return "en";
    }
}

FontMatch match_font(const std::string &face, int weight, bool italic, const std::string &lang) {
    static std::mutex lock;
    static std::map<std::tuple<std::string, bool, bool, std::string>, FontMatch> cache;
    std::lock_guard<std::mutex> g(lock);
    auto key = std::make_tuple(face, weight >= 600, italic, lang);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    FontMatch m = find(face, weight, italic, lang);
    cache.emplace(key, m);
    return m;
}

} // namespace tessary

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_GDI_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_GDI_ASAN 1
#endif

#ifdef TESSARY_GDI_ASAN
// fontconfig loses a block of its own while it parses its configuration files (once per
// process). Its frames carry no frame pointers, so the leak checker's quick unwinding sees
// only the library: blocks fontconfig allocates are not reported.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
