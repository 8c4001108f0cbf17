#include "afx/resource.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace afx {

namespace {

struct Table {
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, MenuTemplate> menus;
    std::map<UINT, std::string> strings;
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
                     std::vector<StringEntry> strings) {
    Table &t = tables()[language];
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
