// The layer's own model of windows, the message queue and timers, shared by the classes and
// the two back ends. Not for programs: they use the classes and the Windows calls.
#pragma once

#include "afx/resource.h"
#include "afx/winuser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CWnd;
struct _ITEMIDLIST;

namespace afx::core {

// What the user did in a window back end's widget, posted to the control like any input, so
// that handlers run from the message loop and never inside the back end's own callbacks.
enum : UINT {
    AFXM_CLICK = 0x7FF0,  // a click on the button
    AFXM_TYPED = 0x7FF1,  // the user's text (Window::typed) for the edit box
    AFXM_CHOOSE = 0x7FF2, // the combo box entry wParam
    AFXM_FOLDER = 0x7FF3, // the folder Window::typed (a Windows path) in the folder tree
};

enum class Kind { Dialog, Button, CheckBox, Radio, GroupBox, Static, Picture, Edit, Combo, Progress, FolderTree };

const char *kind_name(Kind kind);

// Pixels as COLORREF values, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<COLORREF> px;
    void resize(int w, int h, COLORREF fill);
};

struct MenuNode {
    UINT id = 0;
    std::string text;
    bool separator = false;
    bool enabled = true;
    HMENU popup = nullptr; // a popup's own menu
};

struct Menu {
    HMENU handle = nullptr;
    std::vector<MenuNode> items;
};

struct Window {
    HWND handle = nullptr;
    Kind kind = Kind::Static;
    int id = -1;
    std::string text;
    DWORD style = 0;
    DWORD exstyle = 0;
    RECT rect{}; // pixels: a child's place in its parent's client area, a dialog's on the screen
    HWND parent = nullptr;
    HWND owner = nullptr; // a dialog's owner window
    std::vector<HWND> children;
    bool enabled = true;
    bool visible = true;
    bool default_button = false;
    bool auto_check = false; // check boxes and radio buttons that set themselves when clicked
    bool text_centered = false, text_right = false;
    int check = BST_UNCHECKED;
    std::vector<std::string> items; // combo box
    int selection = CB_ERR;
    int lower = 0, upper = 100, pos = 0, step = 10; // progress bar
    COLORREF bar_colour = CLR_DEFAULT, bk_colour = CLR_DEFAULT;
    CWnd *cwnd = nullptr;          // the attached object
    std::unique_ptr<CWnd> temp;    // the temporary object of FromHandle
    std::string font_face;         // the dialog font
    int font_points = 9;
    HFONT font = nullptr;
    HMENU menu = nullptr;
    HMENU system_menu = nullptr;
    HICON icons[2] = {nullptr, nullptr};
    int base_x = 6, base_y = 12; // dialog base units (pixels per 4 horizontal, 8 vertical units)
    UINT template_id = 0;
    bool modal = false, ended = false;
    intptr_t result = 0;
    bool invalid = true;
    Pixels surface;              // what the window's paint context drew
    std::string folder;          // folder tree: the selected folder (Windows path)
    std::string typed;           // text of the last AFXM_TYPED or AFXM_FOLDER
    // A window's own class procedure before the default one (the folder browser's window).
    std::function<bool(Window &, UINT, WPARAM, LPARAM, LRESULT &)> class_proc;
    void *backend = nullptr;     // the back end's widget
};

Window *find(HWND hwnd);
// A new window record; children are placed in the parent's list.
Window &create(Kind kind, HWND parent, int id, const std::string &text, DWORD style, const RECT &rect);
// Destroys the window and its children (WM_DESTROY to each, the attached objects detached).
void destroy(HWND hwnd);
// The temporary object of FromHandle for a window of this kind: of the kind's class, so that
// a cast of GetDlgItem's result to CButton* or CComboBox* names an object of that class.
std::unique_ptr<CWnd> make_temporary(Kind kind);
// The top-level window that holds hwnd.
Window *top_of(HWND hwnd);
Window *child_by_id(HWND parent, int id);
std::vector<HWND> top_level_windows();

// Dialog windows from a template: controls placed in dialog units.
HWND create_dialog(const DialogTemplate &tpl, HWND owner);
RECT dialog_units_to_pixels(const Window &dlg, int x, int y, int cx, int cy);

// The default processing of a message (what Windows' own window classes do).
LRESULT default_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Sets the text as WM_SETTEXT does by default; an edit's change notifies its parent.
void set_text(Window &w, const std::string &text);
// What a click on a button does: a check box toggles or a radio button checks itself when
// automatic, then the parent gets BN_CLICKED.
void click(Window &w);
// Selects a combo item as the user does: the parent gets CBN_SELCHANGE.
void choose(Window &w, int index);
// Tells the back end that the window's state changed.
void changed(Window &w);

// Menus.
Menu *find_menu(HMENU menu);
HMENU create_menu();
HMENU load_menu(UINT id);
void destroy_menu(HMENU menu);
HMENU default_system_menu();
// The menu item with this command id anywhere under the menu; null when none.
MenuNode *find_menu_item(HMENU menu, UINT id);
void menu_changed(HMENU menu);

// The modal windows, innermost last.
std::vector<HWND> &modal_stack();
// Runs the modal loop of the window until it ends (EndDialog) or is destroyed.
void run_modal(HWND hwnd);
// Runs the loop until done() is true; for the back ends' own modal boxes.
void run_until(const std::function<bool()> &done);
// One step of waiting when no message is waiting: the script's next action, a wait for the
// next timer or for the user. Ends the innermost modal window when nothing can happen any more
// (headless, no script action and no timer left).
void idle();

// Message queue and timers.
void post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool peek(MSG &msg, HWND filter, UINT min, UINT max, bool remove);
// Milliseconds until the next timer is due (0: due now), -1 when there is no timer.
int next_timer_ms();
bool have_timers();
void kill_timers(HWND hwnd);

// Item lists of the folder browser.
_ITEMIDLIST *make_item_list(const std::string &path);

// A message on standard error, then exit status 2: a fault of the program or the script.
[[noreturn]] void fatal(const std::string &message);
// A note on standard error ("headless: ...").
void note(const std::string &message);

} // namespace afx::core
