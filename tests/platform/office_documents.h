// The office documents of the automation and print tests, made once per build by
// make_documents.py (LibreOffice converting small flat-XML sources into each format) and
// shared by every test process through a lock; and comparison of a printed page with the
// reference rendering of the source document.
#pragma once

#include "ppm.h"
#include "testutil.h"

#include <cstdlib>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace officetest {

// The folder of the documents (text.doc, text.docx, text.rtf, text.odt, sheet.xls,
// sheet.xlsx, slides.ppt; the reference PDFs text.pdf, sheet.pdf, slides.pdf; damaged.docx,
// locked.odt, plain.doc; pages.doc and pages.xls, eight pages each that use transparency), made
// when missing or older than its script; "" when they cannot be made.
inline std::string documents() {
    const std::string dir = TESSARY_OFFICE_DOCUMENTS;
    const std::string script = TESSARY_SOURCE_DIR "/tests/platform/print/make_documents.py";
    const std::string done = dir + ".done";
    int lock = open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return "";
    flock(lock, LOCK_EX);
    struct stat s, d;
    bool fresh = stat(done.c_str(), &d) == 0 && stat(script.c_str(), &s) == 0 &&
                 d.st_mtime >= s.st_mtime;
    if (!fresh) {
        unlink(done.c_str());
        auto r = testutil::run({"python3", script, dir});
        if (r.status == 0) testutil::writefile(done, "made\n");
        else ADD_FAILURE() << "the test documents could not be made: " << r.err;
    }
    bool ok = testutil::fileexists(done);
    close(lock);
    return ok ? dir : "";
}

// Ghostscript's PDF of a PostScript file; true when gs succeeded.
inline bool postscript_to_pdf(const std::string &ps, const std::string &pdf) {
    auto r = testutil::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sOutputFile=" + pdf, ps});
    return r.status == 0 && testutil::fileexists(pdf);
}

// How differently two PDFs' first pages are inked: the share of dark pixels of either page
// that have no dark pixel within two pixels of the same place in the other (0: the same text
// in about the same place; 1: nothing in common, or a page that cannot be rendered). The
// slack absorbs the small shifts between LibreOffice's layouts of one text in two formats.
inline double ink_difference(const std::string &a, const std::string &b) {
    testutil::Image x = testutil::renderpage(a, 1, 24), y = testutil::renderpage(b, 1, 24);
    if (!x.ok() || !y.ok() || x.width != y.width || x.height != y.height) return 1.0;
    auto dark = [](const testutil::Image &im, int i, int j) { return (im.at(i, j) & 0xFF) < 160; };
    auto near_dark = [&](const testutil::Image &im, int i, int j) {
        for (int dj = -2; dj <= 2; ++dj)
            for (int di = -2; di <= 2; ++di)
                if (dark(im, i + di, j + dj)) return true; // at() is -1 (not dark) outside
        return false;
    };
    long total = 0, unmatched = 0;
    for (int j = 0; j < x.height; ++j)
        for (int i = 0; i < x.width; ++i) {
            if (dark(x, i, j)) ++total, unmatched += !near_dark(y, i, j);
            if (dark(y, i, j)) ++total, unmatched += !near_dark(x, i, j);
        }
    return total ? (double)unmatched / (double)total : 1.0;
}

// The fonts that pdffonts lists for a page, without their subset tags ("ABCDEF+").
inline std::set<std::string> page_fonts(const std::string &pdf, int page) {
    auto r = testutil::run({"pdffonts", "-f", std::to_string(page), "-l", std::to_string(page), pdf});
    std::set<std::string> names;
    std::istringstream lines(r.out);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 2 || line.empty()) continue;
        std::string name = line.substr(0, line.find(' '));
        if (name.size() > 7 && name[6] == '+') name = name.substr(7);
        names.insert(name);
    }
    return names;
}

} // namespace officetest
