#include "afx_fixture.h"
#include "win/registry.h"

using afxtest::AfxTest;

namespace {

class CProbeApp : public CWinApp {};

class CRecordingInfo : public CCommandLineInfo {
  public:
    std::vector<std::string> seen;
    void ParseParam(const char *pszParam, BOOL bFlag, BOOL bLast) override {
        CCommandLineInfo::ParseParam(pszParam, bFlag, bLast);
        seen.push_back(std::string(bFlag ? "flag " : "value ") + pszParam + (bLast ? " (last)" : ""));
    }
};

TEST_F(AfxTest, CommandLineReachesParseParamInOrder) {
    CProbeApp app;
    const char *argv[] = {"/opt/bin/Ravlin", "out.pdf", "/source", "in.ps", "-QUALITY", "3", "/"};
    app.SetArguments(7, const_cast<char **>(argv));
    EXPECT_STREQ(app.m_pszAppName, "Ravlin");
    EXPECT_STREQ(AfxGetAppName(), "Ravlin");
    CRecordingInfo info;
    app.ParseCommandLine(info);
    EXPECT_EQ(info.seen, (std::vector<std::string>{"value out.pdf", "flag source", "value in.ps", "flag QUALITY", "value 3", "flag  (last)"}));
    EXPECT_EQ(info.m_strFileName, "out.pdf");
    EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
}

TEST_F(AfxTest, ProfileUnderTheRegistryKey) {
    CProbeApp app;
    const char *argv[] = {"Ravlin"};
    app.SetArguments(1, const_cast<char **>(argv));
    app.SetRegistryKey("Corvane");
    EXPECT_EQ(app.GetProfileInt("Settings", "Quality", 1), 1u);
    EXPECT_TRUE(app.WriteProfileInt("Settings", "Quality", 3));
    EXPECT_TRUE(app.WriteProfileInt("Settings", "PaperW", -5));
    EXPECT_EQ(app.GetProfileInt("Settings", "Quality", 1), 3u);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("Settings", "PaperW", 0)), -5);
    EXPECT_TRUE(app.WriteProfileString("Settings", "Name", "값"));
    EXPECT_EQ(app.GetProfileString("Settings", "Name"), "값");
    EXPECT_EQ(app.GetProfileInt("Settings", "Name", 9), 9u); // not a DWORD

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Corvane\\Ravlin\\Settings", 0, KEY_READ, &key), 0);
    DWORD type = 0, value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "Quality", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), 0);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 3u);
    RegCloseKey(key);
}

TEST_F(AfxTest, StringTablesFollowTheUsersLanguage) {
    struct Case {
        const char *lc_all, *lc_messages, *lang;
        UINT id;
        const char *text;
    } cases[] = {
        {"", "", "ko_KR.UTF-8", 101, "테스트 정보..."},
        {"", "", "en_US.UTF-8", 101, "About Test..."},
        {"", "", "C", 101, "About Test..."},
        {"", "ko_KR.UTF-8", "en_US.UTF-8", 101, "테스트 정보..."},
        {"C", "ko_KR.UTF-8", "ko_KR.UTF-8", 101, "About Test..."},
        {"", "", "ko_KR.UTF-8", 102, "English only"}, // missing in Korean
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lc_all) + "/" + c.lc_messages + "/" + c.lang);
        setenv("LC_ALL", c.lc_all, 1);
        setenv("LC_MESSAGES", c.lc_messages, 1);
        setenv("LANG", c.lang, 1);
        CString s;
        EXPECT_TRUE(s.LoadString(c.id));
        EXPECT_EQ(s, c.text);
        char buf[8];
        EXPECT_EQ(LoadStringA(nullptr, c.id, buf, sizeof buf), 7); // cut to the buffer
    }
    CString none("kept");
    EXPECT_FALSE(none.LoadString(999));
    EXPECT_EQ(none, "kept");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}

TEST(CStringTest, Operations) {
    CString s("  \tC:\\Out\\A.PDF \r\n");
    s.Trim();
    EXPECT_EQ(s, "C:\\Out\\A.PDF");
    EXPECT_EQ(s.Right(4), ".PDF");
    CString ext = s.Right(4);
    ext.MakeLower();
    EXPECT_EQ(ext, ".pdf");
    EXPECT_EQ(s.Left(s.GetLength() - 4) + ".tmp", "C:\\Out\\A.tmp");
    EXPECT_EQ(s.Right(99), s);
    EXPECT_EQ(s.Mid(3, 3), "Out");
    EXPECT_EQ(s.ReverseFind('\\'), 6);
    EXPECT_EQ(s.Find("Out"), 3);
    CString folder("C:\\gs\\fonts");
    EXPECT_EQ(folder.Replace("fonts", "Resource\\"), 1);
    EXPECT_EQ(folder, "C:\\gs\\Resource\\");
    CString twice("a.b.c");
    EXPECT_EQ(twice.Replace(".", ".."), 2);
    EXPECT_EQ(twice, "a..b..c");
    CString f;
    f.Format("%d%%", 50);
    EXPECT_EQ(f, "50%");
    CString big;
    big.Format("%s", std::string(5000, 'x').c_str());
    EXPECT_EQ(big.GetLength(), 5000);
    EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
    char *buf = f.GetBuffer(10);
    strcpy(buf, "xy");
    f.ReleaseBuffer();
    EXPECT_EQ(f, "xy");
    CString korean("한글 ");
    korean.MakeUpper();
    EXPECT_EQ(korean, "한글 "); // bytes of other characters stay
}

} // namespace
