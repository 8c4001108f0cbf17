// PostScript to PDF through the Ghostscript library: the one interpreter instance of the
// process, started with the pdfwrite argument list and fed the PostScript file in pieces with
// the program's window messages handled between them.
#pragma once

#include <string>
#include <vector>

namespace halvex {

// The argument list for a target (a Windows path): program word, include path, -dNOPAUSE,
// output file ("%" written "%%"), generic resource folder (GSFontPath with every "fonts"
// replaced by "Resource\"), auto-rotation, pdfwrite, the printer preset, embedded fonts.
std::vector<std::string> GhostscriptArguments(const std::string &target);

// Called between pieces to handle the waiting window messages. None by default.
void SetMessagePump(void (*pump)());
void PumpMessages();

// true while an instance exists (from StartGhostscript to the end of RunPostScriptFile).
bool GhostscriptBusy();

// Creates and initialises the instance writing to target and begins the string run. 0 when
// ready; 1 when an instance exists already (nothing is done: the running conversion keeps it);
// -1 when none can be created; Ghostscript's negative code when initialisation fails (the
// instance stays until RunPostScriptFile releases it).
int StartGhostscript(const std::string &target);

// Feeds the PostScript file in pieces of up to 65535 bytes, pumping messages after each read,
// then ends the run and exits and deletes the instance. 1 when Ghostscript took the whole file
// and reported no failure (a PostScript error, an output it could not write, a failed start);
// 0 when the file cannot be opened or its size read; -1 when Ghostscript failed or the file
// could not be read to its end. The instance is released on every path.
int RunPostScriptFile(const std::string &psPath, const std::string &target);

} // namespace halvex
