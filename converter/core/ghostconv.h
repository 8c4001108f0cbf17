// PostScript to PDF through the Ghostscript library: the one interpreter instance of the
// process, started with the pdfwrite argument list and fed the PostScript file in pieces with
// the program's window messages handled between them and while Ghostscript works on a piece.
//
// The interpreter runs contained (see ghostscript/gsession.h). A conversion ends early when the
// program asks for it (RequestGhostscriptStop: the window is closed) and, when the program runs
// without a window, after the time limit (TESSARY_GS_TIMEOUT_MS, ten minutes by default). Every
// failure sets the conversion's failure reason (failreason.h): Ghostscript's own error message,
// the stop, the time limit, a full disk.
#pragma once

#include <string>
#include <vector>

namespace halvex {

// The argument list for a target (a Windows path): program word, include path, -dNOPAUSE,
// output file ("%" written "%%"), generic resource folder (GSFontPath with every "fonts"
// replaced by "Resource\"), auto-rotation, pdfwrite, the printer preset, embedded fonts.
std::vector<std::string> GhostscriptArguments(const std::string &target);

// Called between pieces, and about every 10 ms while Ghostscript works on one, to handle the
// waiting window messages. None by default.
void SetMessagePump(void (*pump)());
void PumpMessages();

// Whether the program shows its window, so that a user can stop an endless job; a run without
// one has a time limit. The dialog says so; until it does, the environment decides, as the
// class library's choice does (TESSARY_UI, then DISPLAY).
void SetWindowShown(bool shown);

// true while an instance exists (from StartGhostscript to the end of RunPostScriptFile).
bool GhostscriptBusy();

// Ends the running conversion within a moment: Ghostscript is stopped, RunPostScriptFile
// returns -1 and the reason says that the conversion was stopped. Safe to call at any time
// (nothing happens when no conversion runs); the window's close and cancel path calls it.
void RequestGhostscriptStop();

// Creates and initialises the instance writing to target and begins the string run. 0 when
// ready; 1 when an instance exists already (nothing is done: the running conversion keeps it);
// -1 when none can be created; Ghostscript's negative code when initialisation fails (the
// instance stays until RunPostScriptFile releases it).
int StartGhostscript(const std::string &target);

// Feeds the PostScript file in pieces of up to 65535 bytes, pumping messages after each read,
// then ends the run and exits and deletes the instance. 1 when Ghostscript took the whole file,
// reported no failure (a PostScript error, an output it could not write, a failed start) and
// left a complete PDF at target (the file StartGhostscript was given); 0 when the file cannot
// be opened or its size read; -1 when Ghostscript failed, was stopped, or the file could not be
// read to its end. The instance is released on every path.
int RunPostScriptFile(const std::string &psPath, const std::string &target);

} // namespace halvex
