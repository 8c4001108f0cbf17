// Rendering office documents to PostScript with LibreOffice and Ghostscript, the way the
// automation servers and the shell's print commands "print" here: LibreOffice, without a
// display and with a profile folder of its own, converts the document to PDF in a private
// work folder; Ghostscript's ps2write turns the PDF into PostScript (DSC, ending in "%%EOF").
//
// PostScript has no transparency, and ps2write paints a page that uses it (a picture with an
// alpha channel, a shadow, a theme's translucent shapes) as one bitmap of the whole page, text
// included. So the PDF is prepared first (office/layers.h): each transparent piece becomes an
// opaque picture in its place, and the rest of the page stays as it is; the pictures reach
// the PostScript as their own data (office/pictures.h).
//
// LibreOffice's exit status says nothing (it is 0 also when it failed), so a conversion counts
// only when its PDF exists and starts with "%PDF-"; the PostScript only when it ends with
// "%%EOF". Each tool runs with a time-out and is ended with its process group when it runs
// past it, with its temporary files in a private folder. Output files are written under a
// temporary name beside their target and renamed into place when complete, so a target is
// never seen half-written; on failure nothing is left behind but the target as it was.
#pragma once

#include "office/detect.h"
#include "office/failure.h"

#include <string>

namespace tessary::office {

// Why a step failed: the kind of failure and a readable detail.
struct Failure {
    PrintFailure kind = PrintFailure::None;
    std::string detail;
};

// Limits of one tool run in milliseconds: TESSARY_OFFICE_TIMEOUT_MS when set (for tests),
// otherwise 180000.
unsigned tool_timeout_ms();

// A private work folder, removed with its contents by the destructor: the intermediate files
// of one server instance or one print. Its name carries the owner's process id, so that the
// next one made on the machine removes the folders of processes that ended without removing
// theirs (killed, for example).
//
// LibreOffice's profile: one of a few kept in the machine's "office/profiles" folder, each
// used by one work folder at a time (a lock held while the work folder lives), since
// LibreOffice starts a second or so sooner with a profile it has made before; when all are
// taken, a fresh one inside the work folder.
class WorkFolder {
  public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    // The native path of the LibreOffice profile folder this work uses.
    const std::string &profile();
    // Removes the folder now and gives up the profile (also done by the destructor).
    void remove();

  private:
    std::string path_, profile_;
    int profile_lock_ = -1;
};

// Converts the document at native path source to PDF with the LibreOffice program soffice,
// using work's profile. On success pdf is the PDF's native path inside work. On failure
// returns false: TimedOut, NoOffice (soffice cannot be run), PasswordProtected (LibreOffice
// made no PDF of a document that says it is encrypted), Unreadable (it made no PDF of another
// one) or Other.
bool document_to_pdf(const std::string &soffice, const std::string &source, WorkFolder &work,
                     std::string &pdf, Failure &failure);

// Turns the PDF into PostScript at the native path target (replaced only when complete). On
// failure returns false: TimedOut or Other (Ghostscript missing or failing, target not
// writable).
bool pdf_to_postscript(const std::string &pdf, const std::string &target, Failure &failure);

// The whole road: document to PostScript.
bool document_to_postscript(const std::string &soffice, const std::string &source,
                            const std::string &target, Failure &failure);

// True when the file's last bytes, ignoring trailing line ends and blanks, are "%%EOF".
bool ends_with_eof_marker(const std::string &native);

// The LibreOffice program on PATH ("" when none).
std::string find_soffice();

} // namespace tessary::office
