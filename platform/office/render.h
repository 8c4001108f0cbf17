// Rendering office documents to PostScript with LibreOffice and Ghostscript, the way the
// automation servers and the shell's print commands "print" here: LibreOffice, without a
// display and with a profile folder of its own, converts the document to PDF in a private
// work folder; Ghostscript's ps2write turns the PDF into PostScript (DSC, ending in "%%EOF").
//
// LibreOffice's exit status says nothing (it is 0 also when it failed), so a conversion counts
// only when its PDF exists and starts with "%PDF-"; the PostScript only when it ends with
// "%%EOF". Each tool runs with a time-out and is ended with its process group when it runs
// past it. Output files are written under a temporary name beside their target and renamed
// into place when complete, so a target is never seen half-written; on failure nothing is
// left behind but the target as it was.
#pragma once

#include <string>

namespace tessary::office {

// The kinds of document a server reads. A file whose first bytes are not those of a
// document of the kind (OLE2 compound file, ZIP package, RTF for text, XML, a web page) is
// refused before LibreOffice sees it, since LibreOffice would import any bytes as plain text.
enum class Kind { Text, Spreadsheet, Any };
bool looks_like_document(const std::string &native, Kind kind, std::string &why);

// Limits of one tool run in milliseconds: TESSARY_OFFICE_TIMEOUT_MS when set (for tests),
// otherwise 180000.
unsigned tool_timeout_ms();

// A private work folder, removed with its contents by the destructor: the LibreOffice profile
// and the intermediate PDF files of one server instance or one print.
class WorkFolder {
  public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    // Removes the folder now (also done by the destructor).
    void remove();

  private:
    std::string path_;
};

// Converts the document at native path source to PDF with the LibreOffice program soffice,
// using work's profile. On success pdf is the PDF's native path inside work. On failure
// returns false with a message in error.
bool document_to_pdf(const std::string &soffice, const std::string &source, WorkFolder &work,
                     std::string &pdf, std::string &error);

// Turns the PDF into PostScript at the native path target (replaced only when complete).
bool pdf_to_postscript(const std::string &pdf, const std::string &target, std::string &error);

// The whole road: document to PostScript.
bool document_to_postscript(const std::string &soffice, const std::string &source,
                            const std::string &target, std::string &error);

// True when the file's last bytes, ignoring trailing line ends and blanks, are "%%EOF".
bool ends_with_eof_marker(const std::string &native);

// The LibreOffice program on PATH ("" when none).
std::string find_soffice();

} // namespace tessary::office
