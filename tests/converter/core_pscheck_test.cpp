// The "%%EOF" test of the captured PostScript.
#include "core/pscheck.h"
#include "machine_fixture.h"

#include <gtest/gtest.h>

namespace {

using machinetest::MachineTest;

class PsCheckTest : public MachineTest {};

TEST(EofMatcher, StateCarriesAcrossPieces) {
    struct Case {
        std::vector<std::string> pieces;
        bool found;
    } cases[] = {
        {{"%!PS\n%%EOF\n"}, true},
        {{"%!PS\n%", "%E", "O", "F"}, true},
        {{"%%EO", "X\n%%EOF"}, true},
        {{"%%EO", "X%%EOF"}, false}, // not at the start of a line
        {{"%!PS\n", "%%EOF"}, true},  // the line's start lies in the piece before
        {{"(%%EOF)"}, false},
        {{"%%EO", "G"}, false},
        {{"%%%EOF"}, false}, // the third "%" resets without starting a new match
        {{"%%", "%EOF"}, false},
        {{"%%EOF", ""}, true},
        {{""}, false},
    };
    for (const auto &c : cases) {
        halvex::EofMatcher m;
        std::string all;
        for (const auto &p : c.pieces) {
            m.feed(p.data(), p.size());
            all += p + "|";
        }
        EXPECT_EQ(m.found(), c.found) << all;
    }
}

TEST_F(PsCheckTest, FilesAsTheCommandSeesThem) {
    const size_t piece = 65535;
    std::string straddle = std::string(piece - 3, 'x') + "\n%%EOF\n"; // "%%" ends piece one
    struct Case {
        const char *name;
        std::string data;
        int result;
    } cases[] = {
        {"good", "%!PS-Adobe-3.0\nshowpage\n%%EOF\n", 1},
        {"straddling", straddle, 1},
        {"far in", std::string(3 * piece + 17, 'y') + "\r%%EOF", 1},
        {"first line", "%%EOF\n", 1},
        {"CR LF", "%!PS\r\n%%EOF\r\n", 1},
        // ps2write's prologue holds the marker inside a string: a job cut after it fails.
        {"inside a line", "%!PS\n/x (%%EOF) def\n", -2},
        {"after a blank", "%!PS\n %%EOF\n", -2},
        {"none", "%!PS\nshowpage\n", -2},
        {"empty", "", -2},
        {"0x1A before", "%!PS\n\x1a\n%%EOF\n", -2},
        {"0x1A after", "%!PS\n%%EOF\n\x1a garbage", 1},
        {"three percent", "%!PS\n%%%EOF\n", -2},
        {"NUL bytes", std::string("%!PS\0\0\n%%EOF", 13), 1},
    };
    for (const auto &c : cases) {
        std::string path = native(std::string("f-") + c.name);
        testutil::writefile(path, c.data);
        EXPECT_EQ(halvex::TestPostScriptFile(path.c_str()), c.result) << c.name;
    }
    EXPECT_EQ(halvex::TestPostScriptFile(native("missing").c_str()), -2);
    EXPECT_EQ(halvex::TestPostScriptFile(root().c_str()), -2); // a folder
    // Windows paths on drive C work the same.
    testutil::writefile(native("drive_c/a.tmp"), "%%EOF");
    EXPECT_EQ(halvex::TestPostScriptFile("C:\\a.tmp"), 1);
}

TEST_F(PsCheckTest, AJobOfPs2writeCutShortFails) {
    REQUIRE_TOOL("gs");
    // What the print road writes: Ghostscript's ps2write, whose prologue holds "(%%EOF)".
    testutil::writefile(native("in.ps"), "%!PS\n/Helvetica findfont 30 scalefont setfont\n"
                                         "72 700 moveto (A job) show showpage\n");
    auto r = testutil::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                            "-sOutputFile=" + native("job.ps"), native("in.ps")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string job = testutil::readfile(native("job.ps"));
    size_t cut = job.size() * 6 / 10;
    ASSERT_LT(job.find("(%%EOF)"), cut); // the marker's text lies in the part that is kept
    EXPECT_EQ(halvex::TestPostScriptFile(native("job.ps").c_str()), 1);
    testutil::writefile(native("cut.ps"), job.substr(0, cut));
    EXPECT_EQ(halvex::TestPostScriptFile(native("cut.ps").c_str()), -2);
}

} // namespace
