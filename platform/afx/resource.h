// The program's resources as data: dialog templates, menus and string tables, each in one or
// more languages. A program registers its resources once, before the first window (a static
// afx::Resources object at namespace scope does it), and the layer picks the user's language:
// Korean when LC_ALL, else LC_MESSAGES, else LANG starts with "ko", otherwise English. A
// resource missing in that language is taken from the other one.
#pragma once

#include "win/windef.h"

#include <initializer_list>
#include <string>
#include <vector>

#define LANG_ENGLISH 0x09
#define LANG_KOREAN 0x12

namespace afx {

// Control kinds of a dialog template, as the resource compiler knows them.
enum class Ctl {
    PushButton,    // a push button
    DefPushButton, // the default push button (Enter)
    CheckBox,      // a check box the program ticks itself
    AutoCheckBox,  // a check box that toggles itself when clicked
    RadioButton,   // a radio button the program sets itself
    AutoRadioButton, // a radio button that checks itself and clears the rest of its group
    GroupBox,      // a frame with a title
    Static,        // a text, left-aligned
    StaticCenter,  // a text, centred
    StaticRight,   // a text, right-aligned
    Picture,       // a bitmap or icon static; the text names the picture ("#155"), whose size
                   // the control takes
    Edit,          // an edit box (ES_READONLY, ES_PASSWORD, ES_MULTILINE, ES_AUTOHSCROLL ...)
    ComboBox,      // a drop-down list (CBS_SORT keeps it sorted)
    Progress,      // a progress bar (PBS_VERTICAL)
};

// One control: id (-1 for none), kind, text, place and size in dialog units, extra style
// bits (WS_DISABLED, WS_GROUP, ES_..., CBS_SORT, PBS_VERTICAL ...), and whether it starts
// hidden (controls are visible unless hidden is true).
struct ControlTemplate {
    int id;
    Ctl kind;
    const char *text;
    int x, y, cx, cy;
    DWORD style = 0;
    bool hidden = false;
};

struct DialogTemplate {
    UINT id;
    const char *title;
    const char *font; // face name of the dialog font, e.g. "굴림"
    int point_size;
    int cx, cy;       // size of the client area in dialog units
    DWORD style;      // WS_CAPTION, WS_SYSMENU, DS_MODALFRAME ...
    UINT menu;        // menu resource shown in the dialog, 0 for none
    std::vector<ControlTemplate> controls;
};

// A menu entry: a command item (id and text), a separator (Separator()) or a popup with its
// own entries (Popup(text, {...})).
struct MenuItem {
    const char *text = nullptr;
    UINT id = 0;
    std::vector<MenuItem> popup;
    bool separator = false;
    MenuItem(const char *t, UINT i) : text(t), id(i) {}
    MenuItem(const char *t, std::initializer_list<MenuItem> items) : text(t), popup(items) {}
    static MenuItem Separator() {
        MenuItem m(nullptr, 0u);
        m.separator = true;
        return m;
    }
};
inline MenuItem Popup(const char *text, std::initializer_list<MenuItem> items) { return MenuItem(text, items); }
inline MenuItem Separator() { return MenuItem::Separator(); }

struct MenuTemplate {
    UINT id;
    std::vector<MenuItem> items;
};

struct StringEntry {
    UINT id;
    const char *text;
};

// A bitmap or icon resource: a PNG file's bytes (RGB or RGBA), which the caller keeps.
struct PictureEntry {
    UINT id;
    const unsigned char *png;
    size_t size;
};

// One language's resources. Registering the same id twice in one language replaces it.
struct Resources {
    Resources(WORD language, std::vector<DialogTemplate> dialogs, std::vector<MenuTemplate> menus = {},
              std::vector<StringEntry> strings = {}, std::vector<PictureEntry> pictures = {});
};

// A picture resource decoded: RGBA pixels, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

// The user's language, LANG_KOREAN or LANG_ENGLISH, from the environment (read each call).
WORD UserLanguage();

// Lookups in the user's language, falling back to the other; null when missing.
const DialogTemplate *FindDialog(UINT id);
const MenuTemplate *FindMenu(UINT id);
const char *FindString(UINT id);
// The picture resource id, decoded once; null when missing or not a PNG that decodes.
const Picture *FindPicture(UINT id);
// The picture that a picture control's text names, "#" and the resource id ("#155"), as a
// resource script names it; null for any other text.
const Picture *PictureNamed(const std::string &text);
// The picture of an icon handle that CWinApp::LoadIcon gave; null for another handle or an
// icon without a picture resource.
const Picture *icon_picture(const void *icon);

} // namespace afx
