#include "machine_fixture.h"

#include "office/render.h"

#include <chrono>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

using machinetest::MachineTest;
using tessary::office::Kind;

namespace {

class RenderTest : public MachineTest {};

TEST_F(RenderTest, OnlyDocumentsReachLibreOffice) {
    const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", 14);
    struct {
        std::string head;
        Kind kind;
        bool document;
    } cases[] = {
        {ole, Kind::Text, true},
        {ole, Kind::Spreadsheet, true},
        {"PK\x03\x04 package", Kind::Spreadsheet, true},
        {"{\\rtf1\\ansi text}", Kind::Text, true},
        {"{\\rtf1\\ansi text}", Kind::Spreadsheet, false},
        {"\xEF\xBB\xBF  <?xml version=\"1.0\"?><w:document/>", Kind::Text, true},
        {"<HTML><body>table</body></HTML>", Kind::Spreadsheet, true},
        {"<!DOCTYPE html><html></html>", Kind::Text, true},
        {"HWP Document File V3.00", Kind::Any, true},
        {"HWP Document File V3.00", Kind::Text, false},
        {"just some words, not a document", Kind::Any, false},
        {"%PDF-1.4", Kind::Any, false},
        {"PK", Kind::Any, false}, // too short for a package
        {"", Kind::Any, false},
    };
    for (const auto &c : cases) {
        testutil::writefile(native("f"), c.head);
        std::string why;
        EXPECT_EQ(tessary::office::looks_like_document(native("f"), c.kind, why), c.document)
            << c.head;
        EXPECT_EQ(why.empty(), c.document) << c.head;
    }
    std::string why;
    EXPECT_FALSE(tessary::office::looks_like_document(native("missing"), Kind::Any, why));
    EXPECT_EQ(why, "the file does not exist");
    // A pipe is refused without reading from it, so no reader waits for a writer.
    ASSERT_EQ(mkfifo(native("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(tessary::office::looks_like_document(native("pipe"), Kind::Any, why));
    EXPECT_EQ(why, "it is not a file");
}

TEST_F(RenderTest, EndOfJobMarker) {
    struct {
        std::string text;
        bool ends;
    } cases[] = {
        {"%!PS\n%%EOF\n", true},
        {"%!PS\n%%EOF", true},
        {"%!PS\n%%EOF\r\n \n", true},
        {"%!PS\n%%EOF\nshowpage\n", false},
        {"%%EO", false},
        {"", false},
        {std::string(100000, 'x') + "%%EOF\n", true},
    };
    for (const auto &c : cases) {
        testutil::writefile(native("job.ps"), c.text);
        EXPECT_EQ(tessary::office::ends_with_eof_marker(native("job.ps")), c.ends)
            << c.text.substr(0, 40);
    }
    EXPECT_FALSE(tessary::office::ends_with_eof_marker(native("missing.ps")));
}

TEST_F(RenderTest, WorkFoldersGoWithTheirOwner) {
    std::string path;
    {
        tessary::office::WorkFolder work;
        ASSERT_TRUE(work.ok());
        path = work.path();
        ASSERT_TRUE(tessary::make_dirs(path + "/profile/user/deep"));
        testutil::writefile(path + "/profile/user/deep/file", "x");
        EXPECT_EQ(path.rfind(native("drive_c/Windows/Temp/tessary-office-"), 0), 0u) << path;
    }
    EXPECT_FALSE(testutil::fileexists(path));
}

TEST_F(RenderTest, FailingGhostscriptLeavesNoPartialFile) {
    // Stand-ins for gs first on PATH: one writes half a job and hangs, one ends "successfully"
    // with a job that lacks its end, one fails. None may leave the target or a partial file.
    std::string bin = native("bin");
    ASSERT_TRUE(tessary::make_dirs(bin));
    const std::string write_half =
        "for a in \"$@\"; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
        "printf '%%!PS-Adobe-3.0\\n%% half' > \"$out\"\n";
    struct {
        const char *name, *tail, *why;
    } cases[] = {
        {"hangs", "sleep 60\n", "did not finish in time"},
        {"no end", "exit 0\n", "could not make PostScript"},
        {"fails", "echo broken >&2; exit 1\n", "broken"},
    };
    std::string old = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old).c_str(), 1);
    setenv("TESSARY_OFFICE_TIMEOUT_MS", "500", 1);
    testutil::writefile(native("in.pdf"), "%PDF-1.4\n");
    ASSERT_TRUE(tessary::make_dirs(native("out")));
    for (const auto &c : cases) {
        testutil::writefile(bin + "/gs", "#!/bin/sh\n" + write_half + c.tail);
        ASSERT_EQ(chmod((bin + "/gs").c_str(), 0755), 0);
        std::string error;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(tessary::office::pdf_to_postscript(native("in.pdf"), native("out/job.ps"), error))
            << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
        int left = 0;
        if (DIR *d = opendir(native("out").c_str())) {
            while (dirent *e = readdir(d)) left += e->d_name[0] != '.';
            closedir(d);
        }
        EXPECT_EQ(left, 0) << c.name;
    }
    unsetenv("TESSARY_OFFICE_TIMEOUT_MS");
    setenv("PATH", old.c_str(), 1);
}

} // namespace
