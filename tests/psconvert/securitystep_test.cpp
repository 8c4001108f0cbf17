// The security step on real files: the output is encrypted as asked, or left exactly as it was.
#include "outputswap.h"
#include "securitystep.h"

#include "machine_fixture.h"
#include "pdfbuild.h"
#include "win/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class SecurityStepTest : public machinetest::MachineTest {
  protected:
    // Files beside the output other than the output itself.
    int temp_files() {
        return std::stoi(
            testutil::run({"sh", "-c", "ls -A '" + dir_.path() + "' | grep -v '^out.pdf$' | wc -l"}).out);
    }
    testutil::TempDir dir_;
};

TEST_F(SecurityStepTest, EncryptsWithThePermissionWord) {
    if (!testutil::havetool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    std::string out = dir_.file("out.pdf");
    testutil::writefile(out, testutil::makepages(3));
    ASSERT_EQ(EncryptOutput(tessary::windows_path(out), "user", "owner", -44), 0);
    testutil::RunResult check = testutil::run({"qpdf", "--check", "--password=user", out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    testutil::RunResult show =
        testutil::run({"qpdf", "--show-encryption", "--password=owner", out});
    EXPECT_NE(show.out.find("R = 3"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("print low resolution: allowed"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("P = -44"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("modify annotations: not allowed"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("extract for any purpose: allowed"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("modify other: not allowed"), std::string::npos) << show.out;
    EXPECT_EQ(temp_files(), 0);
}

TEST_F(SecurityStepTest, FailuresLeaveTheOutputAlone) {
    struct Case {
        const char *name;
        std::string content; // "" for a missing file
        int code;
    } cases[] = {
        {"missing", "", -2},
        {"not a PDF", "this is not a PDF at all", -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir_.file("out.pdf");
        unlink(out.c_str());
        if (!c.content.empty()) testutil::writefile(out, c.content);
        EXPECT_EQ(EncryptOutput(tessary::windows_path(out), "u", "o", -4), c.code);
        EXPECT_EQ(testutil::fileexists(out), !c.content.empty());
        if (!c.content.empty()) {
            EXPECT_EQ(testutil::readfile(out), c.content);
        }
        EXPECT_EQ(temp_files(), 0);
    }
}

TEST_F(SecurityStepTest, AFailedSaveRemovesItsTemporaryFile) {
    std::string out = dir_.file("out.pdf");
    testutil::writefile(out, "old");
    EXPECT_EQ(SaveOverOutput(tessary::windows_path(out), [](const char *temp) {
                  testutil::writefile(temp, "partial");
                  return -2;
              }),
              -2);
    EXPECT_EQ(testutil::readfile(out), "old");
    EXPECT_EQ(temp_files(), 0);
    // A save into a folder that cannot be replaced keeps the temporary file from lingering.
    EXPECT_EQ(SaveOverOutput("Z:\\nonexistent-folder\\x.pdf", [](const char *) { return 0; }), -2);
    EXPECT_EQ(temp_files(), 0);
}

} // namespace
