// The default shell associations and office classes that the installation writes.
//
//   tessary::office::write_default_associations(bindir)      from the installation's code
//   shellsetup BINDIR                                          from a script (exit 0 or 1)
//
// bindir is the folder (native or Windows path) that holds the programs officeprint and
// HwpView. Written into the stand-in registry of the current machine root:
// - HKEY_CLASSES_ROOT: .doc .rtf .xls .ppt .hwd .hwp .docx .xlsx .pptx .odt .ods .odp name the
//   class "Tessary.Document", whose "print" command is "officeprint" "%1" (the default
//   printer) and whose "printto" command is "officeprint" "%1" "%2" "%3" "%4" (the printer
//   named by the parameters);
// - HKEY_LOCAL_MACHINE "SOFTWARE\Corvane\Tessary Vexa" "HwpvwPath": the HWP viewer stand-in;
// - the automation classes "Word.Application" and "Excel.Application", with LibreOffice's
//   program as their server, only when LibreOffice is installed; otherwise any earlier
//   registration of them is removed, so that creating them fails.
#pragma once

#include "win/windef.h"

#include <string>

namespace tessary::office {

// Returns ERROR_SUCCESS or the first registry error.
DWORD write_default_associations(const std::string &bindir);

// The extensions that get the "print" and "printto" commands.
extern const char *const associated_extensions[12];

} // namespace tessary::office
