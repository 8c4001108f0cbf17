// The two automation servers, "Word.Application" and "Excel.Application", over LibreOffice.
// Each application object is one server instance with a private work folder (its LibreOffice
// profile and intermediate PDF files), so two instances never share LibreOffice's profile
// lock. The members and dispatch ids (com/officeids.h) are those the document converter calls:
//
//   Word  Application  Visible (23, put/get)  Documents (6, get)  Quit (1105, method)
//         Documents    Open (15): FileName, then 15 optional arguments -> Document
//         Document     PrintOut (444): OutputFileName is the 4th of 18 optional arguments
//   Excel Application  Visible (558)  Workbooks (572)  Quit (302)
//         Workbooks    Open (682): Filename, then 12 optional arguments -> Workbook
//         Workbook     PrintOut (1772): PrToFileName is the 8th of 8 optional arguments
//
// Open refuses a file that is missing or not a document of the server's kind and converts the
// document to PDF; PrintOut turns that PDF into PostScript in the named file (the file appears
// only complete), or, without a file name, submits it to the default printer. Quit ends the
// instance and removes its work folder (so does the release of the last object). Failures are
// DISP_E_EXCEPTION with the reason in the exception's description and the kind of failure
// (office/failure.h, PrintFailure) as its wCode.
#pragma once

#include "com/oleauto.h"

#include <string>

namespace tessary::office {

enum class ServerKind { Word, Excel };

extern const CLSID CLSID_WordApplication;
extern const CLSID CLSID_ExcelApplication;

// The kind of server a class is, false for a class not served here.
bool server_kind(const CLSID &clsid, ServerKind &kind);

// A new application object (one reference) running the LibreOffice program soffice.
IDispatch *create_application(ServerKind kind, const std::string &soffice);

} // namespace tessary::office
