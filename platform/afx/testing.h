// What tests look at: the pixels that a window's paint context drew, and the script.
#pragma once

#include "afx/backend.h"
#include "afx/script.h"
#include "afx/winuser.h"

#include <string>
#include <vector>

namespace afx::testing {

// The window's painted pixels (COLORREF values, row by row); false when it has painted none.
bool WindowPixels(HWND hwnd, int &width, int &height, std::vector<COLORREF> &pixels);

// Runs the script text as if TESSARY_UI_SCRIPT named a file holding it.
inline void SetScript(const std::string &text) { afx::script::set_text(text); }
inline void ClearScript() { afx::script::clear(); }

} // namespace afx::testing
