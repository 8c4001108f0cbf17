// Printing a document through LibreOffice to a printer of the stand-in machine: what the
// shell's "print" and "printto" commands and the HWP viewer stand-in run. The document is
// rendered to PostScript in a private work folder (office/render.h) and submitted as one job
// (spooler/printjob.h); the work folder is removed in every case.
#pragma once

#include <string>

namespace tessary::office {

// Prints the document at path (a Windows or native path) to the printer (empty: the default
// printer). Returns 0 on success; otherwise the PrintFailure value of the cause
// (office/failure.h), with the reason written to standard error after the program's name.
int print_document(const char *program, const std::string &path, const std::string &printer);

} // namespace tessary::office
