#include "machine_fixture.h"

#include "win/registry.h"
#include "win/winerror.h"

#include <chrono>
#include <cstring>

using machinetest::MachineTest;

namespace {

const char *kKey = "SOFTWARE\\Corvane\\Tessary Vexa";

class RegistryTest : public MachineTest {
  protected:
    HKEY create(HKEY root, const char *path, REGSAM access = 0x2001F) {
        HKEY k = nullptr;
        DWORD disp = 0;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, (LPSTR) "", REG_OPTION_NON_VOLATILE, access,
                                  nullptr, &k, &disp),
                  ERROR_SUCCESS);
        return k;
    }
    std::string hive_text(const char *hive) {
        return testutil::readfile(native(std::string("registry/") + hive + ".reg"));
    }
};

LONG set_sz(HKEY k, const char *name, const std::string &data) {
    return RegSetValueExA(k, name, 0, REG_SZ, (const BYTE *)data.data(), (DWORD)data.size());
}

LONG set_dword(HKEY k, const char *name, DWORD v) {
    return RegSetValueExA(k, name, 0, REG_DWORD, (const BYTE *)&v, sizeof v);
}

std::string query(HKEY k, const char *name, DWORD *type = nullptr) {
    DWORD size = 0;
    LONG err = RegQueryValueExA(k, name, nullptr, type, nullptr, &size);
    std::string buf(size, '\0');
    if (err == ERROR_SUCCESS)
        err = RegQueryValueExA(k, name, nullptr, type, (LPBYTE)buf.data(), &size);
    return err == ERROR_SUCCESS ? buf.substr(0, size) : "<error " + std::to_string(err) + ">";
}

TEST_F(RegistryTest, CreateSetQueryAndReopen) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);

    DWORD disp = 0;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, (LPSTR) "", 0, 0x2001F, nullptr, &k, &disp),
        ERROR_SUCCESS);
    EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
    // Stored as given: without the NUL, or with it.
    EXPECT_EQ(set_sz(k, "PSFileName", "C:\\Windows\\temp.ps"), ERROR_SUCCESS);
    EXPECT_EQ(set_sz(k, "GSLibPath", std::string("C:\\gs\\lib\0", 10)), ERROR_SUCCESS);
    EXPECT_EQ(set_dword(k, "Ask Name", 0), ERROR_SUCCESS);
    EXPECT_EQ(set_dword(k, "Tick Count", 0xDEADBEEF), ERROR_SUCCESS);
    RegCloseKey(k);

    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\CORVANE\\tessary vexa", 0, (LPSTR) "",
                              0, 0x2001F, nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, (DWORD)REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);

    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Corvane\\Tessary Vexa", 0,
                            KEY_QUERY_VALUE, &k),
              ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(query(k, "psfilename", &type), "C:\\Windows\\temp.ps");
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(query(k, "GSLibPath"), std::string("C:\\gs\\lib\0", 10));
    DWORD v = 0, size = sizeof v;
    EXPECT_EQ(RegQueryValueExA(k, "Tick Count", nullptr, &type, (LPBYTE)&v, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    EXPECT_EQ(v, 0xDEADBEEFu);
    EXPECT_EQ(query(k, "Missing"), "<error 2>");
    RegCloseKey(k);

    // The hive is a readable text file.
    std::string text = hive_text("HKEY_LOCAL_MACHINE");
    EXPECT_NE(text.find("[SOFTWARE\\Corvane\\Tessary Vexa]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"PSFileName\"=\"C:\\\\Windows\\\\temp.ps\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"GSLibPath\"=\"C:\\\\gs\\\\lib\\x00\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"Tick Count\"=dword:deadbeef\n"), std::string::npos);
}

TEST_F(RegistryTest, QuerySizesAndMoreData) {
    HKEY k = create(HKEY_CURRENT_USER, "Software\\Test");
    ASSERT_EQ(set_sz(k, "Path", "0123456789"), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "Path", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    char buf[8];
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(k, "Path", nullptr, nullptr, (LPBYTE)buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(RegQueryValueExA(k, "Path", nullptr, nullptr, (LPBYTE)buf, nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(k, "Path", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    RegCloseKey(k);
}

TEST_F(RegistryTest, OddBytesSurviveTheTextForm) {
    HKEY k = create(HKEY_CLASSES_ROOT, "odd[key]%\x01\xc7\xd1");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += (char)c;
    std::string quoted = "a\"b\\c\r\n[x]=y";
    ASSERT_EQ(set_sz(k, "all bytes", all), ERROR_SUCCESS);
    ASSERT_EQ(set_sz(k, quoted.c_str(), quoted), ERROR_SUCCESS);
    ASSERT_EQ(set_sz(k, nullptr, "default"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "bin", 0, REG_BINARY, (const BYTE *)"\x00\xff", 2), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "short dword", 0, REG_DWORD, (const BYTE *)"\x01\x02", 2),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "empty", 0, REG_MULTI_SZ, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "ODD[KEY]%\x01\xc7\xd1", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    DWORD type;
    EXPECT_EQ(query(k, "all bytes"), all);
    EXPECT_EQ(query(k, quoted.c_str()), quoted);
    EXPECT_EQ(query(k, ""), "default");
    EXPECT_EQ(query(k, "bin", &type), std::string("\x00\xff", 2));
    EXPECT_EQ(type, (DWORD)REG_BINARY);
    EXPECT_EQ(query(k, "short dword", &type), "\x01\x02");
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    EXPECT_EQ(query(k, "empty", &type), "");
    EXPECT_EQ(type, (DWORD)REG_MULTI_SZ);
    RegCloseKey(k);
    // Every line of the file is one record: no raw line break got in.
    std::string text = hive_text("HKEY_CLASSES_ROOT");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;
}

TEST_F(RegistryTest, ErrorCodes) {
    HKEY k = create(HKEY_LOCAL_MACHINE, kKey);
    HKEY sub = create(k, "Sub");
    RegCloseKey(sub);
    HKEY r = nullptr;
    struct Case {
        const char *what;
        LONG got, want;
    } cases[] = {
        {"open bad path", RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\\\Corvane", 0, KEY_READ, &r),
         ERROR_BAD_PATHNAME},
        {"open no result", RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, nullptr),
         ERROR_INVALID_PARAMETER},
        {"open bad handle", RegOpenKeyExA((HKEY)0x1234, "x", 0, KEY_READ, &r),
         ERROR_INVALID_HANDLE},
        {"close bad handle", RegCloseKey((HKEY)0x1234), ERROR_INVALID_HANDLE},
        {"close predefined", RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS},
        {"delete key with subkey", RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey), ERROR_ACCESS_DENIED},
        {"delete missing key", RegDeleteKeyA(k, "Nope"), ERROR_FILE_NOT_FOUND},
        {"delete missing value", RegDeleteValueA(k, "Nope"), ERROR_FILE_NOT_FOUND},
        {"delete subkey", RegDeleteKeyA(k, "Sub"), ERROR_SUCCESS},
        {"open deleted", RegOpenKeyExA(k, "Sub", 0, KEY_READ, &r), ERROR_FILE_NOT_FOUND},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    // Access is checked against what the handle was opened with.
    HKEY ro = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &ro), ERROR_SUCCESS);
    EXPECT_EQ(set_dword(ro, "x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(ro, "x"), ERROR_ACCESS_DENIED);
    HKEY sub2 = nullptr;
    EXPECT_EQ(RegCreateKeyExA(ro, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub2, nullptr),
              ERROR_ACCESS_DENIED);
    HKEY wo = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &wo), ERROR_SUCCESS);
    EXPECT_EQ(set_dword(wo, "x", 1), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(wo, "x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(wo, "x"), ERROR_SUCCESS);

    // A handle whose key is deleted fails from then on.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
    EXPECT_EQ(set_dword(k, "x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExA(ro, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    RegCloseKey(ro);
    RegCloseKey(wo);
    // The rest of the path stays.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane", 0, KEY_READ, &r),
              ERROR_SUCCESS);
    RegCloseKey(r);
}

TEST_F(RegistryTest, DamagedHiveIsReportedAndKept) {
    const std::string damaged = "[SOFTWARE]\n\"broken=\n";
    testutil::writefile(native("registry/HKEY_LOCAL_MACHINE.reg"), damaged);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &k),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(testutil::readfile(native("registry/HKEY_LOCAL_MACHINE.reg")), damaged);
    // The other hives are not affected.
    HKEY u = create(HKEY_CURRENT_USER, "Software");
    EXPECT_EQ(set_dword(u, "x", 1), ERROR_SUCCESS);
    RegCloseKey(u);
}

TEST_F(RegistryTest, ManyProcessesWritingAtOnceLoseNothing) {
    const int kProcs = 24, kValues = 4;
    int ok = machinetest::run_children(kProcs, [](int i) {
        for (int j = 0; j < kValues; ++j) {
            HKEY k = nullptr;
            std::string path = std::string(kKey) + "\\P" + std::to_string(i % 3);
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &k, nullptr) != ERROR_SUCCESS)
                return 1;
            std::string name = "v" + std::to_string(i) + "_" + std::to_string(j);
            if (set_dword(k, name.c_str(), (DWORD)(i * 100 + j)) != ERROR_SUCCESS) return 1;
            RegCloseKey(k);
        }
        return 0;
    });
    ASSERT_EQ(ok, kProcs);
    for (int i = 0; i < kProcs; ++i) {
        HKEY k = nullptr;
        std::string path = std::string(kKey) + "\\P" + std::to_string(i % 3);
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
        for (int j = 0; j < kValues; ++j) {
            std::string name = "v" + std::to_string(i) + "_" + std::to_string(j);
            DWORD v = 0, size = sizeof v;
            EXPECT_EQ(RegQueryValueExA(k, name.c_str(), nullptr, nullptr, (LPBYTE)&v, &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(v, (DWORD)(i * 100 + j));
        }
        RegCloseKey(k);
    }
}

TEST_F(RegistryTest, WriterKilledMidWriteLeavesTheHiveWhole) {
    HKEY k = create(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_EQ(set_sz(k, "Keep", "kept"), ERROR_SUCCESS);
    const size_t kBig = 512 << 10;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(set_sz(k, "Big", std::string(kBig, 'a')), ERROR_SUCCESS);
    // Kill moments spread over about two writes, so that some fall inside the file's writing.
    auto one_write = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    int killed_running = 0;
    for (int round = 0; round < 8; ++round) {
        machinetest::KilledChild writer([&] {
            for (int n = 0;; ++n)
                set_sz(k, "Big", std::string(kBig, n % 2 ? 'b' : 'a'));
        });
        killed_running += writer.kill_after((useconds_t)(one_write * (round + 1) / 4));
        std::string big = query(k, "Big");
        ASSERT_EQ(big.size(), kBig) << "round " << round;
        EXPECT_TRUE(big == std::string(kBig, 'a') || big == std::string(kBig, 'b'));
        EXPECT_EQ(query(k, "Keep"), "kept");
        // The killed writer's lock went with it.
        EXPECT_EQ(set_dword(k, "After", (DWORD)round), ERROR_SUCCESS);
    }
    EXPECT_GT(killed_running, 0);
    RegCloseKey(k);
}

TEST_F(RegistryTest, HalfWrittenTemporaryFileIsIgnoredAndReplaced) {
    HKEY k = create(HKEY_LOCAL_MACHINE, kKey);
    ASSERT_EQ(set_sz(k, "Keep", "kept"), ERROR_SUCCESS);
    std::string tmp = native("registry/HKEY_LOCAL_MACHINE.reg.tmp");
    testutil::writefile(tmp, "[SOFTWARE\\Cor"); // what a writer killed mid-write leaves
    EXPECT_EQ(query(k, "Keep"), "kept");
    EXPECT_EQ(set_sz(k, "New", "new"), ERROR_SUCCESS);
    EXPECT_FALSE(testutil::fileexists(tmp));
    EXPECT_EQ(query(k, "Keep"), "kept");
    EXPECT_EQ(query(k, "New"), "new");
    RegCloseKey(k);
}

} // namespace
