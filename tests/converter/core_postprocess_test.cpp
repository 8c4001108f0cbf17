// Stamping every page with mark.gif and encrypting, judged by the engine and by qpdf and
// poppler.
#include "converter_fixture.h"
#include "core/postprocess.h"
#include "pdfbuild.h"
#include "ppm.h"
#include "win/path.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

using convertertest::ConverterTest;

class PostprocessTest : public ConverterTest {
  protected:
    void SetUp() override {
        ConverterTest::SetUp();
        testutil::writefile(native("drive_c/in.pdf"), testutil::makepages(3));
    }
};

TEST_F(PostprocessTest, EveryPageCarriesTheSameStamp) {
    ASSERT_EQ(halvex::StampPages("C:\\in.pdf", "C:\\out.pdf"), 0);
    std::string out = native("drive_c/out.pdf");
    ASSERT_EQ(testutil::run({"qpdf", "--check", out}).status, 0);
    // Every page's resources name one image XObject, the same object each time.
    auto json = testutil::run({"qpdf", "--show-pages", "--with-images", out});
    std::regex img(": (\\d+) 0 R, 96 x 48");
    std::set<std::string> objects;
    int pages = 0;
    for (std::sregex_iterator i(json.out.begin(), json.out.end(), img), e; i != e; ++i) {
        objects.insert((*i)[1]);
        ++pages;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(objects.size(), 1u);
    // The picture (96 x 48, drawn at half size) sits in the lower right corner, 20 points in;
    // the rest of the corner stays white.
    for (int page = 1; page <= 3; ++page) {
        testutil::Image im = testutil::renderpage(out, page, 72);
        ASSERT_TRUE(im.ok());
        int cx = im.width - 20 - 24, cy = im.height - 20 - 12;
        EXPECT_FALSE(testutil::near(im.at(cx, cy), 0xFFFFFF)) << page;
        EXPECT_TRUE(testutil::near(im.at(im.width - 5, im.height - 5), 0xFFFFFF)) << page;
    }
}

TEST_F(PostprocessTest, TheStampPictureIsFoundInAFolderOfEitherForm) {
    // A library folder of the Linux form whose name holds a backslash: the picture is read
    // from inside it, never from a file beside it whose name goes on with the backslash.
    const std::string lib = native("gs\\lib");
    ASSERT_TRUE(tessary::make_dirs(lib));
    testutil::writefile(lib + "/mark.gif",
                        testutil::readfile(native("drive_c/Program Files/Tessary/gs/lib/mark.gif")));
    testutil::writefile(native("gs\\lib\\mark.gif"), "not the picture");
    for (const std::string &folder : {lib, std::string("Z:") + native("drive_c/Program Files/Tessary/gs/lib")}) {
        halvex::GSLibPath = folder;
        EXPECT_EQ(halvex::StampPages("C:\\in.pdf", "C:\\out.pdf"), 0) << folder;
        EXPECT_EQ(testutil::run({"qpdf", "--check", native("drive_c/out.pdf")}).status, 0) << folder;
        unlink(native("drive_c/out.pdf").c_str());
    }
}

TEST_F(PostprocessTest, StampFailures) {
    testutil::writefile(native("drive_c/junk.pdf"), "not a pdf at all");
    struct Case {
        const char *name, *in, *out;
        bool removeMark;
    } cases[] = {
        {"missing input", "C:\\none.pdf", "C:\\o1.pdf", false},
        {"not a PDF", "C:\\junk.pdf", "C:\\o2.pdf", false},
        {"unwritable output", "C:\\in.pdf", "C:\\no\\such\\o3.pdf", false},
        {"mark.gif missing", "C:\\in.pdf", "C:\\o4.pdf", true},
    };
    for (const auto &c : cases) {
        if (c.removeMark) unlink(native("drive_c/Program Files/Tessary/gs/lib/mark.gif").c_str());
        EXPECT_NE(halvex::StampPages(c.in, c.out), 0) << c.name;
        std::string out;
        tessary::native_path(c.out, out);
        EXPECT_FALSE(testutil::fileexists(out)) << c.name;
    }
}

TEST_F(PostprocessTest, EncryptionAsQpdfAndPopplerReadIt) {
    struct Case {
        const char *user, *owner;
        int p;
        const char *expect; // a line qpdf --show-encryption prints
    } cases[] = {
        {"open", "", -4, "extract for any purpose: allowed"},
        {"", "owner", -64, "print low resolution: not allowed"},
        {"open", "owner", -44, "print high resolution: allowed"},
        {"열기", "수정", -48, "extract for any purpose: allowed"},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string name = "C:\\e" + std::to_string(++n) + ".pdf", out;
        tessary::native_path(name.c_str(), out);
        ASSERT_EQ(halvex::EncryptPdf("C:\\in.pdf", name, c.user, c.owner, c.p), 0) << n;
        auto show =
            testutil::run({"qpdf", "--show-encryption", std::string("--password=") + c.user, out});
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_NE(show.out.find("P = " + std::to_string(c.p)), std::string::npos) << show.out;
        EXPECT_NE(show.out.find(c.expect), std::string::npos) << show.out;
        // The right password renders; a wrong one is refused when there is a user password.
        EXPECT_TRUE(testutil::renderpage(out, 1, 20, {"-upw", c.user}).ok()) << n;
        if (*c.user) {
            EXPECT_FALSE(testutil::renderpage(out, 1, 20, {"-upw", "wrong"}).ok()) << n;
        } else {
            EXPECT_TRUE(testutil::renderpage(out, 1, 20).ok()) << n;
        }
    }
    EXPECT_NE(halvex::EncryptPdf("C:\\none.pdf", "C:\\e9.pdf", "a", "b", -4), 0);
}

} // namespace
