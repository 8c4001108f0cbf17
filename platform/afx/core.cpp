#include "afx/core.h"

#include "afx/backend.h"
#include "afx/controls.h"
#include "afx/gdi_internal.h"
#include "afx/script.h"
#include "win/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

namespace afx::core {

namespace {

constexpr UINT BFFM_SETSELECTIONA_VALUE = WM_USER + 102; // afx/shlobj.h

std::map<uintptr_t, std::unique_ptr<Window>> &windows() {
    static std::map<uintptr_t, std::unique_ptr<Window>> w;
    return w;
}

std::map<uintptr_t, std::unique_ptr<Menu>> &menus() {
    static std::map<uintptr_t, std::unique_ptr<Menu>> m;
    return m;
}

// Handles are never reused, so a stale handle names no window; they start above
// HWND_BROADCAST.
uintptr_t next_handle = 0x10000;

std::deque<MSG> &queue() {
    static std::deque<MSG> q;
    return q;
}

using Clock = std::chrono::steady_clock;

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    Clock::time_point due;
    TIMERPROC proc;
};

std::vector<Timer> &timers() {
    static std::vector<Timer> t;
    return t;
}

HWND focus_window = nullptr;

DWORD tick() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

} // namespace

std::unique_ptr<CWnd> make_temporary(Kind kind) {
    switch (kind) {
    case Kind::Button:
    case Kind::CheckBox:
    case Kind::Radio:
    case Kind::GroupBox: return std::make_unique<CButton>();
    case Kind::Edit: return std::make_unique<CEdit>();
    case Kind::Combo: return std::make_unique<CComboBox>();
    case Kind::Progress: return std::make_unique<CProgressCtrl>();
    case Kind::Static:
    case Kind::Picture: return std::make_unique<CStatic>();
    default: return std::make_unique<CWnd>();
    }
}

namespace {

void notify_parent(Window &w, UINT code) {
    if (!w.parent) return;
    SendMessageA(w.parent, WM_COMMAND, MAKEWPARAM(w.id, code), reinterpret_cast<LPARAM>(w.handle));
}

int find_item(const std::vector<std::string> &items, const std::string &text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return CB_ERR;
}

LRESULT combo_proc(Window &w, UINT message, WPARAM wParam, LPARAM lParam) {
    const int count = static_cast<int>(w.items.size());
    switch (message) {
    case CB_ADDSTRING: {
        std::string text = lParam ? reinterpret_cast<const char *>(lParam) : "";
        size_t at = w.items.size();
        if (w.style & CBS_SORT)
            at = std::upper_bound(w.items.begin(), w.items.end(), text,
                                  [](const std::string &a, const std::string &b) {
                                      return lstrcmpiA(a.c_str(), b.c_str()) < 0;
                                  }) -
                 w.items.begin();
        w.items.insert(w.items.begin() + static_cast<long>(at), text);
        if (w.selection >= static_cast<int>(at)) ++w.selection;
        changed(w);
        return static_cast<LRESULT>(at);
    }
    case CB_INSERTSTRING: {
        int at = static_cast<int>(wParam);
        if (at == -1) at = count;
        if (at < 0 || at > count) return CB_ERR;
        w.items.insert(w.items.begin() + at, lParam ? reinterpret_cast<const char *>(lParam) : "");
        if (w.selection >= at) ++w.selection;
        changed(w);
        return at;
    }
    case CB_DELETESTRING: {
        int at = static_cast<int>(wParam);
        if (at < 0 || at >= count) return CB_ERR;
        w.items.erase(w.items.begin() + at);
        if (w.selection == at) {
            w.selection = CB_ERR;
            w.text.clear();
        } else if (w.selection > at)
            --w.selection;
        changed(w);
        return count - 1;
    }
    case CB_RESETCONTENT:
        w.items.clear();
        w.selection = CB_ERR;
        w.text.clear();
        changed(w);
        return 0;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return w.selection;
    case CB_SETCURSEL: {
        int at = static_cast<int>(wParam);
        if (at < 0 || at >= count) {
            w.selection = CB_ERR;
            w.text.clear();
            changed(w);
            return CB_ERR;
        }
        w.selection = at;
        w.text = w.items[static_cast<size_t>(at)];
        changed(w);
        return at;
    }
    case CB_GETLBTEXTLEN: {
        int at = static_cast<int>(wParam);
        if (at < 0 || at >= count) return CB_ERR;
        return static_cast<LRESULT>(w.items[static_cast<size_t>(at)].size());
    }
    case CB_GETLBTEXT: {
        int at = static_cast<int>(wParam);
        if (at < 0 || at >= count || !lParam) return CB_ERR;
        const std::string &t = w.items[static_cast<size_t>(at)];
        memcpy(reinterpret_cast<char *>(lParam), t.c_str(), t.size() + 1);
        return static_cast<LRESULT>(t.size());
    }
    }
    return 0;
}

LRESULT progress_proc(Window &w, UINT message, WPARAM wParam, LPARAM lParam) {
    auto set = [&w](int pos) {
        int old = w.pos;
        w.pos = std::clamp(pos, std::min(w.lower, w.upper), std::max(w.lower, w.upper));
        if (w.pos != old) changed(w);
        return old;
    };
    switch (message) {
    case PBM_SETRANGE: {
        LRESULT old = MAKELONG(w.lower, w.upper);
        w.lower = LOWORD(lParam);
        w.upper = HIWORD(lParam);
        changed(w);
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(w.lower, w.upper);
        w.lower = static_cast<int>(wParam);
        w.upper = static_cast<int>(lParam);
        changed(w);
        return old;
    }
    case PBM_GETRANGE:
        if (lParam) {
            auto *r = reinterpret_cast<PBRANGE *>(lParam);
            r->iLow = w.lower;
            r->iHigh = w.upper;
        }
        return wParam ? w.lower : w.upper;
    case PBM_SETPOS: return set(static_cast<int>(wParam));
    case PBM_DELTAPOS: return set(w.pos + static_cast<int>(wParam));
    case PBM_SETSTEP: {
        int old = w.step;
        w.step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        int next = w.pos + w.step;
        if (next > w.upper) next = w.lower + (next - w.upper);
        return set(next);
    }
    case PBM_GETPOS: return w.pos;
    case PBM_SETBARCOLOR: {
        COLORREF old = w.bar_colour;
        w.bar_colour = static_cast<COLORREF>(lParam);
        changed(w);
        return old;
    }
    case PBM_SETBKCOLOR: {
        COLORREF old = w.bk_colour;
        w.bk_colour = static_cast<COLORREF>(lParam);
        changed(w);
        return old;
    }
    }
    return 0;
}

void destroy_tree(HWND hwnd) {
    Window *w = find(hwnd);
    if (!w) return;
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    w = find(hwnd);
    if (!w) return;
    std::vector<HWND> children = w->children;
    for (HWND c : children) destroy_tree(c);
    w = find(hwnd);
    if (!w) return;
    kill_timers(hwnd);
    if (w->cwnd) {
        w->cwnd->m_hWnd = nullptr;
        w->cwnd = nullptr;
    }
    backend().destroyed(*w);
    if (focus_window == hwnd) focus_window = nullptr;
    auto &stack = modal_stack();
    stack.erase(std::remove(stack.begin(), stack.end(), hwnd), stack.end());
    if (w->menu) destroy_menu(w->menu);
    if (w->system_menu) destroy_menu(w->system_menu);
    auto &q = queue();
    q.erase(std::remove_if(q.begin(), q.end(), [hwnd](const MSG &m) { return m.hwnd == hwnd; }), q.end());
    windows().erase(reinterpret_cast<uintptr_t>(hwnd));
}

} // namespace

const char *kind_name(Kind kind) {
    switch (kind) {
    case Kind::Dialog: return "dialog";
    case Kind::Button: return "button";
    case Kind::CheckBox: return "check box";
    case Kind::Radio: return "radio button";
    case Kind::GroupBox: return "group box";
    case Kind::Static: return "static";
    case Kind::Picture: return "picture";
    case Kind::Edit: return "edit box";
    case Kind::Combo: return "combo box";
    case Kind::Progress: return "progress bar";
    case Kind::FolderTree: return "folder tree";
    }
    return "window";
}

void Pixels::resize(int w, int h, COLORREF fill) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    px.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

Window *find(HWND hwnd) {
    auto it = windows().find(reinterpret_cast<uintptr_t>(hwnd));
    return it == windows().end() ? nullptr : it->second.get();
}

Window &create(Kind kind, HWND parent, int id, const std::string &text, DWORD style, const RECT &rect) {
    auto w = std::make_unique<Window>();
    w->handle = reinterpret_cast<HWND>(next_handle);
    next_handle += 4;
    w->kind = kind;
    w->id = id;
    w->text = text;
    w->style = style;
    w->rect = rect;
    w->parent = parent;
    w->enabled = !(style & WS_DISABLED);
    w->visible = (style & WS_VISIBLE) != 0;
    Window &ref = *w;
    windows()[reinterpret_cast<uintptr_t>(w->handle)] = std::move(w);
    if (Window *p = find(parent)) {
        p->children.push_back(ref.handle);
        ref.font = p->font;
        ref.font_face = p->font_face;
        ref.font_points = p->font_points;
        ref.base_x = p->base_x;
        ref.base_y = p->base_y;
    }
    return ref;
}

void destroy(HWND hwnd) {
    Window *w = find(hwnd);
    if (!w) return;
    HWND parent = w->parent;
    bool top = !parent;
    Window *top_window = top ? nullptr : top_of(hwnd);
    destroy_tree(hwnd);
    if (Window *p = find(parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
    if (top_window) changed(*top_window);
}

Window *top_of(HWND hwnd) {
    Window *w = find(hwnd);
    while (w && w->parent) w = find(w->parent);
    return w;
}

Window *child_by_id(HWND parent, int id) {
    Window *p = find(parent);
    if (!p) return nullptr;
    for (HWND c : p->children) {
        Window *w = find(c);
        if (w && w->id == id) return w;
    }
    return nullptr;
}

std::vector<HWND> top_level_windows() {
    std::vector<HWND> out;
    for (auto &[h, w] : windows())
        if (!w->parent) out.push_back(w->handle);
    return out;
}

RECT dialog_units_to_pixels(const Window &dlg, int x, int y, int cx, int cy) {
    auto px = [&dlg](int v) { return (v * dlg.base_x + 2) / 4; };
    auto py = [&dlg](int v) { return (v * dlg.base_y + 4) / 8; };
    RECT r{px(x), py(y), px(x + cx), py(y + cy)};
    return r;
}

HWND create_dialog(const DialogTemplate &tpl, HWND owner) {
    DWORD style = tpl.style & ~WS_VISIBLE;
    Window &dlg = create(Kind::Dialog, nullptr, 0, tpl.title ? tpl.title : "", style, RECT{0, 0, 0, 0});
    dlg.template_id = tpl.id;
    dlg.owner = owner;
    dlg.font_face = tpl.font && *tpl.font ? tpl.font : "MS Shell Dlg";
    dlg.font_points = tpl.point_size > 0 ? tpl.point_size : 8;
    backend().base_units(dlg.font_face, dlg.font_points, dlg.base_x, dlg.base_y);
    dlg.font = gdi::make_font(dlg.font_face, -((dlg.font_points * 96 + 36) / 72));
    RECT client = dialog_units_to_pixels(dlg, 0, 0, tpl.cx, tpl.cy);
    // Centred over the owner, or on a 1024 x 768 screen.
    int ox = 0, oy = 0, ow = 1024, oh = 768;
    if (Window *o = find(owner)) {
        ox = o->rect.left, oy = o->rect.top, ow = o->rect.right - o->rect.left, oh = o->rect.bottom - o->rect.top;
    }
    int left = std::max(0, ox + (ow - client.right) / 2), top = std::max(0, oy + (oh - client.bottom) / 2);
    dlg.rect = RECT{left, top, left + client.right, top + client.bottom};
    if (tpl.menu) dlg.menu = load_menu(tpl.menu);
    if (style & WS_SYSMENU) dlg.system_menu = default_system_menu();
    HWND hdlg = dlg.handle;
    for (const ControlTemplate &c : tpl.controls) {
        Window *d = find(hdlg);
        Kind kind = Kind::Static;
        DWORD cstyle = c.style | WS_CHILD | (c.hidden ? 0 : WS_VISIBLE);
        switch (c.kind) {
        case Ctl::PushButton:
        case Ctl::DefPushButton: kind = Kind::Button; break;
        case Ctl::CheckBox:
        case Ctl::AutoCheckBox: kind = Kind::CheckBox; break;
        case Ctl::RadioButton:
        case Ctl::AutoRadioButton: kind = Kind::Radio; break;
        case Ctl::GroupBox: kind = Kind::GroupBox; break;
        case Ctl::Static:
        case Ctl::StaticCenter:
        case Ctl::StaticRight: kind = Kind::Static; break;
        case Ctl::Picture: kind = Kind::Picture; break;
        case Ctl::Edit: kind = Kind::Edit; break;
        case Ctl::ComboBox: kind = Kind::Combo; break;
        case Ctl::Progress: kind = Kind::Progress; break;
        }
        RECT r = dialog_units_to_pixels(*d, c.x, c.y, c.cx, c.cy);
        // A bitmap or icon static takes the size of its picture.
        if (kind == Kind::Picture && c.text)
            if (const Picture *pic = PictureNamed(c.text)) r = RECT{r.left, r.top, r.left + pic->width, r.top + pic->height};
        Window &w = create(kind, hdlg, c.id, kind == Kind::Edit || kind == Kind::Combo ? "" : (c.text ? c.text : ""), cstyle, r);
        if (kind == Kind::Edit && c.text) w.text = c.text;
        w.default_button = c.kind == Ctl::DefPushButton;
        w.auto_check = c.kind == Ctl::AutoCheckBox || c.kind == Ctl::AutoRadioButton;
        w.text_centered = c.kind == Ctl::StaticCenter;
        w.text_right = c.kind == Ctl::StaticRight;
    }
    return hdlg;
}

void set_text(Window &w, const std::string &text) {
    w.text = text;
    if (w.kind == Kind::Combo) w.selection = find_item(w.items, text);
    changed(w);
    if (w.kind == Kind::Edit && !(w.style & ES_MULTILINE)) notify_parent(w, EN_CHANGE);
}

void click(Window &w) {
    HWND self = w.handle;
    if (w.kind == Kind::CheckBox && w.auto_check) {
        w.check = w.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        changed(w);
    } else if (w.kind == Kind::Radio && w.auto_check) {
        if (Window *p = find(w.parent)) {
            // The group: from the last sibling with WS_GROUP up to w, and on to the next one.
            auto &sib = p->children;
            size_t at = std::find(sib.begin(), sib.end(), self) - sib.begin();
            size_t first = at;
            while (first > 0) {
                Window *s = find(sib[first]);
                if (s && (s->style & WS_GROUP)) break;
                --first;
            }
            for (size_t i = first; i < sib.size(); ++i) {
                Window *s = find(sib[i]);
                if (!s) continue;
                if (i > first && (s->style & WS_GROUP)) break;
                if (s->kind == Kind::Radio && s->auto_check) {
                    int want = s->handle == self ? BST_CHECKED : BST_UNCHECKED;
                    if (s->check != want) {
                        s->check = want;
                        changed(*s);
                    }
                }
            }
        }
    }
    if (Window *again = find(self)) notify_parent(*again, BN_CLICKED);
}

void choose(Window &w, int index) {
    SendMessageA(w.handle, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    if (Window *again = find(w.handle)) notify_parent(*again, CBN_SELCHANGE);
}

void changed(Window &w) { backend().changed(w); }

LRESULT default_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window *w = find(hwnd);
    if (!w) return 0;
    if (w->class_proc) {
        LRESULT r = 0;
        auto proc = w->class_proc;
        if (proc(*w, message, wParam, lParam, r)) return r;
        w = find(hwnd);
        if (!w) return r;
    }
    switch (message) {
    case WM_SETTEXT: set_text(*w, lParam ? reinterpret_cast<const char *>(lParam) : ""); return TRUE;
    case WM_GETTEXT: {
        if (!lParam || wParam == 0) return 0;
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
        memcpy(reinterpret_cast<char *>(lParam), w->text.data(), n);
        reinterpret_cast<char *>(lParam)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT: w->font = reinterpret_cast<HFONT>(wParam); if (lParam) changed(*w); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_SETICON: {
        int which = wParam == ICON_BIG ? 1 : 0;
        HICON old = w->icons[which];
        w->icons[which] = reinterpret_cast<HICON>(lParam);
        changed(*w);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_PAINT: w->invalid = false; return 0;
    case WM_ERASEBKGND: return 1;
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE:
        if (w->kind == Kind::Dialog)
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else
            DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case BM_GETCHECK: return w->check;
    case BM_SETCHECK:
        if (w->check != static_cast<int>(wParam)) {
            w->check = static_cast<int>(wParam);
            changed(*w);
        }
        return 0;
    case BM_CLICK: click(*w); return 0;
    case AFXM_CLICK:
        if (w->enabled && IsWindowVisible(hwnd)) click(*w);
        return 0;
    case AFXM_TYPED:
        if (w->enabled && w->text != w->typed) set_text(*w, w->typed);
        return 0;
    case AFXM_CHOOSE:
        if (w->enabled) choose(*w, static_cast<int>(wParam));
        return 0;
    case AFXM_FOLDER: {
        std::string path = w->typed;
        SendMessageA(w->parent, BFFM_SETSELECTIONA_VALUE, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
        return 0;
    }
    }
    if (w->kind == Kind::Combo && message >= CB_ADDSTRING && message <= CB_SETCURSEL) return combo_proc(*w, message, wParam, lParam);
    if (w->kind == Kind::Progress && ((message >= PBM_SETRANGE && message <= PBM_SETBARCOLOR) || message == PBM_SETBKCOLOR))
        return progress_proc(*w, message, wParam, lParam);
    return 0;
}

// Menus.

Menu *find_menu(HMENU menu) {
    auto it = menus().find(reinterpret_cast<uintptr_t>(menu));
    return it == menus().end() ? nullptr : it->second.get();
}

HMENU create_menu() {
    auto m = std::make_unique<Menu>();
    m->handle = reinterpret_cast<HMENU>(next_handle);
    next_handle += 4;
    HMENU h = m->handle;
    menus()[reinterpret_cast<uintptr_t>(h)] = std::move(m);
    return h;
}

namespace {

void fill_menu(HMENU into, const std::vector<MenuItem> &items) {
    for (const MenuItem &item : items) {
        MenuNode node;
        if (item.separator) {
            node.separator = true;
        } else if (!item.popup.empty()) {
            node.text = item.text ? item.text : "";
            node.popup = create_menu();
            fill_menu(node.popup, item.popup);
        } else {
            node.text = item.text ? item.text : "";
            node.id = item.id;
        }
        find_menu(into)->items.push_back(node);
    }
}

} // namespace

HMENU load_menu(UINT id) {
    const MenuTemplate *tpl = FindMenu(id);
    if (!tpl) return nullptr;
    HMENU m = create_menu();
    fill_menu(m, tpl->items);
    return m;
}

void destroy_menu(HMENU menu) {
    Menu *m = find_menu(menu);
    if (!m) return;
    std::vector<HMENU> popups;
    for (auto &n : m->items)
        if (n.popup) popups.push_back(n.popup);
    menus().erase(reinterpret_cast<uintptr_t>(menu));
    for (HMENU p : popups) destroy_menu(p);
}

HMENU default_system_menu() {
    HMENU m = create_menu();
    bool korean = UserLanguage() == LANG_KOREAN;
    MenuNode move;
    move.id = SC_MOVE;
    move.text = korean ? "이동(&M)" : "&Move";
    MenuNode sep;
    sep.separator = true;
    MenuNode close;
    close.id = SC_CLOSE;
    close.text = korean ? "닫기(&C)" : "&Close";
    find_menu(m)->items = {move, sep, close};
    return m;
}

MenuNode *find_menu_item(HMENU menu, UINT id) {
    Menu *m = find_menu(menu);
    if (!m) return nullptr;
    for (auto &n : m->items) {
        if (n.separator) continue;
        if (n.popup) {
            if (MenuNode *found = find_menu_item(n.popup, id)) return found;
        } else if (n.id == id) {
            return &n;
        }
    }
    return nullptr;
}

namespace {

bool menu_contains(HMENU root, HMENU menu) {
    if (root == menu) return true;
    Menu *m = find_menu(root);
    if (!m) return false;
    for (auto &n : m->items)
        if (n.popup && menu_contains(n.popup, menu)) return true;
    return false;
}

} // namespace

void menu_changed(HMENU menu) {
    for (auto &[h, w] : windows())
        if (!w->parent && (menu_contains(w->menu, menu) || menu_contains(w->system_menu, menu))) backend().menu_changed(*w);
}

// The modal loop.

std::vector<HWND> &modal_stack() {
    static std::vector<HWND> s;
    return s;
}

namespace {

enum class Pumped { Dispatched, Quit, None };

// Takes one queued message and dispatches it. WM_QUIT is posted again, so that the loop
// outside this one sees it too.
Pumped pump_one() {
    MSG msg;
    if (!peek(msg, nullptr, 0, 0, true)) return Pumped::None;
    if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return Pumped::Quit;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return Pumped::Dispatched;
}

} // namespace

void run_modal(HWND hwnd) {
    Window *w = find(hwnd);
    if (!w) return;
    w->modal = true;
    modal_stack().push_back(hwnd);
    while ((w = find(hwnd)) && !w->ended) {
        Pumped p = pump_one();
        if (p == Pumped::Quit) break;
        if (p == Pumped::None) idle();
    }
    auto &stack = modal_stack();
    stack.erase(std::remove(stack.begin(), stack.end(), hwnd), stack.end());
}

void run_until(const std::function<bool()> &done) {
    while (!done()) {
        Pumped p = pump_one();
        if (p == Pumped::Quit) return;
        if (p == Pumped::Dispatched) continue;
        if (done()) return;
        backend().wait(next_timer_ms());
    }
}

void idle() {
    if (script::pending()) {
        script::step();
        return;
    }
    int due = next_timer_ms();
    if (backend().windowed() || due >= 0) {
        backend().wait(due);
        return;
    }
    // Headless, and nothing can ever happen: the innermost dialog ends as cancelled.
    auto &stack = modal_stack();
    if (stack.empty()) {
        PostQuitMessage(0);
        return;
    }
    HWND active = stack.back();
    Window *w = find(active);
    if (!w) return;
    char line[160];
    snprintf(line, sizeof line, "no more user actions: dialog %u \"%s\" is cancelled", w->template_id, w->text.c_str());
    note(line);
    SendMessageA(active, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if ((w = find(active)) && !w->ended) {
        w->ended = true;
        w->result = IDCANCEL;
    }
}

// Queue and timers.

void post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = tick();
    queue().push_back(m);
}

namespace {

bool is_within(HWND hwnd, HWND filter) {
    if (!filter) return true;
    for (Window *w = find(hwnd); w; w = find(w->parent))
        if (w->handle == filter) return true;
    return false;
}

bool in_range(UINT message, UINT min, UINT max) { return (min == 0 && max == 0) || (message >= min && message <= max); }

} // namespace

bool peek(MSG &msg, HWND filter, UINT min, UINT max, bool remove) {
    auto &q = queue();
    if (q.empty()) backend().wait(0);
    for (auto it = q.begin(); it != q.end(); ++it) {
        if ((it->hwnd && !is_within(it->hwnd, filter)) || !in_range(it->message, min, max)) continue;
        msg = *it;
        if (remove) q.erase(it);
        return true;
    }
    if (in_range(WM_PAINT, min, max)) {
        for (auto &[h, w] : windows()) {
            if (!w->invalid) continue;
            if (!w->cwnd || !w->cwnd->HandlesMessage(WM_PAINT)) {
                w->invalid = false;
                continue;
            }
            if (!is_within(w->handle, filter)) continue;
            msg = MSG{};
            msg.hwnd = w->handle;
            msg.message = WM_PAINT;
            msg.time = tick();
            if (remove) w->invalid = false;
            return true;
        }
    }
    if (in_range(WM_TIMER, min, max)) {
        auto now = Clock::now();
        Timer *best = nullptr;
        for (auto &t : timers())
            if (t.due <= now && is_within(t.hwnd, filter) && (!best || t.due < best->due)) best = &t;
        if (best) {
            msg = MSG{};
            msg.hwnd = best->hwnd;
            msg.message = WM_TIMER;
            msg.wParam = best->id;
            msg.lParam = reinterpret_cast<LPARAM>(best->proc);
            msg.time = tick();
            if (remove) best->due = now + std::chrono::milliseconds(best->interval);
            return true;
        }
    }
    return false;
}

int next_timer_ms() {
    if (timers().empty()) return -1;
    auto now = Clock::now();
    auto first = timers().front().due;
    for (auto &t : timers()) first = std::min(first, t.due);
    if (first <= now) return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count()) + 1;
}

bool have_timers() { return !timers().empty(); }

void kill_timers(HWND hwnd) {
    auto &t = timers();
    t.erase(std::remove_if(t.begin(), t.end(), [hwnd](const Timer &x) { return x.hwnd == hwnd; }), t.end());
}

void fatal(const std::string &message) {
    fflush(stdout);
    fprintf(stderr, "%s\n", message.c_str());
    fflush(stderr);
    _exit(2);
}

void note(const std::string &message) {
    fprintf(stderr, "headless: %s\n", message.c_str());
    fflush(stderr);
}

} // namespace afx::core

using namespace afx::core;

extern "C" {

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == HWND_BROADCAST) {
        for (HWND h : top_level_windows())
            if (find(h)) SendMessageA(h, Msg, wParam, lParam);
        return 0;
    }
    Window *w = find(hWnd);
    if (!w) return 0;
    if (w->cwnd) return w->cwnd->WindowProc(Msg, wParam, lParam);
    return default_proc(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd == HWND_BROADCAST) {
        for (HWND h : top_level_windows()) post(h, Msg, wParam, lParam);
        return TRUE;
    }
    if (hWnd && !find(hWnd)) return FALSE;
    post(hWnd, Msg, wParam, lParam);
    return TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    return peek(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) return FALSE;
    while (!peek(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) idle();
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG *) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG *lpMsg) {
    if (!lpMsg) return 0;
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
        return 0;
    }
    if (!lpMsg->hwnd) return 0;
    return SendMessageA(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

void WINAPI PostQuitMessage(int nExitCode) { post(nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0); }

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (hWnd && !find(hWnd)) return 0;
    static UINT_PTR next_thread_timer = 0x7000;
    if (!hWnd) nIDEvent = ++next_thread_timer;
    uElapse = std::max<UINT>(uElapse, 1);
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(uElapse);
    for (auto &t : timers())
        if (t.hwnd == hWnd && t.id == nIDEvent) {
            t.interval = uElapse;
            t.due = due;
            t.proc = lpTimerFunc;
            return nIDEvent ? nIDEvent : 1;
        }
    timers().push_back({hWnd, nIDEvent, uElapse, due, lpTimerFunc});
    return nIDEvent ? nIDEvent : 1;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    auto &t = timers();
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer &x) { return x.hwnd == hWnd && x.id == uIDEvent; });
    if (it == t.end()) return FALSE;
    t.erase(it);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) { return find(hWnd) ? TRUE : FALSE; }

BOOL WINAPI DestroyWindow(HWND hWnd) {
    if (!find(hWnd)) return FALSE;
    destroy(hWnd);
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE, LPVOID) {
    if (!lpClassName) return nullptr;
    Kind kind;
    std::string cls = lpClassName;
    for (char &c : cls) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (cls == "EDIT")
        kind = Kind::Edit;
    else if (cls == "STATIC")
        kind = Kind::Static;
    else if (cls == "COMBOBOX")
        kind = Kind::Combo;
    else if (cls == "MSCTLS_PROGRESS32")
        kind = Kind::Progress;
    else if (cls == "BUTTON") {
        DWORD type = dwStyle & 0xF;
        kind = (type == 2 || type == 3) ? Kind::CheckBox : (type == 4 || type == 9) ? Kind::Radio : type == 7 ? Kind::GroupBox : Kind::Button;
    } else
        return nullptr;
    if (hWndParent && !find(hWndParent)) return nullptr;
    RECT r{X, Y, X + nWidth, Y + nHeight};
    Window &w = create(kind, hWndParent, static_cast<int>(reinterpret_cast<uintptr_t>(hMenu)), lpWindowName ? lpWindowName : "",
                       dwStyle, r);
    w.exstyle = dwExStyle;
    DWORD type = dwStyle & 0xF;
    w.auto_check = kind == Kind::CheckBox ? type == 3 : kind == Kind::Radio ? type == 9 : false;
    w.default_button = kind == Kind::Button && type == 1;
    HWND h = w.handle;
    SendMessageA(h, WM_CREATE, 0, 0);
    if (Window *again = find(h)) changed(*again);
    return h;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    Window *w = find(hWnd);
    if (!w) return FALSE;
    BOOL was_disabled = !w->enabled;
    if (w->enabled != (bEnable != FALSE)) {
        w->enabled = bEnable != FALSE;
        changed(*w);
        SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    }
    return was_disabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    Window *w = find(hWnd);
    return w && w->enabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    for (Window *w = find(hWnd); w; w = find(w->parent))
        if (!w->visible) return FALSE;
    return find(hWnd) ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hWnd) {
    Window *w = find(hWnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    Window *w = find(hWnd);
    if (!w) return FALSE;
    BOOL was = w->visible ? TRUE : FALSE;
    bool show = nCmdShow != SW_HIDE;
    if (nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED)
        w->style |= WS_MINIMIZE;
    else if (show)
        w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    if (show) w->style |= WS_VISIBLE; else w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    w->visible = show;
    if (!w->parent)
        afx::backend().show(*w, show);
    else
        changed(*w);
    return was;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    if (!find(hWnd)) return FALSE;
    SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : ""));
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    if (!find(hWnd) || !lpString || nMaxCount <= 0) return 0;
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthA(HWND hWnd) {
    if (!find(hWnd)) return 0;
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    Window *w = child_by_id(hDlg, nIDDlgItem);
    return w ? w->handle : nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
    Window *w = find(hWnd);
    return w && w->parent ? w->id : 0;
}

HWND WINAPI GetParent(HWND hWnd) {
    Window *w = find(hWnd);
    return w ? w->parent : nullptr;
}

HWND WINAPI SetFocus(HWND hWnd) {
    HWND old = focus_window;
    if (!hWnd || find(hWnd)) focus_window = hWnd;
    return old;
}

HWND WINAPI GetFocus(void) { return find(focus_window) ? focus_window : nullptr; }

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
    Window *w = find(hWnd);
    if (!w) return 0;
    if (nIndex == GWL_STYLE) return static_cast<LONG>(w->style);
    if (nIndex == GWL_EXSTYLE) return static_cast<LONG>(w->exstyle);
    return 0;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    Window *w = find(hWnd);
    if (!w || !lpRect) return FALSE;
    *lpRect = w->rect;
    if (w->parent) {
        POINT p{0, 0};
        ClientToScreen(w->parent, &p);
        lpRect->left += p.x, lpRect->right += p.x, lpRect->top += p.y, lpRect->bottom += p.y;
    }
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    Window *w = find(hWnd);
    if (!w || !lpRect) return FALSE;
    *lpRect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    if (!find(hWnd) || !lpPoint) return FALSE;
    for (Window *w = find(hWnd); w; w = find(w->parent)) lpPoint->x += w->rect.left, lpPoint->y += w->rect.top;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    if (!find(hWnd) || !lpPoint) return FALSE;
    for (Window *w = find(hWnd); w; w = find(w->parent)) lpPoint->x -= w->rect.left, lpPoint->y -= w->rect.top;
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    Window *w = find(hWnd);
    if (!w) return FALSE;
    w->rect = RECT{X, Y, X + nWidth, Y + nHeight};
    if (bRepaint) w->invalid = true;
    changed(*w);
    SendMessageA(hWnd, WM_SIZE, 0, MAKELPARAM(nWidth, nHeight));
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT *, BOOL) {
    Window *w = find(hWnd);
    if (!w) return FALSE;
    w->invalid = true;
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    Window *w = find(hWnd);
    if (!w) return FALSE;
    if (w->invalid && w->cwnd && w->cwnd->HandlesMessage(WM_PAINT)) SendMessageA(hWnd, WM_PAINT, 0, 0);
    if ((w = find(hWnd))) w->invalid = false;
    return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hWnd, const RECT *, HRGN, UINT flags) {
    Window *w = find(hWnd);
    if (!w) return FALSE;
    if (flags & RDW_INVALIDATE) w->invalid = true;
    if (flags & RDW_UPDATENOW) UpdateWindow(hWnd);
    return TRUE;
}

BOOL WINAPI EndDialog(HWND hDlg, intptr_t nResult) {
    Window *w = find(hDlg);
    if (!w) return FALSE;
    w->ended = true;
    w->result = nResult;
    return TRUE;
}

DWORD WINAPI GetSysColor(int nIndex) {
    switch (nIndex) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    }
    return RGB(0, 0, 0);
}

int WINAPI GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    }
    return 0;
}

int WINAPI LoadStringA(HINSTANCE, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    const char *text = afx::FindString(uID);
    if (!lpBuffer || cchBufferMax <= 0) return 0;
    if (!text) {
        lpBuffer[0] = '\0';
        return 0;
    }
    size_t n = std::min(strlen(text), static_cast<size_t>(cchBufferMax) - 1);
    memcpy(lpBuffer, text, n);
    lpBuffer[n] = '\0';
    return static_cast<int>(n);
}

} // extern "C"
