// The headless script: user actions read from the file named by TESSARY_UI_SCRIPT, one a
// line, carried out in order whenever the program waits for the user (its modal loop has
// nothing else to do). Blank lines and lines starting with "#" are skipped. A control is
// named by its id; actions apply to the innermost open dialog.
//
//     click ID             press a button, tick a check box, choose a radio button
//     set ID TEXT          type TEXT (the rest of the line) into an edit box or combo box
//     select ID INDEX      choose an entry of a combo box (or of the folder tree: a path)
//     menu ID              choose a menu command of the dialog's menu
//     sysmenu ID           choose a command of the system menu
//     close                close the dialog (the title bar's close box)
//     answer ANSWER        answer the next message box: OK, CANCEL, YES, NO, ABORT, RETRY,
//                          IGNORE or a number
//     file PATH | cancel   answer the next file dialog
//     folder PATH | cancel answer the next folder browser (select PATH and press OK)
//     wait ID STATE [SEC]  wait until the control is enabled, disabled, visible, hidden,
//                          checked or unchecked, or its text is "text=..." (default 30 s)
//     sleep MS             let MS milliseconds of timers run
//
// A line that names no control, or asks a control for an action it cannot take (a click on
// a disabled button, text for a button), ends the program with a message naming the line and
// exit status 2; so does a wait that times out or that nothing can end.
#pragma once

#include "win/windef.h"

#include <string>
#include <vector>

namespace afx::script {

struct Line {
    int number = 0;
    std::string verb;
    std::string arg;  // first word after the verb
    std::string rest; // everything after the first word
    std::string text; // everything after the verb, as written (a path with its own blanks)
};

// Loads the script named by TESSARY_UI_SCRIPT (once); a missing file is fatal.
void load();
// Replaces the script (tests); the lines as a file would hold them.
void set_text(const std::string &text);
// Forgets the script and any answers it queued.
void clear();
bool active();
bool pending();
// Carries out the next action; false when none is left.
bool step();
// Takes the next line when it answers a message box; true with the answer.
bool take_answer(int &answer);
// Takes the next line when it answers a file or folder dialog ("file"/"folder"); true with the
// path, empty for cancel.
bool take_path(const char *verb, std::string &path, bool &cancel);

} // namespace afx::script
