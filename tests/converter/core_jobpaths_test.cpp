// The conversion command's path rules and the checks made before the printer is touched.
#include "core/jobpaths.h"
#include "core/messages.h"
#include "machine_fixture.h"
#include "win/file.h"

#include <gtest/gtest.h>

namespace {

using machinetest::MachineTest;

TEST(JobPaths, TextRules) {
    struct Case {
        const char *in, *trimmed, *pdf, *ext, *folder;
    } cases[] = {
        {"  C:\\out\\a  ", "C:\\out\\a", "C:\\out\\a.pdf", "ut\\a", "C:\\out\\"},
        {"\tC:\\out\\a.PDF\r\n", "C:\\out\\a.PDF", "C:\\out\\a.PDF", ".pdf", "C:\\out\\"},
        {"a.ps", "a.ps", "a.ps.pdf", "a.ps", ""},
        {"/home/me/x.Doc", "/home/me/x.Doc", "/home/me/x.Doc.pdf", ".doc", "/home/me/"},
        {"pdf", "pdf", "pdf.pdf", "", ""},
        {"", "", ".pdf", "", ""},
        {"C:\\문서\\보고서.HWP", "C:\\문서\\보고서.HWP", "C:\\문서\\보고서.HWP.pdf", ".hwp",
         "C:\\문서\\"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(halvex::TrimSpaces(c.in), c.trimmed) << c.in;
        EXPECT_EQ(halvex::WithPdfExtension(c.trimmed), c.pdf) << c.in;
        EXPECT_EQ(halvex::LowerExtension(c.trimmed), c.ext) << c.in;
        EXPECT_EQ(halvex::FolderPart(c.trimmed), c.folder) << c.in;
    }
}

TEST(JobPaths, PermissionValue) {
    struct Case {
        bool empty, print, modify, copy, annotate;
        int p;
    } cases[] = {
        {true, true, true, true, true, -4},       {true, false, false, false, false, -4},
        {false, false, false, false, false, -64}, {false, true, false, false, false, -60},
        {false, false, true, false, false, -56},  {false, false, false, true, false, -48},
        {false, false, false, false, true, -32},  {false, true, true, true, true, -4},
        {false, true, false, true, false, -44},
    };
    for (const auto &c : cases)
        EXPECT_EQ(halvex::PermissionValue(c.empty, c.print, c.modify, c.copy, c.annotate), c.p);
}

class JobCheckTest : public MachineTest {};

TEST_F(JobCheckTest, EveryValidationMessage) {
    std::string doc = native("drive_c/문서 1.doc");
    testutil::writefile(doc, "text");
    testutil::writefile(native("drive_c/old.pdf"), "%PDF-1.4");
    testutil::writefile(native("drive_c/busy.doc"), "x");
    testutil::writefile(native("drive_c/busy.pdf"), "x");
    HANDLE a = CreateFileA("C:\\busy.doc", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE b = CreateFileA("C:\\busy.pdf", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    using namespace halvex;
    struct Case {
        std::string source, target, message, finalTarget;
    } cases[] = {
        {"  ", "C:\\a.pdf", kMsgNoSource, ""},
        {"C:\\문서 1.doc", " \t", kMsgNoTarget, ""},
        {"", "", kMsgNoSource, ""},
        {"C:\\문서 1.doc", "C:\\busy.pdf", "'C:\\busy.pdf' 파일이 열려있습니다.", ""},
        {"C:\\문서 1.doc", "C:\\busy", "'C:\\busy.pdf' 파일이 열려있습니다.", ""},
        {"C:\\문서 1.doc", "C:\\nowhere\\a.pdf", "'C:\\nowhere\\' 폴더가 존재하지 않습니다.", ""},
        {"C:\\busy.doc", "C:\\a.pdf", "'C:\\busy.doc' 파일이 열려있거나, 올바르지 않는 파일입니다.",
         ""},
        {" C:\\missing.doc ", "C:\\a.pdf",
         "'C:\\missing.doc' 파일이 열려있거나, 올바르지 않는 파일입니다.", ""},
        {"C:\\", "C:\\a.pdf", "'C:\\' 파일이 열려있거나, 올바르지 않는 파일입니다.", ""},
        {"C:\\old.pdf", "c:\\OLD.pdf", kMsgTargetIsSource, ""},
        {"C:\\문서 1.doc", "C:\\old.pdf", "", "C:\\old.pdf"},
        {"C:\\문서 1.doc", " C:\\새 폴더 없이\\..\\결과 ", "", "C:\\새 폴더 없이\\..\\결과.pdf"},
        {doc, root() + "/drive_c/x.PDF", "", root() + "/drive_c/x.PDF"},
    };
    for (auto c : cases) {
        std::string src = c.source, tgt = c.target;
        JobCheck r = CheckJobPaths(src, tgt);
        EXPECT_EQ(r.ok, c.message.empty()) << c.source << " -> " << c.target;
        EXPECT_EQ(r.message, c.message) << c.source << " -> " << c.target;
        if (r.ok) {
            EXPECT_EQ(tgt, c.finalTarget);
        }
    }
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(JobCheckTest, WorkFilesNeverTakeAUsersFile) {
    testutil::writefile(native("drive_c/x.tmp"), "mine");
    testutil::writefile(native("drive_c/x-1.tmp"), "mine too");
    std::string first, second, third;
    ASSERT_TRUE(halvex::CreateWorkFile("C:\\x.pdf", ".tmp", first));
    ASSERT_TRUE(halvex::CreateWorkFile("C:\\x.pdf", ".tmp", second));
    ASSERT_TRUE(halvex::CreateWorkFile("C:\\y.pdf", ".tmp", third));
    EXPECT_EQ(first, "C:\\x-2.tmp");
    EXPECT_EQ(second, "C:\\x-3.tmp");
    EXPECT_EQ(third, "C:\\y.tmp");
    EXPECT_EQ(testutil::readfile(native("drive_c/x.tmp")), "mine");
    EXPECT_EQ(testutil::readfile(native("drive_c/x-1.tmp")), "mine too");
    EXPECT_EQ(testutil::readfile(native("drive_c/x-2.tmp")), "");
    std::string none;
    EXPECT_FALSE(halvex::CreateWorkFile("C:\\no such\\z.pdf", ".tmp", none));
}

} // namespace
