// Message boxes. Without a window system (the only form so far) a message box writes its
// caption and text to standard error, as "caption: text", and gives the default answer: the
// default button of the button set, or the next answer queued by the program (for scripted
// runs and tests).
#pragma once

#include "win/windef.h"

#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_ICONHAND 0x00000010
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

extern "C" {

// A null caption is "Error", as on Windows. Returns the answer's IDOK ... IDNO.
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

} // extern "C"

namespace tessary {

// Queues the answer of the next message box in this process (first queued, first used).
void queue_message_box_answer(int answer);

// The answer a message box of this type gives when nothing is queued: its default button.
int default_message_box_answer(UINT type);

// Takes the next queued answer; false when none is queued.
bool take_message_box_answer(int &answer);

// A layer with a window system (afx) shows the boxes itself: once a presenter is set, every
// message box goes to it instead of standard error.
typedef int (*message_box_presenter)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
void set_message_box_presenter(message_box_presenter presenter);

} // namespace tessary
