// pdfjob decode: one line a stream object with its number, filters, decoded
// length and "ok" or the error, whatever the streams hold.
#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {

TEST(PdfjobDecode, PrintsOneLineAStream) {
    // A 16-column fax row (white 3, black 2, white 11: 1000 11 01000), a
    // Flate stream, an unknown filter, a fax stream whose data fails, and a
    // stream without filters; object 1 is the catalog and 2 the page tree.
    testutil::PdfFile pdf = testutil::makepdf({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[]/Count 0>>",
        testutil::pdfstream("/Filter/CCITTFaxDecode/DecodeParms<</Columns 16>>",
                            std::string("\x8d\x00", 2)),
        testutil::pdfstream("/Filter[/FlateDecode]", testutil::deflate(std::string(1000, 'x'))),
        testutil::pdfstream("/Filter/Foo", "abc"),
        testutil::pdfstream("/Filter/CCF/DecodeParms<</Columns 8>>", "\xa0"),
        testutil::pdfstream("", "plain"),
    });
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.pdf"), pdf.text);
    auto r = testutil::run({TESSARY_PDFJOB, "decode", dir.file("in.pdf")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 CCITTFaxDecode 2 ok\n"
                     "4 FlateDecode 1000 ok\n"
                     "5 Foo 0 Syntax Error: unknown filter: Foo\n"
                     "6 CCF 0 ioerror: overflow in 1d faxd\n"
                     "7 - 5 ok\n");
}

} // namespace
