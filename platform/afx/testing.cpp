#include "afx/testing.h"

#include "afx/core.h"

namespace afx::testing {

bool WindowPixels(HWND hwnd, int &width, int &height, std::vector<COLORREF> &pixels) {
    core::Window *w = core::find(hwnd);
    if (!w || w->surface.px.empty()) return false;
    width = w->surface.width;
    height = w->surface.height;
    pixels = w->surface.px;
    return true;
}

} // namespace afx::testing
