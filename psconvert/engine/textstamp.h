// The text watermark stamped on many pages of one document with its objects shared. Stamped
// page by page, as Gf_DocPage::stamptext does, every page gets its own copy of the watermark
// stream (its outlines, uncompressed), its own ExtGState and its own "q " prefix stream. With a
// share, pages of the same box and rotation reuse one watermark stream, and every page reuses
// one ExtGState (under one name) and one prefix stream: each page's /Contents and /Resources
// take the same form as without one ([prefix ... watermark], the ExtGState named in the
// page's resources), and only the duplicated objects are gone.
#pragma once

#include <map>
#include <string>

class Gf_DocPage;
struct Gf_Xref;

// The objects made so far, for one document's table: made by the caller for one stamping
// pass over a document and dropped after it. Used with another document's page it starts
// afresh.
struct Gf_TextStampShare {
    struct Ref {
        int num = 0, gen = 0;
    };
    Gf_Xref *xref = nullptr;
    std::map<std::string, Ref> streams; // watermark streams by page box, rotation and arguments
    std::map<std::string, Ref> states;  // ExtGStates by opacity
    Ref prefix;                         // the "q " stream, num 0 until made
    char name[13] = {0};                // the ExtGState's name, drawn once
};

// Gf_DocPage::stamptext with the objects shared through share (null: none shared). The
// same arguments and result.
int stamptextshared(Gf_DocPage *page, Gf_TextStampShare *share, const char *text,
                    const char *faceName, bool bold, bool italic, double size, double spacing,
                    double angle, short red, short green, short blue, double strokeWidth, bool fill,
                    double opacity, int position, double marginX, double marginY);
