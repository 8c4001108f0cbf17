// Pages that use transparency, printed as PostScript without becoming bitmaps: each such
// page of LibreOffice's PDF becomes the page's text alone (drawn opaque, as text) over
// pictures of what else the page shows, rendered with its transparency. The pictures cover
// only the parts of the page that are not blank, so a text page with one translucent picture
// carries a picture of about that size; they are JPEG images in the PostScript, which
// Ghostscript's PDF writer takes over as they are.
#pragma once

#include <string>
#include <vector>

namespace tessary::office {

// A page of a PDF: its number (1-based) and its MediaBox as the PDF interpreter resolves it
// (all 0 when it has none).
struct PdfPage {
    int number = 0;
    double box[4] = {0, 0, 0, 0};
};

// The pages of the PDF that use transparency (ascending), and its page count, as
// Ghostscript's PDF interpreter sees them; false when Ghostscript cannot tell. temp is a
// private folder for the work.
bool transparent_pages(const std::string &gs, const std::string &pdf, const std::string &temp,
                       std::vector<PdfPage> &pages, int &count);

// Writes to postscript the PostScript of the PDF (count pages) whose listed pages are layered
// as above, the other pages as ps2write makes them. False when it cannot be made; timed_out
// then tells whether a tool ran out of time.
bool layered_postscript(const std::string &gs, const std::string &pdf, const std::vector<PdfPage> &pages, int count,
                        const std::string &temp, const std::string &postscript, bool &timed_out);

} // namespace tessary::office
