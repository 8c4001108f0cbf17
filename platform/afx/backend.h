// The two back ends behind one interface: the window back end (FLTK under X11) and the
// headless one. The choice is made once, before the first window call: headless when the
// environment asks for it (TESSARY_UI=headless), when DISPLAY is unset or when the display
// cannot be opened; a window otherwise (TESSARY_UI=window insists on one and fails without
// a display).
#pragma once

#include "afx/core.h"

#include <string>
#include <utility>
#include <vector>

namespace afx {

struct FileRequest {
    bool open = true;
    std::string title;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters; // text, patterns
    std::string initial; // initial file name or path
    DWORD flags = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool windowed() const = 0;
    // Pixels per 4 horizontal and per 8 vertical dialog units for the dialog font.
    virtual void base_units(const std::string &face, int points, int &x, int &y) = 0;
    // A top-level window is to be shown (ShowWindow with a show mode) or hidden.
    virtual void show(core::Window &, bool) {}
    // The state of a window (text, enabled, visible, check, items, selection, position,
    // surface) changed.
    virtual void changed(core::Window &) {}
    virtual void menu_changed(core::Window &) {}
    virtual void destroyed(core::Window &) {}
    // Waits for the user up to ms milliseconds (-1: until something happens).
    virtual void wait(int ms) = 0;
    // A message box: the answer (IDOK ...).
    virtual int message_box(HWND owner, const char *text, const char *caption, UINT type) = 0;
    // A file dialog: true with the chosen native path, false when cancelled.
    virtual bool file_dialog(const FileRequest &request, std::string &chosen) = 0;
};

// The back end, chosen on first use.
Backend &backend();
// Whether the back end is the headless one (chooses it when not yet chosen).
bool headless();
// Before any window exists: use the headless back end whatever the display (tests).
void UseHeadless();

// The window back end on an open X display connection (an Xlib Display *), which it keeps.
Backend *make_window_backend(void *display);
Backend *make_headless_backend();

} // namespace afx
