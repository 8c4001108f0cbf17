#include "machine_fixture.h"
#include "mailtest.h"

#include "mapi/libloader.h"
#include "mapi/mapi.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cstring>

using machinetest::MachineTest;

namespace {

class MapiTest : public MachineTest {
  protected:
    std::string received(int n = 0) {
        return testutil::readfile(mail_.file("received-" + std::to_string(n) + ".eml"));
    }
    testutil::TempDir mail_;
};

TEST_F(MapiTest, LoadsOnlyWithAConfiguredMailProgram) {
    EXPECT_EQ(LoadLibraryA("MAPI32.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    mailtest::install_mail_program(mail_.path());
    EXPECT_EQ(LoadLibraryA("KERNEL32.DLL"), nullptr);
    HMODULE m = LoadLibraryA("mapi32.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetProcAddress(m, "MAPISendMailX"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(m, "MAPISendMail")),
              reinterpret_cast<void *>(&MAPISendMail));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m));
    EXPECT_EQ(GetProcAddress(m, "MAPISendMail"), nullptr);
}

TEST_F(MapiTest, AttachmentArrivesWhole) {
    mailtest::install_mail_program(mail_.path());
    // Every byte value, and a length that needs base64 padding.
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < 70000; ++i) pdf += (char)(i * 7 % 256);
    std::string path = mail_.file("report.pdf");
    testutil::writefile(path, pdf);

    std::string win = tessary::windows_path(path);
    MapiFileDesc file{};
    file.lpszPathName = win.data();
    file.nPosition = 0;
    MapiRecipDesc orig{};
    MapiMessage msg{};
    msg.lpszSubject = (LPSTR) "report";
    msg.lpszNoteText = (LPSTR) " ";
    msg.lpOriginator = &orig;
    msg.nFileCount = 1;
    msg.lpFiles = &file;
    ASSERT_EQ(MAPISendMail(0, 0, &msg, MAPI_LOGON_UI | MAPI_DIALOG, 0), (ULONG)SUCCESS_SUCCESS);

    mailtest::Message m = mailtest::parse_message(received());
    EXPECT_EQ(m.header("Subject"), "report");
    EXPECT_EQ(m.header("MIME-Version"), "1.0");
    EXPECT_NE(m.header("Date"), "");
    EXPECT_EQ(m.header("From"), "");
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[0].body, " ");
    EXPECT_NE(m.parts[1].headers.find("Content-Type: application/pdf"), std::string::npos);
    EXPECT_NE(m.parts[1].headers.find("filename=\"report.pdf\""), std::string::npos);
    EXPECT_TRUE(m.parts[1].body == pdf) << "decoded attachment differs from the file";
    // The mail program gets the arguments as configured and no standard input.
    EXPECT_EQ(testutil::readfile(mail_.file("flag-0")), "compose");
    EXPECT_EQ(testutil::readfile(mail_.file("stdin-0")), "");
}

TEST_F(MapiTest, CallerTextsCannotAddHeaderLines) {
    mailtest::install_mail_program(mail_.path());
    std::string path = mail_.file("a\nBcc: x@evil.example.pdf");
    testutil::writefile(path, "data");
    std::string win = tessary::windows_path(path);
    MapiFileDesc file{};
    file.lpszPathName = win.data();
    MapiRecipDesc to{0, MAPI_TO, (LPSTR) "Kim \"Jr\"", (LPSTR) "SMTP:kim@example.org", 0, nullptr};
    MapiMessage msg{};
    msg.lpszSubject = (LPSTR) "line\r\nBcc: x@evil.example";
    msg.nRecipCount = 1;
    msg.lpRecips = &to;
    msg.nFileCount = 1;
    msg.lpFiles = &file;
    ASSERT_EQ(MAPISendMail(0, 0, &msg, 0, 0), (ULONG)SUCCESS_SUCCESS);
    std::string text = received();
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos);
    mailtest::Message m = mailtest::parse_message(text);
    EXPECT_EQ(m.header("Subject").rfind("=?UTF-8?B?", 0), 0u);
    EXPECT_EQ(m.header("To").find("<kim@example.org>") != std::string::npos, true);
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.parts[1].body, "data");
    EXPECT_NE(m.parts[1].headers.find("filename*=UTF-8''a%0ABcc%3A"), std::string::npos);
}

TEST_F(MapiTest, ResultsOfTheMailProgram) {
    struct Case {
        const char *status; // the mail program's exit status, "" for 0
        bool attachment_exists;
        ULONG expected;
    } cases[] = {
        {"", true, SUCCESS_SUCCESS},
        {"1", true, MAPI_USER_ABORT},
        {"3", true, MAPI_E_FAILURE},
        {"", false, MAPI_E_ATTACHMENT_NOT_FOUND},
    };
    mailtest::install_mail_program(mail_.path());
    std::string path = mail_.file("x.pdf");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("status ") + c.status);
        testutil::writefile(mail_.file("status"), *c.status ? c.status : "0");
        if (c.attachment_exists)
            testutil::writefile(path, "x");
        else
            unlink(path.c_str());
        std::string win = tessary::windows_path(path);
        MapiFileDesc file{};
        file.lpszPathName = win.data();
        MapiMessage msg{};
        msg.nFileCount = 1;
        msg.lpFiles = &file;
        EXPECT_EQ(MAPISendMail(0, 0, &msg, MAPI_DIALOG, 0), c.expected);
    }
    // The message file is gone once the mail program has exited.
    std::string temp;
    ASSERT_EQ(tessary::native_path("C:\\Windows\\Temp", temp), 0u);
    EXPECT_EQ(testutil::run({"sh", "-c", "ls '" + temp + "' | grep -c eml"}).out, "0\n");
}

TEST_F(MapiTest, MissingMailProgramFails) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessary\\Mail", 0, (LPSTR) "", 0,
                              KEY_READ | KEY_WRITE, nullptr, &k, nullptr),
              0);
    const char cmd[] = "/nonexistent/mailer %1";
    ASSERT_EQ(RegSetValueExA(k, "Command", 0, REG_SZ, (const BYTE *)cmd, sizeof cmd - 1), 0);
    RegCloseKey(k);
    HMODULE m = LoadLibraryA("MAPI32.DLL");
    ASSERT_NE(m, nullptr);
    MapiMessage msg{};
    EXPECT_EQ(MAPISendMail(0, 0, &msg, MAPI_DIALOG, 0), (ULONG)MAPI_E_FAILURE);
    FreeLibrary(m);
}

} // namespace
