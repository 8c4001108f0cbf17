// Printing the source document into PostScript, by the application that owns its format:
// Word or Excel through automation, straight into the temporary file; presentations, ".hwd",
// HWP documents and every other kind through the shell or the HWP viewer onto the virtual
// printer, whose port monitor writes the job into the job file named by the hand-off record,
// which the path then moves to the temporary file.
//
// Each path takes the source, the target (unused) and the temporary path, and returns 1, or -1
// when Word or Excel cannot be started or a step of their automation fails. PrintToPostScript
// dispatches by extension and then tests the temporary file. The paths show no window: what
// the user must be told (Word or Excel is not installed) is a notice (core/failreason.h) for
// the dialog. What a path changes for its print (the hand-off record, the virtual printer as
// the default, the HWP font list, an office server) is put back on every way out of it, an
// exception included, which then fails the print with its text as the reason.
#pragma once

#include "win/windef.h"

#include <string>

namespace halvex {

// The waits of the hand-off, in milliseconds and rounds; tests shorten them.
struct PrintTiming {
    unsigned pollMs = 1000;         // between looks at the job file
    int missingRounds = 180;        // rounds the job file may stay missing
    int totalRounds = 1200;         // rounds in all
    unsigned settleMs = 300;        // after the rename test passed
    unsigned processWaitMs = 10000; // for the printing process to end after that
    unsigned moveWaitMs = 500;      // after the job file was moved (the HWP viewer: twice this)
};
PrintTiming &Timing();

int PrintWithPrintTo(std::string source, std::string target, std::string temporary);
int PrintWithWord(std::string source, std::string target, std::string temporary);
int PrintWithExcel(std::string source, std::string target, std::string temporary);
int PrintWithHwpViewer(std::string source, std::string target, std::string temporary);
int PrintHwpWithShell(std::string source, std::string target, std::string temporary);
int PrintWithShell(std::string source, std::string target, std::string temporary);

// Starts "printto" on the document for the virtual printer and waits until the job file is
// complete (it can be renamed), the printing process has ended without producing it, has not
// produced it in time, or the rounds are used up; the process is terminated in the last two
// cases. Every path that ends without a job gives the conversion its reason.
void ShellPrintToAndWait(const std::string &document, const std::string &jobFile);
// Starts "print" on the document and waits for the printing process to end; its exit
// status, or -1 when it could not be started.
long long ShellPrintAndWait(const std::string &document);
// Runs the command line and waits for it; 0 when the process cannot be created. The exit
// status in *exitCode when asked for.
int RunAndWait(const std::string &commandLine, DWORD *exitCode = nullptr);

// Initialises OLE for the calling thread, for the Word and Excel paths; false on failure.
bool InitializeOle();
void UninitializeOle();

// Dispatches by the source's extension within the print phase (core/runs.h), then tests the
// temporary file: 1 when it holds PostScript with its "%%EOF" line, -2 otherwise (the reason
// set).
int PrintToPostScript(std::string source, std::string target, std::string temporary);

} // namespace halvex
