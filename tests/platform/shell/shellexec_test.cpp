#include "machine_fixture.h"

#include "process/process.h"
#include "shell/shellapi.h"
#include "win/file.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <string>
#include <sys/stat.h>
#include <vector>

using machinetest::MachineTest;

namespace {

class ShellTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // A program that writes each of its arguments on a line of args.txt beside it.
        recorder_ = native("drive_c/record");
        testutil::writefile(recorder_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done"
                                       " > \"$(dirname \"$0\")/args.txt\"\n");
        ASSERT_EQ(chmod(recorder_.c_str(), 0755), 0);
    }
    void set_default(const std::string &key, const std::string &value, DWORD type = REG_SZ) {
        HKEY h;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(h, nullptr, 0, type, (const BYTE *)value.c_str(),
                                 (DWORD)value.size()),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    // Runs a verb with the process handle returned, waits for it; the recorded arguments.
    std::vector<std::string> run(const char *verb, const std::string &file, const char *params,
                                 ULONG mask = SEE_MASK_NOCLOSEPROCESS) {
        unlink(native("drive_c/args.txt").c_str());
        SHELLEXECUTEINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = mask | SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = verb;
        info.lpFile = file.c_str();
        info.lpParameters = params;
        info.nShow = SW_SHOW;
        last_ok_ = ShellExecuteExA(&info);
        last_inst_ = (intptr_t)info.hInstApp;
        if (!last_ok_) {
            EXPECT_EQ(info.hProcess, nullptr);
            return {};
        }
        EXPECT_GT(last_inst_, 32);
        EXPECT_NE(info.hProcess, nullptr);
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), (DWORD)WAIT_OBJECT_0);
        CloseHandle(info.hProcess);
        std::vector<std::string> lines;
        std::string text = testutil::readfile(native("drive_c/args.txt")), line;
        for (char c : text) {
            if (c == '\n') lines.push_back(line), line.clear();
            else line += c;
        }
        return lines;
    }
    std::string recorder_;
    BOOL last_ok_ = FALSE;
    intptr_t last_inst_ = 0;
};

TEST_F(ShellTest, VerbsFoundThroughTheRegistry) {
    set_default(".ppt", "PowerPoint.Show");
    set_default("PowerPoint.Show\\shell\\printto\\command",
                "\"C:\\record\" /pt \"%1\" \"%2\" \"%3\" \"%4\"");
    set_default("PowerPoint.Show\\shell\\print\\command", "C:\\record /p %1");
    // A command under the extension itself, and one that names no placeholder.
    set_default(".hwd\\shell\\print\\command", "C:\\record -x");
    set_default(".ext\\shell\\open\\command", "%TESSARY_SHELL_PROGRAM% \"%1\" %*",
                REG_EXPAND_SZ);
    setenv("TESSARY_SHELL_PROGRAM", recorder_.c_str(), 1);

    std::string doc = native("drive_c/my slides -x.ppt"); // blank and "-x" in the name
    testutil::writefile(doc, "x");
    std::string hwd = native("drive_c/a.HWD");
    testutil::writefile(hwd, "x");
    std::string ext = native("drive_c/b.ext");
    testutil::writefile(ext, "x");

    struct Case {
        const char *verb;
        std::string file;
        const char *params;
        std::vector<std::string> args;
    } cases[] = {
        {"printto", doc, "\"Tessary Vexa\" \"Tessary Vexa\" \"QVL:\"",
         {"/pt", doc, "Tessary Vexa", "Tessary Vexa", "QVL:"}},
        // Missing parameters leave their words empty.
        {"printto", doc, nullptr, {"/pt", doc, "", "", ""}},
        {"print", doc, nullptr, {"/p", doc}},
        // The Windows path of the file reaches the program as its native path.
        {"print", "C:\\my slides -x.ppt", nullptr, {"/p", doc}},
        // No placeholder: the file is appended; parameters without placeholders are dropped.
        {"print", hwd, "one \"two three\"", {"-x", hwd}},
        // %* gives every parameter word; the command's program comes from the environment.
        {"open", ext, "p1 \"p 2\"", {ext, "p1", "p 2"}},
        {nullptr, ext, nullptr, {ext}}, // no verb: "open"
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.verb, c.file, c.params), c.args) << (c.verb ? c.verb : "(null)") << " " << c.file;
        EXPECT_TRUE(last_ok_);
    }
}

TEST_F(ShellTest, EnvironmentSubstitutionInTheCommandNeverInTheFile) {
    // The command's own variables are expanded; a file (or parameter) named like a variable
    // reaches the program as it is, so another document is never printed in its place.
    setenv("TESSARY_SHELL_FOLDER", "C:\\Windows", 1);
    setenv("TESSARY_SHELL_OTHER", "x.txt", 1);
    set_default(".txt\\shell\\print\\command", "%TESSARY_SHELL_FOLDER%\\..\\record %1 %2");
    testutil::writefile(native("drive_c/Windows/x.txt"), "the other document");
    testutil::writefile(native("drive_c/%TESSARY_SHELL_OTHER%.txt"), "the user's document");
    EXPECT_EQ(run("print", "C:\\%TESSARY_SHELL_OTHER%.txt", "%TESSARY_SHELL_OTHER%",
                  SEE_MASK_DOENVSUBST),
              (std::vector<std::string>{native("drive_c/%TESSARY_SHELL_OTHER%.txt"),
                                        "%TESSARY_SHELL_OTHER%"}));
    // A file named by a variable is not looked up through it (a relative Linux path, whose
    // backslash is part of the name: no such file).
    run("print", "%TESSARY_SHELL_FOLDER%\\x.txt", nullptr, SEE_MASK_DOENVSUBST);
    EXPECT_FALSE(last_ok_);
    EXPECT_EQ(last_inst_, SE_ERR_FNF);
    // Without the flag the command's variable stays as written, and its program is not found.
    run("print", "C:\\%TESSARY_SHELL_OTHER%.txt", nullptr, 0);
    EXPECT_FALSE(last_ok_);
    unsetenv("TESSARY_SHELL_FOLDER");
    unsetenv("TESSARY_SHELL_OTHER");
}

TEST_F(ShellTest, OpenOfAnAddressGoesToXdgOpen) {
    // A stand-in xdg-open that notes its argument, first on PATH.
    std::string bin = native("bin");
    ASSERT_TRUE(tessary::make_dirs(bin));
    testutil::writefile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" +
                                               native("drive_c/args.txt") + "\"\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const char *old = getenv("PATH");
    std::string saved = old ? old : "";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    for (const char *url : {"https://www.corvane.example/a?b=1&c=%41", "http://x.example/",
                            "mailto:someone@corvane.example"}) {
        EXPECT_EQ(run("open", url, nullptr), std::vector<std::string>{url}) << url;
        EXPECT_TRUE(last_ok_) << url;
    }
    // Where no xdg-open is installed, the call fails and says that nothing handles it.
    setenv("PATH", native("empty").c_str(), 1);
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.lpVerb = "open";
    info.lpFile = "https://www.corvane.example/";
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ((intptr_t)info.hInstApp, SE_ERR_NOASSOC);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_ASSOCIATION);
    // Other verbs, and names that only look like addresses, are files.
    info.lpVerb = "print";
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ((intptr_t)info.hInstApp, SE_ERR_PNF);
    setenv("PATH", saved.c_str(), 1);
}

TEST_F(ShellTest, Failures) {
    set_default(".ppt\\shell\\print\\command", "C:\\missing-program %1");
    testutil::writefile(native("drive_c/a.ppt"), "x");
    testutil::writefile(native("drive_c/a.unknown"), "x");
    struct {
        const char *verb, *file;
        int inst;
        DWORD error;
    } cases[] = {
        {"print", "C:\\absent.ppt", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
        {"print", "C:\\no folder\\absent.ppt", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
        {"print", "C:\\a.unknown", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
        {"printto", "C:\\a.ppt", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
        {"print", "C:\\a.ppt", SE_ERR_FNF, ERROR_FILE_NOT_FOUND}, // its program is missing
        {"print", "", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
    };
    for (const auto &c : cases) {
        SHELLEXECUTEINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = c.verb;
        info.lpFile = c.file;
        info.hProcess = (HANDLE)1;
        SetLastError(0);
        EXPECT_FALSE(ShellExecuteExA(&info)) << c.file;
        EXPECT_EQ((intptr_t)info.hInstApp, c.inst) << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.file;
        EXPECT_EQ(info.hProcess, nullptr);
        EXPECT_EQ((intptr_t)ShellExecuteA(nullptr, c.verb, c.file, nullptr, nullptr, SW_SHOW),
                  c.inst);
    }
    SHELLEXECUTEINFOA bad = {};
    EXPECT_FALSE(ShellExecuteExA(&bad));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

TEST_F(ShellTest, OpenFallsBackToXdgOpen) {
    // A stand-in xdg-open first on PATH records what it was asked to open.
    std::string bin = native("bin");
    ASSERT_TRUE(tessary::make_dirs(bin));
    testutil::writefile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" +
                                               native("drive_c/args.txt") + "\"\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    std::string old = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old).c_str(), 1);
    std::string pdf = native("drive_c/out.pdf");
    testutil::writefile(pdf, "%PDF-1.4");
    EXPECT_EQ(run("open", "C:\\out.pdf", nullptr), std::vector<std::string>{pdf});
    // Without any xdg-open, open has no association.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ((intptr_t)ShellExecuteA(nullptr, "open", "C:\\out.pdf", nullptr, nullptr, SW_SHOW),
              SE_ERR_NOASSOC);
    setenv("PATH", old.c_str(), 1);
}

} // namespace
