#include "afx/backend.h"

#include "afx/script.h"
#include "ui/messagebox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <X11/Xlib.h>

namespace afx {

namespace {

std::unique_ptr<Backend> &chosen() {
    static std::unique_ptr<Backend> b;
    return b;
}

bool force_headless = false;

const char *answer_name(int answer) {
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case 3: return "Abort";
    case 4: return "Retry";
    case 5: return "Ignore";
    case 6: return "Yes";
    case 7: return "No";
    }
    return "?";
}

// Every message box of the process comes here once the back end is chosen.
int present_message_box(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return backend().message_box(owner, text, caption, type);
}

class Headless : public Backend {
  public:
    bool windowed() const override { return false; }

    void base_units(const std::string &, int points, int &x, int &y) override {
        // A 9-point dialog font of 96 dots per inch: 6 by 12 pixels; other sizes in proportion.
        x = std::max(1, (points * 6 + 4) / 9);
        y = std::max(1, (points * 12 + 4) / 9);
    }

    void wait(int ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    int message_box(HWND, const char *text, const char *caption, UINT type) override {
        std::string line = std::string(caption ? caption : "Error") + ": " + (text ? text : "") + "\n";
        fwrite(line.data(), 1, line.size(), stderr);
        fflush(stderr);
        int answer = 0;
        if (tessary::take_message_box_answer(answer)) return answer;
        if (script::take_answer(answer)) return answer;
        answer = tessary::default_message_box_answer(type);
        if (script::active()) {
            std::string n = std::string("no scripted answer: the box takes its default, ") + answer_name(answer);
            core::note(n);
        }
        return answer;
    }

    bool file_dialog(const FileRequest &request, std::string &chosen) override {
        bool cancel = false;
        std::string path;
        if (script::take_path("file", path, cancel) && !cancel) {
            chosen = path;
            return true;
        }
        if (!cancel && script::active()) core::note(std::string("no scripted file: the ") + (request.open ? "open" : "save") + " dialog is cancelled");
        return false;
    }
};

// The connection that proved the display is handed to the window back end, so that the
// server sees no client leave (an X server with no clients left resets, and refuses
// connections while it does).
Display *probe = nullptr;

bool display_opens() {
    if (probe) return true;
    const char *d = getenv("DISPLAY");
    if (!d || !*d) return false;
    probe = XOpenDisplay(nullptr);
    return probe != nullptr;
}

} // namespace

Backend *make_headless_backend() { return new Headless(); }

Backend &backend() {
    auto &b = chosen();
    if (!b) {
        const char *want = getenv("TESSARY_UI");
        bool headless_wanted = force_headless || (want && strcmp(want, "headless") == 0);
        bool window_wanted = want && strcmp(want, "window") == 0;
        if (!headless_wanted && (window_wanted || display_opens())) {
            if (!display_opens()) core::fatal("TESSARY_UI=window, but no X display can be opened");
            b.reset(make_window_backend(probe));
        }
        if (!b) {
            if (probe) XCloseDisplay(probe);
            probe = nullptr;
            b.reset(make_headless_backend());
        }
        tessary::set_message_box_presenter(present_message_box);
        script::load();
    }
    return *b;
}

bool headless() { return !backend().windowed(); }

void UseHeadless() {
    force_headless = true;
    if (chosen() && chosen()->windowed()) core::fatal("UseHeadless: the window back end is already in use");
}

} // namespace afx

// Fontconfig, Xft and Xlib keep their configuration and caches for the process's life and
// free them only on request; leak checks of programs on this layer are about our own memory.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\nleak:libfltk.so\n";
}
