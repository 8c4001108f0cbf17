// The window back end: FLTK 1.3 under X11. Every window of the layer's model becomes an FLTK
// widget; the model stays the truth, and widgets follow its changes. What the user does in a
// widget is posted to the control as a message (core.h), so that handlers, which may open
// further dialogs, run from the message loop and never inside an FLTK callback.
#include "afx/backend.h"
#include "afx/gdi_internal.h"
#include "afx/resource.h"
#include "afx/script.h"
#include "afx/shlobj.h"
#include "afx/wnd.h"
#include "process/terminate.h"
#include "ui/messagebox.h"
#include "win/path.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <csignal>
#include <deque>
#include <dirent.h>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace afx {

namespace {

using core::Kind;
using core::Window;

HWND handle_of(Fl_Widget *w) { return reinterpret_cast<HWND>(w->user_data()); }

bool korean() { return UserLanguage() == LANG_KOREAN; }

// FLTK draws "@..." as symbols; Windows' "&" mnemonics mean the same in both.
std::string label_text(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '@') out += '@';
        out += c;
    }
    return out;
}

// Faces are set explicitly: FLTK does no per-character fallback, so each text is drawn in a
// face that has all its characters: the dialog's face when it has them, the Korean face for
// Hangul (굴림 is NanumGothic), otherwise the face fontconfig finds for the text.
Fl_Font font_of_family(const std::string &family) {
    static std::map<std::string, Fl_Font> fonts;
    static std::list<std::string> names; // FLTK keeps the name's pointer
    static int next = FL_FREE_FONT;
    auto it = fonts.find(family);
    if (it != fonts.end()) return it->second;
    names.push_back(family);
    Fl::set_font(static_cast<Fl_Font>(next), names.back().c_str());
    fonts[family] = static_cast<Fl_Font>(next);
    return static_cast<Fl_Font>(next++);
}

Fl_Font font_for(const std::string &face) { return font_of_family(gdi::family_for(face)); }

Fl_Font font_for_text(const std::string &face, const std::string &text) {
    return font_of_family(gdi::family_for_text(face, text));
}

// A picture resource as an FLTK image, made once.
Fl_RGB_Image *rgb_image(const Picture &pic) {
    static std::map<const Picture *, std::unique_ptr<Fl_RGB_Image>> images;
    auto &slot = images[&pic];
    if (!slot) slot = std::make_unique<Fl_RGB_Image>(pic.rgba.data(), pic.width, pic.height, 4);
    return slot.get();
}

// The texts of a menu and its popups, one after the other (for the face that draws them all).
std::string menu_texts(HMENU menu) {
    std::string all;
    if (core::Menu *m = core::find_menu(menu))
        for (const core::MenuNode &n : m->items) all += n.text + (n.popup ? menu_texts(n.popup) : "");
    return all;
}

int pixel_size(int points) { return std::max(6, (points * 96 + 36) / 72); }

// A window that paints itself: shows the pixels of the window's paint context.
class SurfaceWidget : public Fl_Widget {
  public:
    SurfaceWidget(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
    void draw() override {
        Window *win = core::find(handle_of(this));
        if (!win || win->surface.px.empty()) {
            fl_rectf(x(), y(), w(), h(), FL_BACKGROUND_COLOR);
            if (win) win->invalid = true;
            return;
        }
        const core::Pixels &p = win->surface;
        rgb_.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
        for (size_t i = 0; i < p.px.size(); ++i) {
            rgb_[i * 3] = GetRValue(p.px[i]);
            rgb_[i * 3 + 1] = GetGValue(p.px[i]);
            rgb_[i * 3 + 2] = GetBValue(p.px[i]);
        }
        fl_push_clip(x(), y(), w(), h());
        fl_draw_image(rgb_.data(), x(), y(), p.width, p.height, 3);
        fl_pop_clip();
    }

  private:
    std::vector<unsigned char> rgb_;
};

// The folder browser's tree: the folders of one folder, ".." to go up, a double click to go in.
class FolderList : public Fl_Hold_Browser {
  public:
    FolderList(int x, int y, int w, int h) : Fl_Hold_Browser(x, y, w, h) {}
    std::string dir = "/", face;
    void load(const std::string &native) {
        dir = native.empty() ? "/" : native;
        clear();
        if (dir != "/") add("..");
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == ".." || n[0] == '.') continue;
                struct stat st;
                if (stat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        // Each line in a face that has its characters ("@F" sets a line's font, "@." ends
        // the format).
        for (auto &n : names)
            add(("@F" + std::to_string(font_for_text(face, n)) + "@." + n + "/").c_str());
    }
    std::string child(int line) const {
        const char *t = text(line);
        if (!t) return dir;
        std::string n = t;
        size_t end = n.find("@.");
        if (n.rfind("@F", 0) == 0 && end != std::string::npos) n = n.substr(end + 2);
        if (n == "..") {
            size_t slash = dir.find_last_of('/');
            return slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
        }
        std::string out = n;
        if (!out.empty() && out.back() == '/') out.pop_back();
        return dir == "/" ? "/" + out : dir + "/" + out;
    }
};

struct MenuCommand {
    HWND hwnd;
    UINT message;
    UINT id;
};

class TopWindow : public Fl_Double_Window {
  public:
    TopWindow(int x, int y, int w, int h, const char *l) : Fl_Double_Window(x, y, w, h, l) {}
    HWND hwnd = nullptr;
    int menu_height = 0;
    Fl_Menu_Bar *menubar = nullptr;
    Fl_Menu_Button *system = nullptr;
    std::list<MenuCommand> commands;
    std::string title;
    const Picture *icon_shown = nullptr;
};

void on_menu(Fl_Widget *, void *data) {
    auto *c = static_cast<MenuCommand *>(data);
    PostMessageA(c->hwnd, c->message, c->id, 0);
}

void fill_menu(TopWindow *top, Fl_Menu_ *into, HMENU menu, const std::string &prefix, UINT message) {
    core::Menu *m = core::find_menu(menu);
    if (!m) return;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const core::MenuNode &n = m->items[i];
        if (n.separator) {
            int last = into->size() - 2;
            if (last >= 0) into->mode(last, into->mode(last) | FL_MENU_DIVIDER);
            continue;
        }
        std::string text;
        for (char c : n.text) {
            if (c == '/' || c == '\\' || c == '_') text += '\\';
            text += c;
        }
        std::string path = prefix + text;
        if (n.popup) {
            fill_menu(top, into, n.popup, path + "/", message);
            continue;
        }
        top->commands.push_back({top->hwnd, message, n.id});
        into->add(path.c_str(), 0, on_menu, &top->commands.back(), n.enabled ? 0 : FL_MENU_INACTIVE);
    }
}

void on_window(Fl_Widget *w, void *) {
    HWND h = handle_of(w);
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    else
        PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void on_button(Fl_Widget *w, void *) {
    HWND h = handle_of(w);
    if (Window *win = core::find(h)) {
        // The model decides the check state.
        if (win->kind == Kind::CheckBox || win->kind == Kind::Radio) static_cast<Fl_Button *>(w)->value(win->check == BST_CHECKED);
    }
    PostMessageA(h, core::AFXM_CLICK, 0, 0);
}

void on_input(Fl_Widget *w, void *) {
    HWND h = handle_of(w);
    if (Window *win = core::find(h)) {
        auto *in = static_cast<Fl_Input_ *>(w);
        win->typed = in->value();
        Fl_Font face = font_for_text(win->font_face, win->typed);
        if (face != in->textfont()) {
            in->textfont(face);
            in->redraw();
        }
        PostMessageA(h, core::AFXM_TYPED, 0, 0);
    }
}

void on_choice(Fl_Widget *w, void *) {
    HWND h = handle_of(w);
    PostMessageA(h, core::AFXM_CHOOSE, static_cast<WPARAM>(static_cast<Fl_Choice *>(w)->value()), 0);
}

void on_folder(Fl_Widget *w, void *) {
    auto *list = static_cast<FolderList *>(w);
    HWND h = handle_of(w);
    int line = list->value();
    if (line <= 0) return;
    std::string native = list->child(line);
    Window *win = core::find(h);
    if (!win) return;
    if (Fl::event_clicks() > 0) list->load(native);
    win->typed = tessary::windows_path(native);
    PostMessageA(h, core::AFXM_FOLDER, 0, 0);
}

bool owner_drawn(const Window &w) { return w.cwnd && w.cwnd->HandlesMessage(WM_PAINT); }

class FltkBackend : public Backend {
  public:
    explicit FltkBackend(void *display) {
        if (display)
            fl_open_display(static_cast<Display *>(display));
        else
            fl_open_display();
        // The display gone (the session ended, the server stopped): the program ends as on
        // SIGHUP, its cleanups first, instead of in Xlib's own handler, which exits at once.
        XSetIOErrorHandler([](Display *) -> int {
            tessary::end_as_if_signalled(SIGHUP);
            return 0;
        });
        Fl::scheme("gtk+");
        Fl::visual(FL_DOUBLE | FL_RGB);
        // FLTK's own windows (the file chooser) draw in its default face; file names may be
        // Korean, so that face is one with Hangul.
        Fl::set_font(FL_HELVETICA, "NanumGothic");
        if (korean()) {
            Fl_File_Chooser::show_label = "파일 형식:";
            Fl_File_Chooser::filename_label = "파일 이름:";
            Fl_File_Chooser::favorites_label = "즐겨찾기";
            Fl_File_Chooser::new_directory_label = "새 폴더 이름:";
            Fl_File_Chooser::preview_label = "미리 보기";
            Fl_File_Chooser::hidden_label = "숨김 파일 표시";
            fl_ok = "확인";
            fl_cancel = "취소";
            fl_yes = "예";
            fl_no = "아니요";
        }
    }

    bool windowed() const override { return true; }

    void base_units(const std::string &face, int points, int &x, int &y) override {
        fl_font(font_for(face), pixel_size(points));
        const char *letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        int width = static_cast<int>(fl_width(letters) + 0.5);
        x = std::max(1, (width / 26 + 1) / 2);
        y = std::max(1, fl_height());
    }

    void show(Window &w, bool visible) override {
        if (!visible) {
            if (auto *top = static_cast<TopWindow *>(w.backend)) top->hide();
            return;
        }
        TopWindow *top = w.backend ? static_cast<TopWindow *>(w.backend) : build(w);
        top->show();
    }

    void changed(Window &w) override {
        Window *topw = core::top_of(w.handle);
        if (!topw || !topw->backend) return;
        auto *top = static_cast<TopWindow *>(topw->backend);
        if (&w == topw) {
            if (top->title != w.text) {
                top->title = w.text;
                top->copy_label(w.text.c_str());
            }
            set_icon(*top, w);
            return;
        }
        Fl_Widget *widget = static_cast<Fl_Widget *>(w.backend);
        bool want_surface = owner_drawn(w);
        if (widget && want_surface != (dynamic_cast<SurfaceWidget *>(widget) != nullptr)) {
            top->remove(widget);
            Fl::delete_widget(widget);
            w.backend = widget = nullptr;
        }
        if (!widget) {
            top->begin();
            widget = make_widget(*top, w);
            top->end();
            if (top->system) { // the system menu's catcher stays on top
                top->remove(top->system);
                top->add(top->system);
            }
        }
        update(*top, w, widget);
    }

    void menu_changed(Window &w) override {
        if (auto *top = static_cast<TopWindow *>(w.backend)) build_menus(*top, w);
    }

    void destroyed(Window &w) override {
        if (!w.backend) return;
        if (!w.parent) {
            auto *top = static_cast<TopWindow *>(w.backend);
            top->hide();
            Fl::delete_widget(top);
        } else if (Window *topw = core::top_of(w.handle); topw && topw->backend) {
            auto *widget = static_cast<Fl_Widget *>(w.backend);
            static_cast<TopWindow *>(topw->backend)->remove(widget);
            Fl::delete_widget(widget);
        }
        w.backend = nullptr;
    }

    void wait(int ms) override {
        if (ms == 0)
            Fl::check();
        else if (ms < 0)
            Fl::wait(1e20);
        else
            Fl::wait(ms / 1000.0);
    }

    int message_box(HWND owner, const char *text, const char *caption, UINT type) override {
        int answer = 0;
        if (tessary::take_message_box_answer(answer) || script::take_answer(answer)) return answer;
        return run_box(text ? text : "", caption ? caption : "Error", type, owner);
    }

    bool file_dialog(const FileRequest &request, std::string &chosen) override {
        bool cancel = false;
        std::string path;
        if (script::take_path("file", path, cancel)) {
            if (cancel) return false;
            std::string native;
            chosen = tessary::native_path(path.c_str(), native) == 0 ? native : path;
            return true;
        }
        return run_chooser(request, chosen);
    }

  private:
    // The window manager's icon of a window: its big icon (WM_SETICON), when it has a picture.
    static void set_icon(TopWindow &top, Window &w) {
        const void *icon = w.icons[1] ? w.icons[1] : w.icons[0];
        const Picture *pic = icon_picture(icon);
        if (pic && top.icon_shown != pic) {
            top.icon(rgb_image(*pic));
            top.icon_shown = pic;
        }
    }

    TopWindow *build(Window &w) {
        int menu_h = w.menu ? 25 : 0;
        int cw = w.rect.right - w.rect.left, ch = w.rect.bottom - w.rect.top;
        if (!core::find(w.owner)) { // centred on the real screen
            int left = std::max(0, (Fl::w() - cw) / 2), top = std::max(menu_h, (Fl::h() - ch - menu_h) / 2 + menu_h);
            w.rect = RECT{left, top, left + cw, top + ch};
        }
        auto *top = new TopWindow(w.rect.left, std::max(0, static_cast<int>(w.rect.top) - menu_h), cw, ch + menu_h, nullptr);
        top->hwnd = w.handle;
        top->menu_height = menu_h;
        top->title = w.text;
        top->copy_label(w.text.c_str());
        top->user_data(w.handle);
        top->callback(on_window);
        set_icon(*top, w);
        top->labelfont(font_for(w.font_face));
        w.backend = top;
        if (w.rect.top < menu_h) { // the client area lies below the menu bar
            w.rect.top += menu_h;
            w.rect.bottom += menu_h;
        }
        top->begin();
        if (w.menu) {
            top->menubar = new Fl_Menu_Bar(0, 0, cw, menu_h);
            top->menubar->textfont(font_for(w.font_face));
            top->menubar->textsize(pixel_size(w.font_points));
        }
        for (HWND c : w.children)
            if (Window *child = core::find(c)) update(*top, *child, make_widget(*top, *child));
        if (w.system_menu) {
            top->system = new Fl_Menu_Button(0, 0, cw, ch + menu_h);
            top->system->type(Fl_Menu_Button::POPUP3);
            top->system->textfont(font_for(w.font_face));
            top->system->textsize(pixel_size(w.font_points));
        }
        top->end();
        build_menus(*top, w);
        if (w.modal || core::modal_stack().size() > 1) top->set_modal();
        return top;
    }

    void build_menus(TopWindow &top, Window &w) {
        top.commands.clear();
        if (top.menubar) {
            top.menubar->clear();
            fill_menu(&top, top.menubar, w.menu, "", WM_COMMAND);
            top.menubar->textfont(font_for_text(w.font_face, menu_texts(w.menu)));
        }
        if (top.system) {
            top.system->clear();
            fill_menu(&top, top.system, w.system_menu, "", WM_SYSCOMMAND);
            top.system->textfont(font_for_text(w.font_face, menu_texts(w.system_menu)));
        }
    }

    Fl_Widget *make_widget(TopWindow &top, Window &c) {
        int x = c.rect.left, y = c.rect.top + top.menu_height, w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
        Fl_Widget *widget = nullptr;
        if (owner_drawn(c)) {
            widget = new SurfaceWidget(x, y, w, h);
        } else {
            switch (c.kind) {
            case Kind::Button:
                widget = c.default_button ? new Fl_Return_Button(x, y, w, h) : new Fl_Button(x, y, w, h);
                widget->callback(on_button);
                break;
            case Kind::CheckBox:
            case Kind::Radio: {
                Fl_Button *b = c.kind == Kind::CheckBox ? static_cast<Fl_Button *>(new Fl_Check_Button(x, y, w, h))
                                                        : static_cast<Fl_Button *>(new Fl_Round_Button(x, y, w, h));
                b->type(FL_TOGGLE_BUTTON);
                b->callback(on_button);
                widget = b;
                break;
            }
            case Kind::GroupBox: {
                auto *box = new Fl_Box(FL_ENGRAVED_FRAME, x, y + 4, w, std::max(0, h - 4), nullptr);
                box->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
                widget = box;
                break;
            }
            case Kind::Picture:
                if (const Picture *pic = PictureNamed(c.text)) {
                    auto *box = new Fl_Box(FL_NO_BOX, x, y, w, h, nullptr);
                    box->image(rgb_image(*pic));
                    box->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
                    widget = box;
                    break;
                }
                [[fallthrough]];
            case Kind::Static: {
                auto *box = new Fl_Box(c.kind == Kind::Picture ? FL_DOWN_BOX : FL_NO_BOX, x, y, w, h, nullptr);
                Fl_Align align = c.text_centered ? FL_ALIGN_CENTER : c.text_right ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT;
                // A static of one line's height keeps its text on that line, as the same
                // text in the narrower Windows face would fit.
                fl_font(font_for(c.font_face), pixel_size(c.font_points));
                bool one_line = h < 2 * fl_height();
                box->align(align | FL_ALIGN_INSIDE | FL_ALIGN_TOP | (one_line ? 0 : FL_ALIGN_WRAP));
                if (c.kind == Kind::Picture) box->color(fl_rgb_color(200, 200, 210));
                widget = box;
                break;
            }
            case Kind::Edit: {
                Fl_Input *in = (c.style & ES_MULTILINE)  ? new Fl_Multiline_Input(x, y, w, h)
                               : (c.style & ES_PASSWORD) ? new Fl_Secret_Input(x, y, w, h)
                                                         : new Fl_Input(x, y, w, h);
                in->when(FL_WHEN_CHANGED);
                in->callback(on_input);
                widget = in;
                break;
            }
            case Kind::Combo: {
                auto *ch = new Fl_Choice(x, y, w, std::min(h, 24));
                ch->callback(on_choice);
                widget = ch;
                break;
            }
            case Kind::Progress: {
                auto *p = new Fl_Progress(x, y, w, h);
                p->selection_color(fl_rgb_color(0, 120, 215));
                widget = p;
                break;
            }
            case Kind::FolderTree: {
                auto *list = new FolderList(x, y, w, h);
                list->face = c.font_face;
                list->callback(on_folder);
                widget = list;
                break;
            }
            case Kind::Dialog: widget = new Fl_Box(x, y, w, h); break;
            }
        }
        widget->user_data(c.handle);
        Fl_Font font = font_for(c.font_face);
        int size = pixel_size(c.font_points);
        widget->labelfont(font);
        widget->labelsize(size);
        if (auto *in = dynamic_cast<Fl_Input_ *>(widget)) {
            in->textfont(font);
            in->textsize(size);
        } else if (auto *menu = dynamic_cast<Fl_Menu_ *>(widget)) {
            menu->textfont(font);
            menu->textsize(size);
        } else if (auto *browser = dynamic_cast<Fl_Browser_ *>(widget)) {
            browser->textfont(font);
            browser->textsize(size);
        }
        c.backend = widget;
        return widget;
    }

    void update(TopWindow &, Window &c, Fl_Widget *widget) {
        if (c.visible)
            widget->show();
        else
            widget->hide();
        if (c.enabled)
            widget->activate();
        else
            widget->deactivate();
        if (auto *surface = dynamic_cast<SurfaceWidget *>(widget)) {
            surface->redraw();
            return;
        }
        switch (c.kind) {
        case Kind::Edit: {
            auto *in = static_cast<Fl_Input *>(widget);
            // A hidden edit (a log that grows with every refresh) takes its text when shown.
            if (c.visible && c.text != in->value()) {
                in->value(c.text.c_str());
                in->textfont(font_for_text(c.font_face, c.text));
            }
            in->readonly((c.style & ES_READONLY) ? 1 : 0);
            if (c.style & ES_READONLY) in->color(FL_BACKGROUND_COLOR);
            break;
        }
        case Kind::Combo: {
            auto *ch = static_cast<Fl_Choice *>(widget);
            bool same = ch->size() - 1 == static_cast<int>(c.items.size());
            for (size_t i = 0; same && i < c.items.size(); ++i) same = ch->text(static_cast<int>(i)) && c.items[i] == ch->text(static_cast<int>(i));
            if (!same) {
                ch->clear();
                std::string all;
                for (size_t i = 0; i < c.items.size(); ++i) {
                    ch->add("x");
                    ch->replace(static_cast<int>(i), c.items[i].c_str());
                    all += c.items[i];
                }
                ch->textfont(font_for_text(c.font_face, all));
            }
            if (c.selection >= 0)
                ch->value(c.selection);
            else
                ch->value(-1);
            ch->redraw();
            break;
        }
        case Kind::Progress: {
            auto *p = static_cast<Fl_Progress *>(widget);
            p->minimum(static_cast<float>(c.lower));
            p->maximum(static_cast<float>(c.upper));
            p->value(static_cast<float>(c.pos));
            break;
        }
        case Kind::FolderTree: {
            auto *list = static_cast<FolderList *>(widget);
            std::string native;
            if (!c.folder.empty() && tessary::native_path(c.folder.c_str(), native) == 0 && native != list->dir) list->load(native);
            if (list->size() == 0) list->load(list->dir);
            break;
        }
        case Kind::CheckBox:
        case Kind::Radio:
            static_cast<Fl_Button *>(widget)->value(c.check == BST_CHECKED);
            widget->copy_label(label_text(c.text).c_str());
            widget->labelfont(font_for_text(c.font_face, c.text));
            break;
        case Kind::Picture:
            if (PictureNamed(c.text)) break; // the picture is the whole of it
            [[fallthrough]];
        default:
            widget->copy_label(label_text(c.text).c_str());
            widget->labelfont(font_for_text(c.font_face, c.text));
            break;
        }
        widget->redraw();
    }

    // Centred over the owner's dialog, else over the innermost open dialog, else the screen.
    static void centre(Fl_Window &w, HWND owner) {
        Window *over = core::top_of(owner);
        if (!over && !core::modal_stack().empty()) over = core::find(core::modal_stack().back());
        int ox = 0, oy = 0, ow = Fl::w(), oh = Fl::h();
        if (over) ox = over->rect.left, oy = over->rect.top, ow = over->rect.right - over->rect.left, oh = over->rect.bottom - over->rect.top;
        w.position(std::max(0, ox + (ow - w.w()) / 2), std::max(0, oy + (oh - w.h()) / 2));
    }

    int run_box(const std::string &text, const std::string &caption, UINT type, HWND owner = nullptr) {
        static const int sets[][3] = {{IDOK, 0, 0},       {IDOK, IDCANCEL, 0}, {IDABORT, IDRETRY, IDIGNORE},
                                      {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0}};
        UINT set = type & 0xF;
        if (set > 5) set = 0;
        auto name = [](int id) -> const char * {
            bool k = korean();
            switch (id) {
            case IDOK: return k ? "확인" : "OK";
            case IDCANCEL: return k ? "취소" : "Cancel";
            case IDABORT: return k ? "중단" : "Abort";
            case IDRETRY: return k ? "다시 시도" : "Retry";
            case IDIGNORE: return k ? "무시" : "Ignore";
            case IDYES: return k ? "예" : "Yes";
            case IDNO: return k ? "아니요" : "No";
            }
            return "?";
        };
        const std::string face = korean() ? "굴림" : "MS Shell Dlg";
        Fl_Font font = font_for_text(face, text);
        int size = pixel_size(9);
        fl_font(font, size);
        int tw = 360, th = 0;
        fl_measure(text.c_str(), tw, th, 0);
        tw = std::max(tw, 120);
        int count = 0;
        while (count < 3 && sets[set][count]) ++count;
        int width = std::max(tw + 80, count * 90 + 20), height = std::max(th, 32) + 70;
        Fl_Double_Window box(width, height);
        box.copy_label(caption.c_str());
        box.labelfont(font_for_text(face, caption));
        int answer = 0;
        UINT icon = type & 0xF0;
        auto *mark = new Fl_Box(FL_OVAL_BOX, 16, 16, 32, 32, icon == 0x10 ? "X" : icon == 0x20 ? "?" : icon == 0x30 ? "!" : icon == 0x40 ? "i" : nullptr);
        mark->color(icon == 0x10 ? FL_RED : icon == 0x30 ? FL_YELLOW : fl_rgb_color(0, 120, 215));
        mark->labelcolor(icon == 0x30 ? FL_BLACK : FL_WHITE);
        mark->labelfont(FL_HELVETICA_BOLD);
        mark->labelsize(20);
        if (!icon) mark->hide();
        auto *label = new Fl_Box(60, 16, tw, std::max(th, 32));
        std::string shown = label_text(text);
        label->copy_label(shown.c_str());
        label->labelfont(font);
        label->labelsize(size);
        label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        int def = std::min<int>((type >> 8) & 0xF, count - 1);
        struct Press {
            int *answer;
            int id;
        };
        std::vector<Press> presses(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            int bx = width - (count - i) * 90;
            Fl_Button *b = i == def ? new Fl_Return_Button(bx, height - 40, 80, 26) : new Fl_Button(bx, height - 40, 80, 26);
            b->copy_label(name(sets[set][i]));
            b->labelfont(font_for_text(face, name(sets[set][i])));
            b->labelsize(size);
            presses[static_cast<size_t>(i)] = {&answer, sets[set][i]};
            b->callback([](Fl_Widget *, void *p) { *static_cast<Press *>(p)->answer = static_cast<Press *>(p)->id; },
                        &presses[static_cast<size_t>(i)]);
        }
        box.end();
        centre(box, owner);
        box.set_modal();
        box.callback([](Fl_Widget *w, void *) { w->hide(); });
        box.show();
        core::run_until([&] { return answer != 0 || !box.shown(); });
        if (!answer) { // closed: Cancel when there is one, else the default
            answer = tessary::default_message_box_answer(type);
            for (int i = 0; i < count; ++i)
                if (sets[set][i] == IDCANCEL) answer = IDCANCEL;
        }
        box.hide();
        return answer;
    }

    static std::string any_case(const std::string &pattern) {
        std::string out;
        for (char c : pattern) {
            if (isalpha(static_cast<unsigned char>(c))) {
                out += '[';
                out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
                out += static_cast<char>(toupper(static_cast<unsigned char>(c)));
                out += ']';
            } else {
                out += c;
            }
        }
        return out;
    }

    // The filter line shows each filter by its name as the program gives it; choosing one
    // applies its patterns (any case, as Windows matches names).
    struct ChooserFilters {
        Fl_File_Browser *list = nullptr;
        Fl_File_Chooser *chooser = nullptr;
        std::vector<std::string> patterns;
        Fl_Callback *fltk_callback = nullptr;
        void *fltk_data = nullptr;
    };

    static void on_filter(Fl_Widget *w, void *data) {
        auto *f = static_cast<ChooserFilters *>(data);
        auto *choice = static_cast<Fl_Choice *>(w);
        size_t i = static_cast<size_t>(choice->value());
        if (i >= f->patterns.size()) { // FLTK's own entries (its custom filter)
            if (f->fltk_callback) f->fltk_callback(w, f->fltk_data);
            return;
        }
        f->list->filter(f->patterns[i].c_str());
        f->chooser->rescan_keep_filename();
    }

    template <typename T> static T *find_child(Fl_Group *g) {
        for (int i = 0; g && i < g->children(); ++i) {
            if (auto *t = dynamic_cast<T *>(g->child(i))) return t;
            if (auto *t = find_child<T>(g->child(i)->as_group())) return t;
        }
        return nullptr;
    }

    bool run_chooser(const FileRequest &request, std::string &chosen) {
        std::string filter;
        std::vector<std::string> names, patterns;
        for (auto &[text, list] : request.filters) {
            std::string name = text;
            while (!name.empty() && name.back() == ' ') name.pop_back();
            std::string p;
            for (size_t i = 0; i < list.size(); ++i) p += (i ? "," : "") + any_case(list[i]);
            if (list.size() > 1) p = "{" + p + "}";
            if (!filter.empty()) filter += "\t";
            filter += "x (" + p + ")";
            names.push_back(name);
            patterns.push_back(p);
        }
        if (filter.empty()) filter = "*";
        std::string dir = ".", name;
        if (!request.initial.empty()) {
            size_t slash = request.initial.find_last_of('/');
            if (slash != std::string::npos) {
                dir = request.initial.substr(0, slash + 1);
                name = request.initial.substr(slash + 1);
            } else {
                name = request.initial;
            }
        }
        const char *title = request.open ? (korean() ? "열기" : "Open") : (korean() ? "다른 이름으로 저장" : "Save As");
        Fl_File_Chooser chooser(dir.c_str(), filter.c_str(), request.open ? Fl_File_Chooser::SINGLE : Fl_File_Chooser::CREATE, title);
        if (!name.empty()) chooser.value(name.c_str());
        ChooserFilters filters;
        {
            // The chooser's window, through a widget added to it for a moment.
            Fl_Box probe(0, 0, 1, 1);
            chooser.add_extra(&probe);
            Fl_Window *top = probe.window();
            chooser.add_extra(nullptr);
            auto *choice = top ? find_child<Fl_Choice>(top) : nullptr;
            filters.list = top ? find_child<Fl_File_Browser>(top) : nullptr;
            if (choice && filters.list && !names.empty()) {
                filters.chooser = &chooser;
                filters.patterns = patterns;
                filters.fltk_callback = choice->callback();
                filters.fltk_data = choice->user_data();
                std::string all;
                for (size_t i = 0; i < names.size() && static_cast<int>(i) < choice->size() - 1; ++i) {
                    choice->replace(static_cast<int>(i), label_text(names[i]).c_str());
                    all += names[i];
                }
                choice->textfont(font_for_text("MS Shell Dlg", all));
                choice->callback(on_filter, &filters);
                choice->redraw();
            }
        }
        chooser.show();
        core::run_until([&] { return !chooser.shown(); });
        const char *value = chooser.count() > 0 ? chooser.value() : nullptr;
        if (!value || !*value) return false;
        chosen = value;
        struct stat st;
        if (!request.open && (request.flags & 0x2) && stat(chosen.c_str(), &st) == 0) {
            std::string ask = korean() ? chosen + " 파일이 이미 있습니다.\n바꾸시겠습니까?" : chosen + " already exists.\nDo you want to replace it?";
            if (run_box(ask, title, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
        }
        return true;
    }
};

} // namespace

Backend *make_window_backend(void *display) { return new FltkBackend(display); }

} // namespace afx
