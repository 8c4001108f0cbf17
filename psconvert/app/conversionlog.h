// The conversion log: Ghostscript's messages, collected by its output callbacks with every
// line feed turned into CR LF, and kept in the main dialog's hidden log control. One log a
// process, like the Ghostscript instance it belongs to; everything runs on the one
// user-interface thread.
#pragma once

#include "afx/cstring.h"

extern CString g_conversionLog;
// 1 when the dialog was refreshed after the last append, 0 after an append.
extern int g_logShown;
// Set by the main dialog while a timer tick waits for Ghostscript: only then does the poll
// serve the window (not while the dialog is still being made).
extern bool g_pollServesWindow;

// Ghostscript's callbacks: no standard input; output and errors appended to the log (the text
// up to the first NUL within len; of a log past 1 MiB the last half is kept); the poll handles
// the window's messages while Ghostscript works (when g_pollServesWindow is set) and always
// answers 0 (go on).
int GsStdIn(void *caller, char *buf, int len);
int GsStdOut(void *caller, const char *str, int len);
int GsStdErr(void *caller, const char *str, int len);
int GsPoll(void *caller);

// The last lines of the log (at most maxLines), for a message that explains a failure.
CString LogTail(int maxLines);
