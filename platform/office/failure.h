// Why an office document could not be printed. The office stand-in finds the cause; the
// print programs (officeprint, HwpView) carry it in their exit status and the automation
// servers in the exception's wCode; the document converter turns it into the reason it shows.
#pragma once

#include <functional>
#include <string>

namespace tessary::office {

// The values are the print programs' exit statuses (2 stays the bad command line).
enum class PrintFailure : int {
    None = 0,              // printed
    Other = 1,             // any other cause; the detail text says which
    NotDocument = 3,       // not a document of a format the office programs read
    PasswordProtected = 4, // the document needs a password to open
    Unreadable = 5,        // LibreOffice cannot read the document
    TimedOut = 6,          // a LibreOffice or Ghostscript run passed its time limit
    NoOffice = 7,          // LibreOffice is not installed
    NoJob = 8,             // the print program ended without delivering a job
};

// The failure an exit status or exception code stands for (Other for any unknown value but 0).
PrintFailure print_failure_from_code(int code);

// The reason in the user's words, Korean or English; "" for None and Other.
const char *print_failure_text(PrintFailure failure, bool korean);

// Runs the road of a print program (print gives its exit status). An exception that escapes it
// is a failure of kind Other, told on standard error as every failure is ("program: document:
// internal error: ..."); the stack is unwound on the way, so the work folders and runs the road
// made go as on any failure.
int run_print_road(const char *program, const std::string &document, const std::function<int()> &print);

} // namespace tessary::office
