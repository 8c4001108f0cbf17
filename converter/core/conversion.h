// The conversion command without its dialog: checks, the virtual printer as the default,
// printing into PostScript, Ghostscript, the stamp, the optional encryption, the default
// printer put back, and the outcome with the text to show.
//
// The work happens in files of this run only (made beside the target with an exclusive
// create): the target is replaced, by a rename, only by a complete result, so a failure leaves
// the user's earlier file as it was and never presents it as new; the source is never written.
// Conversions may run at once on one machine (core/runs.h): each prints in its turn and
// produces its own document, the user's default printer comes back when the last one ends,
// and what a killed one left is undone by the next.
#pragma once

#include <string>
#include <vector>

namespace halvex {

struct ConversionRequest {
    std::string source, target; // trimmed, and the target given ".pdf", by the run
    std::string openPassword, modifyPassword;
    bool allowPrint = false, allowModify = false, allowCopy = false, allowAnnotate = false;
};

enum class Outcome {
    Busy,     // a conversion is running already: nothing was done, nothing is shown
    Invalid,  // a check failed before the printer was touched (message, error caption): the
              // paths, or a machine root that cannot be written or has no room
    NoDriver, // the virtual printer cannot be opened (message, error caption)
    Failed,   // a later step failed (message, plain caption)
    Done,     // the PDF is at the target (message, plain caption)
};

struct ConversionResult {
    Outcome outcome = Outcome::Busy;
    std::string message;
    std::string reason; // why a conversion Failed, in the user's words ("" when not known)
    // What the steps asked to tell the user besides (core/failreason.h), to be shown in order
    // before the message: the class library's caption, the warning icon.
    std::vector<std::string> notices;
};

// true from the start of a run to its end (the window messages handled while Ghostscript works
// may ask for another start).
bool ConversionRunning();

// true when the last conversion that ran (a start that was not refused as Busy) did not make
// its PDF; the program's exit status in a batch run.
bool LastConversionFailed();

// The text of the final message box: the message, and for a failure the reason on a second
// line of its own.
std::string ResultText(const ConversionResult &result);

ConversionResult RunConversion(ConversionRequest &request);

} // namespace halvex
