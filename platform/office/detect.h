// What a file handed to the office stand-in is, before LibreOffice sees it: LibreOffice would
// import any bytes as plain text, and it cannot be asked for a password, so the file's
// signature decides whether it is a document of a format LibreOffice reads, and for the
// formats that can carry a password the parts that say so are read (OLE2 compound files: an
// EncryptionInfo stream, Word's encryption flag, a FILEPASS record of a workbook, an encrypted
// presentation or HWP file; OpenDocument packages: encryption data in the manifest; BIFF2-4
// workbooks: FILEPASS; WordPerfect: its encryption key). RTF has no encryption.
#pragma once

#include "office/failure.h"

#include <string>

namespace tessary::office {

// The kinds of document a reader takes: the Word server (text documents), the Excel server
// (workbooks) and the print programs (any office document).
enum class Kind { Text, Spreadsheet, Any };

// None when the file at the native path is a document of the kind that LibreOffice can be
// given; otherwise NotDocument (not a document of a format of the kind), PasswordProtected,
// or Other (missing, not a regular file, unreadable), with the reason in why.
PrintFailure examine_document(const std::string &native, Kind kind, std::string &why);

} // namespace tessary::office
