// The program Tessary_Vexa run headless on an installed machine, driven by scripted clicks as
// a user drives it: every message of the conversion command, the installation messages, the
// permission boxes, the viewer-path dialog, and whole conversions.
#include "core/handoff.h"
#include "documents.h"
#include "installer.h"
#include "program_fixture.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <gtest/gtest.h>

namespace {

using namespace convertertest;

TEST_F(ProgramTest, EveryValidationMessage) {
    testutil::writefile(root() + "/a.odt", "x");
    testutil::writefile(root() + "/same.pdf", "%PDF-1.4");
    const std::string err = "Tessary Lumora Error: ";
    struct Case {
        std::string picks, message;
    } cases[] = {
        {"click 1004\nfile " + root() + "/a.pdf\n",
         err + "변환할 파일 경로가 지정되지 않았습니다."},
        {"click 1003\nfile " + root() + "/a.odt\n",
         err + "저장할 파일 경로가 지정되지 않았습니다."},
        {Pick(root() + "/a.odt", root() + "/none/a.pdf"),
         err + "'" + tessary::windows_path(root()) + "\\none\\' 폴더가 존재하지 않습니다."},
        {Pick(root() + "/missing.odt", root() + "/a.pdf"),
         err + "'" + tessary::windows_path(root() + "/missing.odt") +
             "' 파일이 열려있거나, 올바르지 않는 파일입니다."},
        {Pick(root() + "/same.pdf", root() + "/same.pdf"),
         err + "변환할 문서와 저장할 PDF 파일이 같습니다."},
    };
    for (const auto &c : cases) {
        auto r = Run(c.picks + "click 1014\nanswer OK\nclose\n");
        EXPECT_EQ(r.status, 1) << r.err; // the last conversion failed
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
        EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
    }
}

TEST_F(ProgramTest, DriverMissing) {
    std::string doc = MakeDocument(root(), "d", "odt");
    // The printer removed: the driver message, and the default printer untouched.
    ASSERT_EQ(CheckPrinter("Tessary Vexa", 1), 0);
    auto r = Run(Pick(doc, root() + "/out.pdf") + "click 1014\nanswer OK\nclose\n");
    EXPECT_NE(r.err.find("Tessary Lumora Error: Invalid installation : Tessary Vexa Driver"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

TEST_F(ProgramTest, MissingInstallationIsReportedThreeTimes) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, halvex::kConverterKey);
    auto r = Run("close\n");
    size_t n = 0;
    for (size_t pos = 0; (pos = r.err.find("설치가 잘못되었습니다", pos)) != std::string::npos;
         ++pos)
        ++n;
    EXPECT_EQ(n, 3u) << r.err;
}

TEST_F(ProgramTest, PermissionBoxesFollowTheModifyPassword) {
    auto r = Run("wait 1029 disabled 1\nset 1027 open\nwait 1029 disabled 1\n"
                 "set 1028 m\nwait 1029 enabled 1\nwait 1032 enabled 1\n"
                 "set 1028 \nwait 1030 disabled 1\nclose\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ProgramTest, ViewerPathDialog) {
    struct Case {
        std::string lines, stored;
    } cases[] = {
        {"menu 32771\nset 1021 C:\\뷰어\\HwpView.exe\nclick 1\n", "C:\\뷰어\\HwpView.exe"},
        {"menu 32771\nset 1021 D:\\other\nclick 2\n", "C:\\뷰어\\HwpView.exe"}, // cancel
        {"menu 32771\nset 1021 \nclick 1\n", ""},
    };
    for (const auto &c : cases) {
        auto r = Run(c.lines + "close\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Viewer(), c.stored) << c.lines;
    }
}

TEST_F(ProgramTest, ConvertsWithPasswordsFromTheDialog) {
    std::string doc = MakeDocument(root(), "원본 문서", "docx");
    ASSERT_FALSE(doc.empty());
    ASSERT_TRUE(tessary::make_dirs(root() + "/저장 폴더"));
    std::string target = root() + "/저장 폴더/결과 문서"; // ".pdf" added by the program
    auto r = Run(Pick(doc, target) + "set 1027 user-pw\nset 1028 owner-pw\nclick 1029\nclick 1032\n"
                                     "click 1014\nanswer OK\nwait 1014 enabled 5\nclose\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Tessary Lumora: 변환이 성공적으로 완료되었습니다."), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("user-pw"), std::string::npos); // passwords never shown
    EXPECT_EQ(r.err.find("owner-pw"), std::string::npos);
    ExpectConverted(target + ".pdf", "Tessary converter sample", "user-pw", true);
    auto enc = testutil::run({"qpdf", "--show-encryption", "--password=user-pw", target + ".pdf"});
    EXPECT_NE(enc.out.find("P = -28"), std::string::npos) << enc.out; // -60 + 32
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

TEST_F(ProgramTest, HwpThroughTheViewer) {
    // No HWP file can be made here: the viewer stand-in gets a file that LibreOffice may read
    // as plain text or refuse. Either way the result is whole or absent, the default printer
    // is put back and the hand-off record closed.
    testutil::writefile(root() + "/문서.hwp", "HWP Document File V5.00 \x1a not readable");
    auto r = Run(Pick(root() + "/문서.hwp", root() + "/h.pdf") + "click 1014\nanswer OK\nclose\n");
    if (r.err.find("Tessary Lumora: 변환이 성공적으로 완료되었습니다.") != std::string::npos) {
        EXPECT_EQ(testutil::run({"qpdf", "--check", root() + "/h.pdf"}).status, 0);
    } else {
        EXPECT_NE(r.err.find("Tessary Lumora: 변환에 실패하였습니다."), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileexists(root() + "/h.pdf"));
    }
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, halvex::kConverterKey, 0, KEY_READ, &key), 0);
    DWORD ask = 7, size = 4;
    RegQueryValueExA(key, "Ask Name", nullptr, nullptr, (BYTE *)&ask, &size);
    RegCloseKey(key);
    EXPECT_EQ(ask, 1u);
    EXPECT_FALSE(testutil::fileexists(Native("C:\\Windows\\temp.ps")));
}

} // namespace

namespace {

using namespace convertertest;

TEST_F(ProgramTest, ExitStatusTellsWhetherTheLastConversionFailed) {
    std::string doc = MakeDocument(root(), "d", "odt");
    ASSERT_FALSE(doc.empty());
    const std::string failing =
        Pick(root() + "/missing.odt", root() + "/a.pdf") + "click 1014\nanswer OK\n";
    const std::string good = Pick(doc, root() + "/b.pdf") + "click 1014\nanswer OK\n";
    struct Case {
        std::string script;
        int status;
    } cases[] = {
        {failing + good, 0},
        {good + failing, 1},
        {"", 0}, // no conversion at all
    };
    for (const auto &c : cases) {
        auto r = Run(c.script + "close\n");
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
    }
}

TEST_F(ProgramTest, TheFailureBoxSaysWhy) {
    testutil::writefile(root() + "/data.xyz", "plain bytes");
    auto r = Run(Convert(root() + "/data.xyz", root() + "/x.pdf"), "script",
                 {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.status, 1);
    // The message as it stands, and the reason on a line of its own in the same box.
    EXPECT_NE(r.err.find("Tessary Lumora: 변환에 실패하였습니다.\nNo program could be started "
                         "to print "),
              std::string::npos)
        << r.err;
    r = Run(Convert(root() + "/data.xyz", root() + "/x.pdf"), "script", {"LC_ALL=ko_KR.UTF-8"});
    EXPECT_NE(r.err.find("Tessary Lumora: 변환에 실패하였습니다.\n이 문서를 인쇄할 프로그램을 "
                         "시작할 수 없습니다: "),
              std::string::npos)
        << r.err;
    // Word missing: its own box, in the class library's caption, comes first.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "Word.Application\\CLSID");
    RegDeleteKeyA(HKEY_CLASSES_ROOT, "Word.Application");
    testutil::writefile(root() + "/a.doc", "{\\rtf1 text}");
    r = Run(Pick(root() + "/a.doc", root() + "/x.pdf") + "click 1014\nanswer OK\nanswer OK\nclose\n");
    EXPECT_EQ(r.status, 1);
    size_t notice = r.err.find("Tessary_Vexa: MS Word가 시스템에 설치 되어야 합니다.\n");
    size_t failure = r.err.find("Tessary Lumora: 변환에 실패하였습니다.\nMS Word가 시스템에 설치 되어야 합니다.");
    EXPECT_NE(notice, std::string::npos) << r.err;
    EXPECT_NE(failure, std::string::npos) << r.err;
    EXPECT_LT(notice, failure) << r.err;
}

TEST_F(ProgramTest, WithoutAWindowAnEndlessJobEndsAtTheTimeLimit) {
    // A display that cannot be opened: the program runs without a window, so no one can
    // close it, and the time limit applies as when headless is asked for.
    testutil::writefile(root() + "/endless.ps", "%!PS-Adobe-3.0\n{} loop\n%%EOF\n");
    testutil::writefile(root() + "/a.ppt", "slides");
    Associate(".ppt", "printto",
              "/bin/sh -c \"exec '" STANDIN_BINDIR "/spoolps' '" + root() + "/endless.ps'\" \"%1\"");
    testutil::writefile(root() + "/endless.txt", Convert(root() + "/a.ppt", root() + "/e.pdf"));
    auto r = testutil::run({"timeout", "60", VEXA_PROGRAM}, "",
                           {"TESSARY_MACHINE=" + root(), "TESSARY_UI=", "DISPLAY=:65000",
                            "TESSARY_UI_SCRIPT=" + root() + "/endless.txt", "LC_ALL=C.UTF-8",
                            "TESSARY_GS_TIMEOUT_MS=1000"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Ghostscript did not finish within 1.0 seconds"), std::string::npos)
        << r.err;
    EXPECT_FALSE(testutil::fileexists(root() + "/e.pdf"));
}

TEST_F(ProgramTest, TheAppendedExtensionStaysInTheField) {
    std::string doc = MakeDocument(root(), "d", "odt");
    ASSERT_FALSE(doc.empty());
    const std::string shown = tessary::windows_path(root()) + "\\결과";
    // After a conversion, and after a check that failed.
    auto r = Run(Pick(doc, root() + "/결과") + "click 1014\nanswer OK\nwait 1005 text=" + shown +
                 ".pdf\nclose\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testutil::fileexists(root() + "/결과.pdf"));
    const std::string missing = tessary::windows_path(root()) + "\\none\\a";
    r = Run(Pick(doc, root() + "/none/a") + "click 1014\nanswer OK\nwait 1005 text=" + missing +
            ".pdf\nclose\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("폴더가 존재하지 않습니다."), std::string::npos) << r.err;
}

TEST_F(ProgramTest, TheAboutBoxOpensTheWebAddress) {
    const std::string bin = root() + "/bin", noted = root() + "/opened";
    ASSERT_TRUE(tessary::make_dirs(bin));
    WriteScript(bin + "/xdg-open", "printf '%s' \"$1\" > '" + noted + "'\n");
    const std::string about = "menu 16\nclick 1032\nclick 1\nclose\n";
    auto r = Run(about, "script", {"PATH=" + bin});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(WaitFor([&] { return testutil::readfile(noted) == "https://www.corvane.example/"; }, 10))
        << testutil::readfile(noted);
    // Where no program opens addresses, the user is told.
    r = Run(about, "script", {"PATH=" + root() + "/nothing", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Tessary Lumora: No program is installed to open the web address:\n"
                         "https://www.corvane.example/"),
              std::string::npos)
        << r.err;
}

} // namespace
