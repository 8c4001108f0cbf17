#include "machine_fixture.h"

#include "win/profile.h"
#include "win/winerror.h"

#include <chrono>
#include <cstring>

using machinetest::MachineTest;

namespace {

class ProfileTest : public MachineTest {
  protected:
    std::string ini() { return testutil::readfile(native("drive_c/Windows/win.ini")); }
};

std::string get(const char *section, const char *key, const char *def = "default") {
    char buf[256];
    DWORD n = GetProfileStringA(section, key, def, buf, sizeof buf);
    return std::string(buf, n);
}

TEST_F(ProfileTest, DefaultPrinterEntries) {
    EXPECT_EQ(get("windows", "device"), "default");
    EXPECT_TRUE(WriteProfileStringA("windows", "device", "Tessary Vexa,winspool,QVL:"));
    EXPECT_TRUE(WriteProfileStringA(nullptr, nullptr, nullptr)); // the flush
    EXPECT_EQ(get("Windows", "DEVICE"), "Tessary Vexa,winspool,QVL:");
    EXPECT_TRUE(WriteProfileStringA("devices", "Tessary Vexa", "winspool,QVL:"));
    EXPECT_TRUE(WriteProfileStringA("devices", "Other", "winspool,LPT1:"));
    EXPECT_TRUE(WriteProfileStringA("windows", "device", "Other,winspool,LPT1:"));
    EXPECT_EQ(ini(), "[windows]\r\ndevice=Other,winspool,LPT1:\r\n\r\n"
                     "[devices]\r\nTessary Vexa=winspool,QVL:\r\nOther=winspool,LPT1:\r\n");

    // The names of a section, each ended by a NUL, the list by one more.
    char buf[64];
    DWORD n = GetProfileStringA("devices", nullptr, nullptr, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n + 1), std::string("Tessary Vexa\0Other\0\0", 20));
    n = GetProfileStringA(nullptr, nullptr, nullptr, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n + 1), std::string("windows\0devices\0\0", 17));

    EXPECT_TRUE(WriteProfileStringA("devices", "other", nullptr));
    EXPECT_EQ(get("devices", "Other"), "default");
    EXPECT_TRUE(WriteProfileStringA("devices", nullptr, nullptr));
    EXPECT_EQ(get("devices", "Tessary Vexa"), "default");
    EXPECT_EQ(ini(), "[windows]\r\ndevice=Other,winspool,LPT1:\r\n\r\n");
}

TEST_F(ProfileTest, ReadsWhatOthersWrote) {
    testutil::writefile(native("drive_c/Windows/win.ini"),
                        "; comment\n[windows]\n  device = \"Quoted,winspool,FILE:\"  \n"
                        "load=\n[Extra]\nx=1\n");
    EXPECT_EQ(get("windows", "device"), "Quoted,winspool,FILE:");
    EXPECT_EQ(get("windows", "load"), "");
    EXPECT_EQ(get("windows", "missing", "def  "), "def"); // trailing blanks of the default go
    EXPECT_EQ(get("windows", "missing", nullptr), "");
    // A change keeps the other lines as they were.
    EXPECT_TRUE(WriteProfileStringA("windows", "load", "x"));
    EXPECT_EQ(ini(),
              "; comment\r\n[windows]\r\n  device = \"Quoted,winspool,FILE:\"  \r\nload=x\r\n"
              "[Extra]\r\nx=1\r\n");
}

TEST_F(ProfileTest, CutsWhatDoesNotFit) {
    WriteProfileStringA("windows", "device", "Tessary Vexa,winspool,QVL:");
    char buf[8];
    EXPECT_EQ(GetProfileStringA("windows", "device", "", buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "Tessary");
    EXPECT_EQ(GetProfileStringA(nullptr, nullptr, "", buf, 5), 3u); // a list: size - 2
    EXPECT_EQ(std::string(buf, 5), std::string("win\0\0", 5));
}

TEST_F(ProfileTest, RefusesWhatWouldBreakTheFile) {
    struct Case {
        const char *section, *key, *value;
    } cases[] = {{"devices", "A\r\n[windows]\r\ndevice", "x"},
                 {"devices", "A", "x\ndevice=evil"},
                 {"devices", "A=B", "x"},
                 {"devices", " [windows]", "x"},
                 {"devices", "", "x"},
                 {"dev]ices", "A", "x"},
                 {nullptr, "A", "x"}};
    for (const auto &c : cases) {
        EXPECT_FALSE(WriteProfileStringA(c.section, c.key, c.value)) << c.key;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(testutil::fileexists(native("drive_c/Windows/win.ini")));
}

TEST_F(ProfileTest, ManyProcessesWritingAtOnceLoseNothing) {
    const int kProcs = 24;
    int ok = machinetest::run_children(kProcs, [](int i) {
        std::string key = "Printer " + std::to_string(i);
        std::string value = "winspool,P" + std::to_string(i) + ":";
        bool a = WriteProfileStringA("devices", key.c_str(), value.c_str());
        bool b = WriteProfileStringA(i % 2 ? "odd" : "even", key.c_str(), "1");
        return a && b ? 0 : 1;
    });
    ASSERT_EQ(ok, kProcs);
    for (int i = 0; i < kProcs; ++i) {
        std::string key = "Printer " + std::to_string(i);
        EXPECT_EQ(get("devices", key.c_str()), "winspool,P" + std::to_string(i) + ":");
        EXPECT_EQ(get(i % 2 ? "odd" : "even", key.c_str()), "1");
    }
}

TEST_F(ProfileTest, WriterKilledMidWriteLeavesTheFileWhole) {
    WriteProfileStringA("windows", "device", "Tessary Vexa,winspool,QVL:");
    const size_t kBig = 512 << 10;
    auto start = std::chrono::steady_clock::now();
    WriteProfileStringA("big", "v", std::string(kBig, 'a').c_str());
    // Kill moments spread over about two writes, so that some fall inside the file's writing.
    auto one_write = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    for (int round = 0; round < 8; ++round) {
        machinetest::KilledChild writer([&] {
            for (int n = 0;; ++n)
                WriteProfileStringA("big", "v", std::string(kBig, n % 2 ? 'b' : 'a').c_str());
        });
        writer.kill_after((useconds_t)(one_write * (round + 1) / 4));
        std::vector<char> buf(kBig + 16);
        DWORD n = GetProfileStringA("big", "v", "", buf.data(), (DWORD)buf.size());
        ASSERT_EQ(n, kBig) << "round " << round;
        EXPECT_TRUE(buf[0] == buf[kBig - 1]);
        EXPECT_EQ(get("windows", "device"), "Tessary Vexa,winspool,QVL:");
        EXPECT_TRUE(WriteProfileStringA("after", "round", std::to_string(round).c_str()));
    }
}

} // namespace
