// Pictures carried through ps2write as they are.
//
// ps2write decodes every picture and writes its pixels anew (LZW, not JPEG) at each place it
// is drawn: a photograph behind every slide of a presentation makes hundreds of megabytes of
// PostScript, which ps2write and then Ghostscript's PDF writer take long over, and the PDF
// writer compresses the pixels once more, losing more of them. A printer driver that passes
// JPEG data to a PostScript printer as they are (DCTDecode) does neither. So in the PDF given
// to ps2write each JPEG picture is a placeholder of two pixels that names it, and in the
// PostScript that ps2write makes each placeholder is replaced by the picture's own JPEG data,
// which the PDF writer takes over unchanged wherever it need not scale the picture down.
#pragma once

#include "office/pdffile.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::office {

// How an image's data are coded, when one filter codes them: JPEG (DCTDecode) or zlib
// (FlateDecode); Other for anything else.
enum class Coding { Other, Jpeg, Flate };
Coding coding_of(pdf::File &f, const pdf::Value &image);

class Pictures {
  public:
    // Makes the image object num of the file a placeholder in up, when it is a JPEG or Flate
    // picture that the PostScript can carry (8 bits, a device colour space, no mask); false
    // when not.
    bool stand_in(pdf::File &f, int num, pdf::Update &up);
    // A picture of w x h pixels, RGB or grey, as JPEG data or (lossless) zlib data of its
    // samples, added to up as a placeholder; its object.
    int add(pdf::Update &up, const std::string &data, int w, int h, bool grey, bool lossless = false);
    // Whether the object is a placeholder made here.
    bool stands_for(int num) const { return objects_.count(num) > 0; }
    bool empty() const { return pictures_.empty(); }
    // The placeholder object num that page (1-based) draws in its own content: the page must
    // show it. Other objects are no concern here.
    void expect(int page, int num) {
        auto it = objects_.find(num);
        if (it != objects_.end()) expected_[page].insert(it->second);
    }

    // Copies ps2write's PostScript (made with -dCompressStreams=false, so that every stream
    // can be read) from one file to another with the placeholders replaced by their pictures.
    // False when a file cannot be read or written, a placeholder stays that is not known, or
    // a page does not show a placeholder it draws (ps2write painted it as a bitmap).
    bool restore(const std::string &from, const std::string &to) const;

    // The bytes of the placeholder for picture n (for tests).
    static std::string placeholder(int n);

  private:
    struct Picture {
        std::string data; // the JPEG data, or the zlib data
        bool lossless = false;
        std::string parms; // the Flate data's predictor, a PostScript dictionary
        int width = 0, height = 0;
        std::string space; // "RGB" or "G"
    };
    // PostScript that draws the picture from source: in the unit square, as an inline image
    // does, or in its own pixels.
    std::string image_code(const Picture &p, const std::string &source, bool unit) const;
    // The definition of picture n as a form, and the PostScript that draws it in the unit
    // square (through its form when shared, or with its data there).
    std::string definition(int n) const;
    std::string use(int n, bool shared) const;
    // Where the placeholders of a stream of ps2write's PostScript are: each one's "BI", the
    // end of its "EI" and its picture; false for one that is not known.
    struct Found {
        size_t at, end;
        int n;
    };
    bool find(std::string_view body, std::vector<Found> &found) const;

    std::vector<Picture> pictures_;
    std::map<int, int> objects_;               // object number: picture
    std::map<int, std::set<int>> expected_;    // page: pictures it draws itself
};

// ASCII85 of data in lines of at most 75 characters, ended by "~>" (no line end after it).
std::string ascii85(const std::string &data);
// The bytes of ASCII85 text up to "~>"; false when it is not ASCII85.
bool unascii85(std::string_view text, std::string &out);

} // namespace tessary::office
