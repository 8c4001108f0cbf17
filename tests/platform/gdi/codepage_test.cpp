// Code-page conversion: the ANSI code page from the machine's setting (949 when unset), the
// size queries, short buffers, invalid input and characters a code page lacks.
#include "gdi/winnls.h"

#include "machine_fixture.h"
#include "win/registry.h"
#include "win/winerror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CodePage : public machinetest::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        tessary::reset_acp();
    }
    void TearDown() override {
        tessary::reset_acp();
        MachineTest::TearDown();
    }
    std::u16string wide(UINT cp, const std::string &bytes, DWORD flags = 0) {
        int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        std::u16string w(static_cast<size_t>(n), u'\0');
        if (n > 0) {
            EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), w.data(), n), n);
        }
        return w;
    }
    std::string narrow(UINT cp, const std::u16string &w, BOOL *useddefault = nullptr) {
        int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<size_t>(n), '\0');
        if (n > 0) {
            EXPECT_EQ(WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                                          useddefault),
                      n);
        }
        return s;
    }
};

TEST_F(CodePage, AnsiIsKoreanUnlessTheMachineSaysOtherwise) {
    EXPECT_EQ(GetACP(), 949u);
    // "가" is B0 A1 in code page 949: one UTF-16 unit, and back to the same two bytes.
    EXPECT_EQ(wide(CP_ACP, "\xB0\xA1"), u"\uAC00");
    EXPECT_EQ(narrow(CP_ACP, u"\uAC00"), "\xB0\xA1");

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "ACP", 0, REG_SZ, reinterpret_cast<const BYTE *>("65001"), 6), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(GetACP(), 949u); // read once per process
    tessary::reset_acp();
    EXPECT_EQ(GetACP(), 65001u);
    EXPECT_EQ(wide(CP_ACP, "\xEA\xB0\x80"), u"\uAC00");
}

TEST_F(CodePage, Conversions) {
    struct {
        UINT cp;
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {949, "Tessary", u"Tessary"},
        {949, "\xB0\xA1\xB3\xAA A", u"\uAC00\uB098 A"},
        {949, std::string("a\0b", 3), std::u16string(u"a\0b", 3)}, // counted, so NUL is a character
        {65001, "\xF0\x9F\x98\x80", u"\U0001F600"},                // a surrogate pair
        {1252, "\x80", u"\u20AC"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(wide(c.cp, c.bytes), c.units) << c.cp << " " << c.bytes;
        EXPECT_EQ(narrow(c.cp, c.units), c.bytes) << c.cp << " " << c.bytes;
    }
}

TEST_F(CodePage, TerminatorSizesAndShortBuffers) {
    WCHAR w[8];
    EXPECT_EQ(MultiByteToWideChar(949, 0, "ab", -1, nullptr, 0), 3); // with the terminator
    EXPECT_EQ(MultiByteToWideChar(949, 0, "ab", -1, w, 8), 3);
    EXPECT_EQ(w[2], 0);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(949, 0, "abc", -1, w, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    char b[4];
    const WCHAR ga[] = {0xAC00, 0};
    EXPECT_EQ(WideCharToMultiByte(949, 0, ga, -1, nullptr, 0, nullptr, nullptr), 3);
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(949, 0, ga, 1, b, 1, nullptr, nullptr), 0); // two bytes needed
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(949, 0, nullptr, 1, w, 8), 0);
}

TEST_F(CodePage, InvalidInputAndMissingCharacters) {
    // A lead byte without its trail byte.
    EXPECT_EQ(wide(949, "a\xB0"), u"a\uFFFD");
    WCHAR w[4];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, "a\xB0", 2, w, 4), 0);
    EXPECT_NE(GetLastError(), 0u);

    // Thai is not in code page 949: the default character, reported.
    BOOL used = FALSE;
    EXPECT_EQ(narrow(949, u"a\u0E01b", &used), "a?b");
    EXPECT_TRUE(used);
    used = FALSE;
    EXPECT_EQ(narrow(949, u"ab", &used), "ab");
    EXPECT_FALSE(used);
}

} // namespace

namespace {

// The locale's variables set for one case and put back afterwards.
class LocaleText : public CodePage {
  protected:
    void SetUp() override {
        CodePage::SetUp();
        for (const char *v : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char *old = getenv(v);
            saved_.push_back({v, old ? old : "", old != nullptr});
            unsetenv(v);
        }
    }
    void TearDown() override {
        for (const auto &s : saved_) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        CodePage::TearDown();
    }
    struct Saved {
        const char *name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved_;
};

TEST_F(LocaleText, TerminalTextBecomesAnsi) {
    using tessary::AcpConversion;
    struct Case {
        const char *lc_all, *lang, *text;
        AcpConversion result;
        const char *acp;
    } cases[] = {
        // A UTF-8 terminal: 초안 becomes its code page 949 bytes.
        {"C.UTF-8", nullptr, "\xEC\xB4\x88\xEC\x95\x88", AcpConversion::Done, "\xC3\xCA\xBE\xC8"},
        {nullptr, "ko_KR.UTF-8", "\xEC\xB4\x88\xEC\x95\x88", AcpConversion::Done, "\xC3\xCA\xBE\xC8"},
        {"C.UTF-8", nullptr, "DRAFT", AcpConversion::Done, "DRAFT"},
        // A character code page 949 lacks, and bytes that are not UTF-8.
        {"C.UTF-8", nullptr, "\xF0\x9F\x98\x80", AcpConversion::NotInCodePage, ""},
        {"C.UTF-8", nullptr, "\xC3\xCA", AcpConversion::NotLocaleText, ""},
        // The C locale's text has no known encoding: taken as typed.
        {"C", nullptr, "\xC3\xCA\xBE\xC8", AcpConversion::Done, "\xC3\xCA\xBE\xC8"},
        {nullptr, nullptr, "\xC3\xCA\xBE\xC8", AcpConversion::Done, "\xC3\xCA\xBE\xC8"},
        // A locale that is not installed still names its code set.
        {"ko_KR.EUC-KR", nullptr, "\xC3\xCA\xBE\xC8", AcpConversion::Done, "\xC3\xCA\xBE\xC8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lang ? c.lang : "-"));
        for (auto [name, value] : {std::pair{"LC_ALL", c.lc_all}, std::pair{"LANG", c.lang}}) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        std::string acp;
        EXPECT_EQ(tessary::locale_text_to_acp(c.text, acp), c.result);
        EXPECT_EQ(acp, c.acp);
    }
    EXPECT_EQ(tessary::locale_encoding(), "EUC-KR");
    setenv("LC_ALL", "POSIX", 1);
    EXPECT_EQ(tessary::locale_encoding(), "");
}

} // namespace
