#include "afx/resource.h"

#include <cstdlib>
#include <cstring>
#include <cctype>
#include <map>
#include <memory>

namespace afx {

namespace {

struct Table {
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, MenuTemplate> menus;
    std::map<UINT, std::string> strings;
    std::map<UINT, PictureEntry> pictures;
};

// Per language, built on first use so that static registrations in any order are safe.
std::map<WORD, Table> &tables() {
    static std::map<WORD, Table> t;
    return t;
}

template <typename Get> auto lookup(Get get) -> decltype(get(std::declval<Table &>())) {
    WORD first = UserLanguage();
    WORD second = first == LANG_KOREAN ? LANG_ENGLISH : LANG_KOREAN;
    for (WORD lang : {first, second}) {
        auto it = tables().find(lang);
        if (it == tables().end()) continue;
        if (auto found = get(it->second)) return found;
    }
    return nullptr;
}

} // namespace

Resources::Resources(WORD language, std::vector<DialogTemplate> dialogs, std::vector<MenuTemplate> menus,
                     std::vector<StringEntry> strings, std::vector<PictureEntry> pictures) {
    Table &t = tables()[language];
    for (auto &p : pictures) t.pictures[p.id] = p;
    for (auto &d : dialogs) t.dialogs[d.id] = std::move(d);
    for (auto &m : menus) t.menus[m.id] = std::move(m);
    for (auto &s : strings) t.strings[s.id] = s.text ? s.text : "";
}

WORD UserLanguage() {
    const char *value = nullptr;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    return value && strncmp(value, "ko", 2) == 0 ? LANG_KOREAN : LANG_ENGLISH;
}

const DialogTemplate *FindDialog(UINT id) {
    return lookup([id](Table &t) -> const DialogTemplate * {
        auto it = t.dialogs.find(id);
        return it == t.dialogs.end() ? nullptr : &it->second;
    });
}

const MenuTemplate *FindMenu(UINT id) {
    return lookup([id](Table &t) -> const MenuTemplate * {
        auto it = t.menus.find(id);
        return it == t.menus.end() ? nullptr : &it->second;
    });
}

const char *FindString(UINT id) {
    return lookup([id](Table &t) -> const char * {
        auto it = t.strings.find(id);
        return it == t.strings.end() ? nullptr : it->second.c_str();
    });
}

} // namespace afx

namespace afx {

// Decodes a PNG file in memory (picture.cpp).
bool decode_png(const unsigned char *data, size_t size, Picture &out);

const Picture *FindPicture(UINT id) {
    static std::map<const unsigned char *, std::unique_ptr<Picture>> decoded;
    const PictureEntry *entry = lookup([id](Table &t) -> const PictureEntry * {
        auto it = t.pictures.find(id);
        return it == t.pictures.end() ? nullptr : &it->second;
    });
    if (!entry || !entry->png) return nullptr;
    auto it = decoded.find(entry->png);
    if (it == decoded.end()) {
        auto p = std::make_unique<Picture>();
        if (!decode_png(entry->png, entry->size, *p)) p.reset();
        it = decoded.emplace(entry->png, std::move(p)).first;
    }
    return it->second.get();
}

const Picture *PictureNamed(const std::string &text) {
    if (text.size() < 2 || text[0] != '#' || text.size() > 6) return nullptr;
    for (size_t i = 1; i < text.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(text[i]))) return nullptr;
    return FindPicture(static_cast<UINT>(atoi(text.c_str() + 1)));
}

} // namespace afx
