// Run tags and what they tell of a run: a tag names one process by its id and start time, and
// that run has ended once the process is no longer alive, also while its parent has not reaped
// it yet.
#include "ghostscript/leftovers.h"
#include "machine_fixture.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using machinetest::MachineTest;

class LeftoversTest : public MachineTest {};

TEST(RunTag, TextsThatAreTags) {
    struct Case {
        const char *text;
        bool tag;
    } cases[] = {{"123.456", true},     {"123.0", false},  {"0.456", false},
                 {"123", false},        {"123.", false},   {".456", false},
                 {"12a.456", false},    {"-1.456", false}, {"1234567890.456", false},
                 {"123.45678901234567890123", false}, {"", false}};
    for (const auto &c : cases) {
        tessary::ProcessId p;
        EXPECT_EQ(tessary::parse_run_tag(c.text, p), c.tag) << c.text;
        EXPECT_FALSE(!c.tag && tessary::run_ended(c.text)) << c.text << ": no run, none ended";
    }
    tessary::ProcessId self;
    ASSERT_TRUE(tessary::parse_run_tag(tessary::run_tag(), self));
    EXPECT_TRUE(self == tessary::process_identity());
    EXPECT_FALSE(tessary::run_ended(tessary::run_tag()));
    EXPECT_EQ(tessary::tag_of(".ravlin-" + tessary::run_tag() + "-x.pdf", ".ravlin-"),
              tessary::run_tag());
    EXPECT_EQ(tessary::tag_of(".ravlin-12-x.pdf", ".ravlin-"), "");
}

TEST_F(LeftoversTest, AKilledRunEndsAtOnceReapedOrNot) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        std::string tag = tessary::run_tag();
        std::string dir = native("tessary-gs-" + tag + "-left");
        tessary::make_dirs(dir);
        (void)!write(ready[1], tag.data(), tag.size());
        close(ready[1]);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char buf[64];
    ssize_t n = read(ready[0], buf, sizeof buf);
    close(ready[0]);
    ASSERT_GT(n, 0);
    std::string tag(buf, (size_t)n);
    EXPECT_FALSE(tessary::run_ended(tag)); // alive
    tessary::remove_leftovers(root(), "tessary-gs-");
    EXPECT_TRUE(testutil::fileexists(native("tessary-gs-" + tag + "-left")));

    kill(pid, SIGKILL);
    // A zombie until reaped: its run has ended all the same, and its folder goes.
    bool zombie = false;
    for (int i = 0; i < 500 && !zombie; ++i) {
        zombie = testutil::readfile("/proc/" + std::to_string(pid) + "/stat").find(") Z ") !=
                 std::string::npos;
        if (!zombie) usleep(10000);
    }
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(tessary::run_ended(tag));
    tessary::remove_leftovers(root(), "tessary-gs-");
    EXPECT_FALSE(testutil::fileexists(native("tessary-gs-" + tag + "-left")));
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(tessary::run_ended(tag));
}

} // namespace
