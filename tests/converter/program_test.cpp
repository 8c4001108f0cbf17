// The program Tessary_Vexa run headless on an installed machine, driven by scripted clicks as
// a user drives it: every message of the conversion command, the installation messages, the
// permission boxes, the viewer-path dialog, and whole conversions.
#include "conversion_fixture.h"
#include "core/handoff.h"
#include "documents.h"
#include "installer.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <gtest/gtest.h>

namespace {

using namespace convertertest;

class ProgramTest : public InstalledMachine {
  protected:
    // Runs the program with the script; its standard error carries the message boxes as
    // "caption: text".
    testutil::RunResult Run(const std::string &script) {
        std::string path = root() + "/script.txt";
        testutil::writefile(path, script);
        return testutil::run(
            {VEXA_PROGRAM}, "",
            {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless", "TESSARY_UI_SCRIPT=" + path});
    }
    // The lines that pick a source and a target through the browse buttons.
    static std::string Pick(const std::string &source, const std::string &target) {
        return "click 1003\nfile " + source + "\nclick 1004\nfile " + target + "\n";
    }
    static std::string Viewer() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, halvex::kConverterKey, 0, KEY_READ, &key)) return "?";
        char buf[512] = {};
        DWORD size = sizeof buf - 1;
        LSTATUS st = RegQueryValueExA(key, "HwpvwPath", nullptr, nullptr, (BYTE *)buf, &size);
        RegCloseKey(key);
        return st == ERROR_SUCCESS ? std::string(buf, size) : "<none>";
    }
};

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
