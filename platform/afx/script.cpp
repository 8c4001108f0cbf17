#include "afx/script.h"

#include "afx/backend.h"
#include "afx/core.h"
#include "afx/shlobj.h"
#include "ui/messagebox.h"
#include "win/path.h"
#include "win/text.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

namespace afx::script {

namespace {

using Clock = std::chrono::steady_clock;
using core::Kind;
using core::Window;

struct State {
    bool loaded = false;
    bool active = false;
    std::deque<Line> lines;
    std::deque<std::pair<std::string, bool>> folders; // folder answers reached before their browser
    std::deque<std::pair<std::string, bool>> files;
    bool timing = false; // the current wait or sleep line has its deadline
    Clock::time_point deadline;
};

State &state() {
    static State s;
    return s;
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

void parse(const std::string &text) {
    State &s = state();
    s.lines.clear();
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        std::string t = trim(raw);
        if (t.empty() || t[0] == '#') continue;
        Line line;
        line.number = number;
        size_t sp = t.find_first_of(" \t");
        line.verb = t.substr(0, sp);
        std::string after = sp == std::string::npos ? "" : trim(t.substr(sp));
        line.text = after;
        size_t sp2 = after.find_first_of(" \t");
        line.arg = after.substr(0, sp2);
        line.rest = sp2 == std::string::npos ? "" : trim(after.substr(sp2));
        for (char &c : line.verb) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        s.lines.push_back(line);
    }
    s.active = true;
    s.timing = false;
}

[[noreturn]] void fail(const Line &line, const std::string &what) {
    core::fatal("script line " + std::to_string(line.number) + " (" + line.verb + (line.arg.empty() ? "" : " " + line.arg) +
                "): " + what);
}

bool parse_int(const std::string &text, long &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (*end) return false;
    out = v;
    return true;
}

int parse_answer(const Line &line) {
    static const std::pair<const char *, int> names[] = {{"ok", IDOK}, {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
                                                         {"ignore", IDIGNORE}, {"yes", IDYES}, {"no", IDNO}};
    for (auto &[name, value] : names)
        if (lstrcmpiA(line.arg.c_str(), name) == 0) return value;
    long v = 0;
    if (parse_int(line.arg, v) && v >= IDOK && v <= IDNO) return static_cast<int>(v);
    fail(line, "not an answer (OK, CANCEL, YES, NO, ABORT, RETRY, IGNORE or 1 to 7)");
}

// A path as the dialogs give it: a Linux path becomes its Windows form.
std::string dialog_path(const std::string &path) {
    if (!path.empty() && path[0] == '/') return tessary::windows_path(path);
    return path;
}

std::pair<std::string, bool> path_answer(const Line &line) {
    if (line.arg.empty()) fail(line, "needs a path or cancel");
    if (lstrcmpiA(line.arg.c_str(), "cancel") == 0 && line.rest.empty()) return {"", true};
    return {dialog_path(line.text), false};
}

Window &active_dialog(const Line &line) {
    auto &stack = core::modal_stack();
    Window *w = stack.empty() ? nullptr : core::find(stack.back());
    if (!w) fail(line, "no dialog is open");
    return *w;
}

Window &control(const Line &line, Window &dlg) {
    long id = 0;
    if (!parse_int(line.arg, id)) fail(line, "\"" + line.arg + "\" is not a control id");
    Window *c = core::child_by_id(dlg.handle, static_cast<int>(id));
    if (!c) fail(line, "dialog " + std::to_string(dlg.template_id) + " has no control " + line.arg);
    return *c;
}

void require_usable(const Line &line, Window &c) {
    if (!IsWindowVisible(c.handle)) fail(line, std::string("the ") + core::kind_name(c.kind) + " is hidden");
    if (!c.enabled) fail(line, std::string("the ") + core::kind_name(c.kind) + " is disabled");
}

bool is_browser(Window &dlg) {
    Window *tree = core::child_by_id(dlg.handle, 14145);
    return tree && tree->kind == Kind::FolderTree;
}

void answer_browser(const Line &line, Window &dlg, const std::pair<std::string, bool> &answer) {
    HWND h = dlg.handle;
    if (answer.second) {
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    SendMessageA(h, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(answer.first.c_str()));
    Window *ok = core::child_by_id(h, IDOK);
    if (!ok || !ok->enabled) fail(line, "the folder browser does not accept " + answer.first);
    core::click(*ok);
}

bool condition(const Line &line, Window &c, std::string &what) {
    std::string state = line.rest;
    size_t sp = state.find_first_of(" \t");
    std::string word = state.substr(0, sp);
    if (word.rfind("text=", 0) == 0) {
        what = state;
        return c.text == state.substr(5);
    }
    what = word;
    if (word == "enabled") return c.enabled;
    if (word == "disabled") return !c.enabled;
    if (word == "visible") return IsWindowVisible(c.handle) != FALSE;
    if (word == "hidden") return IsWindowVisible(c.handle) == FALSE;
    if (word == "checked") return c.check == BST_CHECKED;
    if (word == "unchecked") return c.check == BST_UNCHECKED;
    fail(line, "unknown state \"" + word + "\" (enabled, disabled, visible, hidden, checked, unchecked, text=...)");
}

// Waits for the next timer or the user, at most until the line's deadline.
void pass_time(const Line &line, const std::string &what) {
    State &s = state();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.deadline - Clock::now()).count();
    if (left <= 0) {
        s.timing = false;
        if (line.verb == "sleep") {
            s.lines.pop_front();
            return;
        }
        fail(line, std::string("timed out waiting for ") + what);
    }
    int due = core::next_timer_ms();
    if (!backend().windowed() && due < 0 && line.verb == "wait") fail(line, std::string("nothing can change the control: waiting for ") + what + " would never end");
    int ms = static_cast<int>(left);
    if (due >= 0 && due < ms) ms = due;
    if (!backend().windowed() && due < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    backend().wait(ms);
}

} // namespace

void load() {
    State &s = state();
    if (s.loaded) return;
    s.loaded = true;
    const char *name = getenv("TESSARY_UI_SCRIPT");
    if (!name || !*name) return;
    std::ifstream in(name, std::ios::binary);
    if (!in) core::fatal(std::string("cannot read the script ") + name);
    std::ostringstream text;
    text << in.rdbuf();
    parse(text.str());
}

void set_text(const std::string &text) {
    state().loaded = true;
    state().folders.clear();
    state().files.clear();
    parse(text);
}

void clear() {
    State &s = state();
    s.loaded = true;
    s.active = false;
    s.lines.clear();
    s.folders.clear();
    s.files.clear();
    s.timing = false;
}

bool active() { return state().active; }

bool pending() {
    State &s = state();
    if (!s.lines.empty()) return true;
    if (!s.folders.empty()) {
        auto &stack = core::modal_stack();
        Window *w = stack.empty() ? nullptr : core::find(stack.back());
        return w && is_browser(*w);
    }
    return false;
}

bool take_answer(int &answer) {
    State &s = state();
    if (s.lines.empty() || s.lines.front().verb != "answer") return false;
    Line line = s.lines.front();
    s.lines.pop_front();
    answer = parse_answer(line);
    return true;
}

bool take_path(const char *verb, std::string &path, bool &cancel) {
    State &s = state();
    auto &queued = std::string(verb) == "file" ? s.files : s.folders;
    if (!queued.empty()) {
        path = queued.front().first;
        cancel = queued.front().second;
        queued.pop_front();
        return true;
    }
    if (s.lines.empty() || s.lines.front().verb != verb) return false;
    Line line = s.lines.front();
    s.lines.pop_front();
    auto answer = path_answer(line);
    path = answer.first;
    cancel = answer.second;
    return true;
}

bool step() {
    State &s = state();
    auto &stack = core::modal_stack();
    Window *top = stack.empty() ? nullptr : core::find(stack.back());
    if (top && is_browser(*top) && !s.folders.empty()) {
        auto answer = s.folders.front();
        s.folders.pop_front();
        Line line;
        line.verb = "folder";
        answer_browser(line, *top, answer);
        return true;
    }
    if (s.lines.empty()) return false;
    Line line = s.lines.front();
    const std::string &v = line.verb;

    if (v == "answer") {
        s.lines.pop_front();
        tessary::queue_message_box_answer(parse_answer(line));
        return true;
    }
    if (v == "file") {
        s.lines.pop_front();
        s.files.push_back(path_answer(line));
        return true;
    }
    if (v == "folder") {
        s.lines.pop_front();
        auto answer = path_answer(line);
        if (top && is_browser(*top))
            answer_browser(line, *top, answer);
        else
            s.folders.push_back(answer);
        return true;
    }
    if (v == "sleep") {
        long ms = 0;
        if (!parse_int(line.arg, ms) || ms < 0) fail(line, "needs a number of milliseconds");
        if (!s.timing) {
            s.timing = true;
            s.deadline = Clock::now() + std::chrono::milliseconds(ms);
        }
        pass_time(line, "the end of the pause");
        return true;
    }

    Window &dlg = active_dialog(line);
    if (v == "wait") {
        Window &c = control(line, dlg);
        std::string what;
        if (condition(line, c, what)) {
            s.timing = false;
            s.lines.pop_front();
            return true;
        }
        if (!s.timing) {
            long seconds = 30;
            std::string rest = line.rest;
            size_t sp = rest.find_last_of(" \t");
            if (rest.rfind("text=", 0) != 0 && sp != std::string::npos && !parse_int(trim(rest.substr(sp)), seconds))
                fail(line, "the time-out must be a number of seconds");
            s.timing = true;
            s.deadline = Clock::now() + std::chrono::seconds(seconds);
        }
        pass_time(line, "control " + line.arg + " to be " + what);
        return true;
    }

    s.lines.pop_front();
    if (v == "click") {
        Window &c = control(line, dlg);
        if (c.kind != Kind::Button && c.kind != Kind::CheckBox && c.kind != Kind::Radio)
            fail(line, std::string("a ") + core::kind_name(c.kind) + " cannot be clicked");
        require_usable(line, c);
        core::click(c);
    } else if (v == "set") {
        Window &c = control(line, dlg);
        require_usable(line, c);
        if (c.kind == Kind::Edit) {
            if (c.style & ES_READONLY) fail(line, "the edit box is read-only");
            core::set_text(c, line.rest);
        } else if (c.kind == Kind::Combo) {
            int index = static_cast<int>(SendMessageA(c.handle, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < index; ++i)
                if (c.items[static_cast<size_t>(i)] == line.rest) {
                    core::choose(c, i);
                    return true;
                }
            fail(line, "the combo box has no entry \"" + line.rest + "\"");
        } else {
            fail(line, std::string("a ") + core::kind_name(c.kind) + " takes no text");
        }
    } else if (v == "select") {
        Window &c = control(line, dlg);
        require_usable(line, c);
        if (c.kind == Kind::Combo) {
            long index = -1;
            if (!parse_int(line.rest, index) || index < 0 || index >= static_cast<long>(c.items.size()))
                fail(line, "the combo box has no entry " + line.rest);
            core::choose(c, static_cast<int>(index));
        } else if (c.kind == Kind::FolderTree) {
            std::string p = dialog_path(line.rest);
            SendMessageA(dlg.handle, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(p.c_str()));
        } else {
            fail(line, std::string("a ") + core::kind_name(c.kind) + " has no entries");
        }
    } else if (v == "menu" || v == "sysmenu") {
        long id = 0;
        if (!parse_int(line.arg, id)) fail(line, "\"" + line.arg + "\" is not a command id");
        HMENU menu = v == "menu" ? dlg.menu : dlg.system_menu;
        core::MenuNode *item = core::find_menu_item(menu, static_cast<UINT>(id));
        if (!item) fail(line, "the dialog's " + std::string(v == "menu" ? "menu" : "system menu") + " has no command " + line.arg);
        if (!item->enabled) fail(line, "the command is disabled");
        SendMessageA(dlg.handle, v == "menu" ? WM_COMMAND : WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
    } else if (v == "close") {
        SendMessageA(dlg.handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        fail(line, "unknown action");
    }
    return true;
}

} // namespace afx::script
