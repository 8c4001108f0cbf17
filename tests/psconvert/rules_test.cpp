// The small rules of the converter: decimal values, the permission word, the folder picker's
// path rules.
#include "decimal.h"
#include "folderrules.h"
#include "permission.h"

#include "machine_fixture.h"
#include "win/file.h"

#include <gtest/gtest.h>

namespace {

TEST(Decimal, ReadsLikeAtoi) {
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {{"3", 3},          {"  -12x", -12},     {"+7", 7},      {"", 0},
                 {"high", 0},       {"\t42", 42},        {"- 1", 0},     {"255", 255},
                 {"16711680", 16711680}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
                 {nullptr, 0}};
    for (const Case &c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(Permission, ValueFromString) {
    struct Case {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {{"1111", true, -4}, {"0000", true, -64}, {"1010", true, -44}, {"111", true, -36},
                 {"1x1y", true, -44}, {"11111", true, -4}, {"11", false, 0}, {"", false, 0},
                 {nullptr, false, 0}};
    for (const Case &c : cases) {
        int32_t v = 12345;
        EXPECT_EQ(PermissionValue(c.text, &v), c.ok) << (c.text ? c.text : "null");
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(FolderRules, Components) {
    struct Case {
        const char *component;
        bool valid;
    } cases[] = {{"name", true},     {"a b", true},       {"", false},     {" a", false},
                 {"a ", false},      {"\ta", false},      {".hidden", false}, {"a.", false},
                 {"a.b", true},      {"bad|name", false}, {"a*", false},   {"a?b", false},
                 {"a<b", false},     {"a>b", false},      {"a\"b", false}, {"a:b", false},
                 {"a/b", false},     {"a\\b", false},     {"\xb1\xb9\xbe\xee", true}};
    for (const Case &c : cases) EXPECT_EQ(IsValidPathComponent(c.component), c.valid) << c.component;
}

class FolderRulesTest : public machinetest::MachineTest {};

TEST_F(FolderRulesTest, CheckAndCreate) {
    struct Case {
        const char *path;
        FolderMode mode;
        int result;
    } cases[] = {
        {"C:\\bad|name", FOLDER_CHECK, 1}, {"C:\\a\\", FOLDER_CHECK, 1},
        {"C:\\.hidden", FOLDER_CHECK, 1},  {"C:\\a.", FOLDER_CHECK, 1},
        {"\\\\server\\share", FOLDER_CHECK, 1}, {"D:", FOLDER_CHECK, 1},
        {"", FOLDER_CHECK, 1},             {"1:\\x", FOLDER_CHECK, 1},
        {"C:/x", FOLDER_CHECK, 1},         {"C:\\", FOLDER_CHECK, 0},
        {"C:\\", FOLDER_CREATE, 0},        {"C:\\missing\\sub", FOLDER_CHECK, 0},
        {"D:\\", FOLDER_CREATE, 2},        {"D:\\x", FOLDER_CREATE, 2},
        {"C:\\new\\sub", FOLDER_CREATE, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckOrCreateFolder(c.path, c.mode), c.result) << c.path << " mode " << c.mode;
    // Create mode made every folder along the path; check mode made none.
    EXPECT_TRUE(GetFileAttributesA("C:\\new") & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_NE(GetFileAttributesA("C:\\new\\sub"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("C:\\missing"), INVALID_FILE_ATTRIBUTES);
}

} // namespace
