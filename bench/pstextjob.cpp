// The PostScript converter's watermark job on a file, for the benchmark: open, draw the text
// on every page as the converter does (filled, stroke width 1, placement 10 along the
// diagonal; pages of one size and rotation share their watermark objects), save.
//
//   pstextjob [--per-page] IN OUT TEXT [FACE] [SIZE]
//
// --per-page stamps every page on its own, with objects of its own (Gf_DocPage::stamptext).
// Exits 0 on success, else the absolute value of the document code.
#include "document/document.h"
#include "textstamp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    bool perpage = argc > 1 && strcmp(argv[1], "--per-page") == 0;
    if (perpage) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        fprintf(stderr, "usage: pstextjob [--per-page] IN OUT TEXT [FACE] [SIZE]\n");
        return 64;
    }
    const char *face = argc > 4 ? argv[4] : "Arial";
    double size = argc > 5 ? atof(argv[5]) : 48;
    Gf_Document doc;
    int code = doc.open(argv[1], -1, "");
    if (!code) code = doc.loadpages();
    int n = code ? 0 : doc.countpages();
    Gf_TextStampShare share;
    for (int i = 0; i < n && !code; i++)
        code = stamptextshared(doc.getpage(i), perpage ? nullptr : &share, argv[3], face, false,
                               false, size, 0, 0, 200, 40, 40, 1.0, true, 0.4, 10, 0, 0);
    if (!code) code = doc.save(argv[2]);
    return code < 0 ? -code : code;
}
