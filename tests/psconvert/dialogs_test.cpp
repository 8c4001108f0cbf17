// The program's menus and dialogs driven by a script of user actions, and the mail step with a
// test mail program that keeps what it receives.
#include "mailtest.h"
#include "ravlin_fixture.h"

#include "ppm.h"

#include <sys/stat.h>

using ravlintest::make_ps;

namespace {

class DialogsTest : public ravlintest::RavlinTest {
  protected:
    // A DWORD of the program's profile, -12345 when missing.
    long profile_int(const char *name) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Corvane\\Ravlin\\Settings", 0, KEY_READ,
                          &k) != 0)
            return -12345;
        DWORD v = 0, size = sizeof v, type = 0;
        LONG rc = RegQueryValueExA(k, name, nullptr, &type, (LPBYTE)&v, &size);
        RegCloseKey(k);
        return rc == 0 && type == REG_DWORD ? (long)(int32_t)v : -12345;
    }
};

TEST_F(DialogsTest, MailStepHandsThePdfToTheMailProgram) {
    testutil::TempDir mail;
    mailtest::install_mail_program(mail.path());
    std::string out = file("report.pdf");
    testutil::RunResult r = ravlin({out, "/emailpdf"}, make_ps(2));
    ASSERT_EQ(r.status, 0) << r.err;
    mailtest::Message m =
        mailtest::parse_message(testutil::readfile(mail.file("received-0.eml")));
    EXPECT_EQ(m.header("Subject"), "report");
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[0].body, " "); // one blank for the one attachment
    EXPECT_TRUE(m.parts[1].body == testutil::readfile(out)) << "attachment differs from the PDF";
    EXPECT_NE(m.parts[1].headers.find("filename=\"report.pdf\""), std::string::npos);
}

TEST_F(DialogsTest, MailWithoutAMailProgram) {
    std::string out = file("out.pdf");
    testutil::RunResult r = ravlin({out, "/emailpdf"}, make_ps(1));
    EXPECT_NE(r.err.find("Unable to load mail system support."), std::string::npos) << r.err;
    // The conversion itself is done.
    EXPECT_EQ(testutil::run({"qpdf", "--check", out}).status, 0);
}

TEST_F(DialogsTest, QualityOutsideThePresetsSelectsNothing) {
    // Quality 7 (from the profile: "/quality 7" alone would make 7 the output and start a
    // conversion): the dialog opens with nothing selected, OK stores -1, Close saves it.
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Corvane\\Ravlin\\Settings", 0,
                              (LPSTR) "", 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr),
              0);
    DWORD seven = 7;
    ASSERT_EQ(RegSetValueExA(k, "Quality", 0, REG_DWORD, (const BYTE *)&seven, sizeof seven), 0);
    RegCloseKey(k);
    testutil::RunResult r = ravlin({}, "", "menu 32771\nclick 1\nclick 1005\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(profile_int("Quality"), -1);
    EXPECT_EQ(profile_int("PaperSize"), 0);
    EXPECT_EQ(profile_int("CloseAfterProcess"), 1);
}

TEST_F(DialogsTest, SettingsReachTheProfileOnlyThroughClose) {
    const char *script = "menu 32771\nselect 1008 3\nclick 1\n"
                         "menu 32778\nclick 1018\nset 1019 210\nset 1020 297\nclick 1\n"
                         "click 1007\nclick 1005\n";
    testutil::RunResult r = ravlin({}, "", script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(profile_int("Quality"), 3);
    EXPECT_EQ(profile_int("PaperSize"), 1);
    EXPECT_EQ(profile_int("PaperW"), 210);
    EXPECT_EQ(profile_int("PaperH"), 297);
    EXPECT_EQ(profile_int("CloseAfterProcess"), 0);
    // Ending through the title bar writes nothing.
    r = ravlin({}, "", "menu 32771\nselect 1008 1\nclick 1\nclose\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(profile_int("Quality"), 3);
}

TEST_F(DialogsTest, ConvertCommand) {
    std::string ps = file("job.ps");
    testutil::writefile(ps, make_ps(2));
    std::string script = "menu 32774\nfile " + ps + "\nfile " + file("job.pdf") + "\n";
    testutil::RunResult r = ravlin({}, "", script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::run({"qpdf", "--check", file("job.pdf")}).status, 0);
}

TEST_F(DialogsTest, ConfigurationWritesTheFolders) {
    std::string script = "menu 32775\nclick 1017\nfolder C:\\gs\\lib\nclick 1\nclose\n";
    testutil::RunResult r = ravlin({}, "", script);
    ASSERT_EQ(r.status, 0) << r.err;
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary", 0, KEY_READ, &k), 0);
    char buf[256] = {};
    DWORD size = sizeof buf, type = 0;
    ASSERT_EQ(RegQueryValueExA(k, "GSLibPath", nullptr, &type, (LPBYTE)buf, &size), 0);
    RegCloseKey(k);
    EXPECT_EQ(std::string(buf, size), "C:\\gs\\lib"); // stored without its NUL
}

TEST_F(DialogsTest, FolderPickerCreatesATypedFolderAfterAsking) {
    // Typing the missing C:\new\sub asks once, then creates both folders.
    std::string script = "menu 32775\nclick 1018\nset 14148 C:\\new\\sub\nclick 1\nanswer YES\n"
                         "click 1\nclose\n";
    testutil::RunResult r = ravlin({}, "", script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("does not exist. Do you want the folder to be created?"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(testutil::fileexists(native("drive_c/new/sub")));
}

} // namespace

namespace {

class RunTest : public ravlintest::RavlinTest {
  protected:
    void set_profile_int(const char *name, DWORD v) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Corvane\\Ravlin\\Settings", 0,
                                  (LPSTR) "", 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr),
                  0);
        ASSERT_EQ(RegSetValueExA(k, name, 0, REG_DWORD, (const BYTE *)&v, sizeof v), 0);
        RegCloseKey(k);
    }
    bool encrypted(const std::string &pdf) {
        testutil::RunResult r = testutil::run({"qpdf", "--show-encryption", pdf});
        return r.out.find("File is not encrypted") == std::string::npos;
    }
};

TEST_F(RunTest, SecondConversionOfARunIsNotEncrypted) {
    // The dialog stays open after the first conversion; Convert then makes a second one.
    set_profile_int("CloseAfterProcess", 0);
    std::string a = file("a.ps"), b = file("b.ps");
    testutil::writefile(a, ravlintest::make_ps(1, "first"));
    testutil::writefile(b, ravlintest::make_ps(2, "second"));
    std::string script =
        "sleep 1500\nmenu 32774\nfile " + b + "\nfile " + file("b.pdf") + "\nsleep 1500\nclose\n";
    testutil::RunResult r = ravlin({file("a.pdf"), "/source", a, "/security", "u", "o", "1111", "x",
                                    "/watermark", "W", "DejaVu Sans", "255", "40"},
                                   "", script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(encrypted(file("a.pdf")));
    EXPECT_FALSE(encrypted(file("b.pdf")));
    EXPECT_EQ(testutil::run({"qpdf", "--check", file("b.pdf")}).status, 0);
    // The watermark applies to both; the second has its own two pages.
    EXPECT_EQ(testutil::run({"qpdf", "--show-npages", file("b.pdf")}).out, "2\n");
    testutil::Image img = testutil::renderpage(file("b.pdf"), 2, 36);
    int red = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) red += testutil::near(img.at(x, y), 0xFF0000, 50);
    EXPECT_GT(red, 20);
}

TEST_F(RunTest, ShowOpensThePdfWithItsAssociation) {
    // .pdf is associated with a recorder that writes the file it gets.
    std::string recorder = file("viewer.sh");
    testutil::writefile(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/shown\"\n");
    chmod(recorder.c_str(), 0755);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".pdf\\shell\\open\\command", 0, (LPSTR) "", 0,
                              KEY_READ | KEY_WRITE, nullptr, &k, nullptr),
              0);
    std::string command = "\"" + recorder + "\" \"%1\"";
    ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, (const BYTE *)command.data(),
                             (DWORD)command.size()),
              0);
    RegCloseKey(k);
    std::string out = file("shown.pdf");
    testutil::RunResult r = ravlin({out, "/showpdf"}, ravlintest::make_ps(1));
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 100 && !testutil::fileexists(file("shown")); ++i) usleep(20000);
    EXPECT_EQ(testutil::readfile(file("shown")), out);
}

TEST_F(RunTest, MissingInstallationIsTold) {
    ASSERT_EQ(RegDeleteValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary"), 2); // a key
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary", 0, KEY_ALL_ACCESS, &k), 0);
    RegDeleteValueA(k, "GSLibPath");
    RegDeleteValueA(k, "GSFontPath");
    RegCloseKey(k);
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary"), 0);
    std::string out = file("out.pdf");
    testutil::RunResult r = ravlin({out}, ravlintest::make_ps(1));
    size_t n = 0;
    for (size_t at = r.err.find("Invalid Installation."); at != std::string::npos;
         at = r.err.find("Invalid Installation.", at + 1))
        ++n;
    EXPECT_EQ(n, 3u) << r.err;
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(testutil::fileexists(out));
}

} // namespace
