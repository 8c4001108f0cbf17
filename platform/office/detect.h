// What a file handed to the office stand-in is, before LibreOffice sees it: LibreOffice would
// import any bytes as plain text, so the file's signature decides whether it is a document of
// a format LibreOffice reads. For the formats that can carry a password the parts that say so
// can be read too (OLE2 compound files: an EncryptionInfo stream, Word's encryption flag, a
// FILEPASS record of a workbook, an encrypted presentation or HWP file; OpenDocument
// packages: encryption data in the manifest; BIFF2-4 workbooks: FILEPASS; WordPerfect: its
// encryption key). RTF has no encryption. LibreOffice opens some encrypted documents without
// asking (those encrypted with the password that Excel and LibreOffice try first), so a
// password is the reason of a failure only once LibreOffice has failed.
#pragma once

#include "office/failure.h"

#include <string>

namespace tessary::office {

// The kinds of document a reader takes: the Word server (text documents), the Excel server
// (workbooks) and the print programs (any office document).
enum class Kind { Text, Spreadsheet, Any };

// None when the file at the native path is a document of the kind that LibreOffice can be
// given, encrypted or not; otherwise NotDocument (not a document of a format of the kind) or
// Other (missing, not a regular file, unreadable), with the reason in why.
PrintFailure examine_document(const std::string &native, Kind kind, std::string &why);

// True when the file at the native path is a document (of any kind) whose parts say it is
// encrypted.
bool password_protected(const std::string &native);

} // namespace tessary::office
