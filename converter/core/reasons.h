// The reasons a conversion fails, as the second line of the failure box tells them: in Korean
// or English, the user's language chosen as the class library chooses it (Korean when the first
// of LC_ALL, LC_MESSAGES and LANG that is set starts with "ko").
#pragma once

#include <string>

namespace halvex {

bool KoreanUser();

enum class Why {
    PrintNotStarted,     // the print program could not be started (detail: the document)
    ViewerNotStarted,    // the HWP viewer could not be started (detail: its path)
    ViewerPathQuote,     // the viewer's path holds a double quote, which no command line carries
    NoJobInTime,         // no job came while the print program ran for the whole wait
    NoPostScript,        // the temporary file is missing or empty after printing
    IncompletePostScript, // the PostScript has no "%%EOF" line: the job was cut short
    NoRoomForJob,        // the printed job cannot be written beside the target (detail: the folder)
    JobNotKept,          // the printed job cannot be put beside the target otherwise (same)
    NameForOffice,       // a path cannot be handed to Word or Excel unchanged (detail: the path)
    FolderForGhostscript, // the target's folder cannot be handed to Ghostscript (detail: it)
    WorkFile,            // a work file cannot be made beside the target (detail: the folder)
    Ghostscript,         // Ghostscript made no PDF (when it gave no message of its own)
    StampImage,          // mark.gif cannot be read (detail: its path)
    Stamp,               // the stamp step failed (detail: the document code)
    Encrypt,             // the encryption step failed (detail: the document code)
    Replace,             // the finished PDF cannot replace the target (detail: the target)
    NoRoomForWork,       // the disk beside the target is full: no work file (detail: the folder)
    NameTooLong,         // the PDF's name is longer than its folder takes (detail: the name)
    MachineRootReadOnly, // the machine root cannot be written (detail: the folder)
    MachineRootFull,     // the disk of the machine root has no room for a conversion (same)
    Unexpected,          // an error the steps did not foresee (detail: its text)
    FontListKept,        // notice: the HWP font list was not put back (detail: its copy)
    MachineFile,         // a record or lock of the machine root cannot be used (detail: its path)
    PrinterNotBack,      // note: the user's default printer could not be put back (detail: its name)
};

// The text for a reason, with the detail put in where the reason names one.
std::string ReasonText(Why why, const std::string &detail = "");

// SetFailureReason (core/failreason.h) with ReasonText.
void SetFailure(Why why, const std::string &detail = "");

// SetFailure(Why::Unexpected) with the text of the exception being handled; called only inside
// a catch block.
void SetUnexpectedFailure();

} // namespace halvex
