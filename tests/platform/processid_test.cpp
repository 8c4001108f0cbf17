// Processes named by id and start time: a process once ended is told apart from a new one that
// got its number, ancestry through parents, and the groups of everything a group's members
// started.
#include "win/processid.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tessary::ProcessId;

// A child process that runs the shell command and is ended by the destructor; with own_group,
// in a group of its own from before the command starts, as spawned children are.
struct Child {
    pid_t pid = -1;
    explicit Child(const char *command, bool own_group = false) {
        pid = fork();
        if (pid == 0) {
            if (own_group) setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command, (char *)nullptr);
            _exit(127);
        }
    }
    ~Child() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(ProcessId, NamesOneProcessOverTime) {
    ProcessId self = tessary::process_identity();
    EXPECT_EQ(self.pid, getpid());
    EXPECT_NE(self.start, 0u);
    EXPECT_TRUE(tessary::process_alive(self));
    EXPECT_TRUE(tessary::process_alive({self.pid, 0})); // a start time of 0 asks for none
    EXPECT_FALSE(tessary::process_alive({self.pid, self.start + 1})); // another process
    // An ended process, reaped or not, is not alive.
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    ProcessId child = tessary::process_identity(pid);
    for (int i = 0; i < 500 && tessary::process_alive(child); ++i) usleep(10000);
    EXPECT_FALSE(tessary::process_alive(child)); // a zombie now
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(tessary::process_alive(child));
    EXPECT_EQ(tessary::process_identity(pid).start, 0u);

    struct {
        const char *text;
        bool ok;
    } texts[] = {{"12:345", true}, {"12", false}, {"12:", false}, {":3", false},
                 {"0:3", false},   {"12:3x", false}, {"", false}};
    for (const auto &t : texts) {
        ProcessId p;
        EXPECT_EQ(tessary::parse_process_id(t.text, p), t.ok) << t.text;
    }
    ProcessId back;
    ASSERT_TRUE(tessary::parse_process_id(tessary::process_id_text(self), back));
    EXPECT_TRUE(back == self);
}

TEST(ProcessId, DescendantsAndTheirGroups) {
    // A child whose own child has left for a session (and group) of its own.
    char dir[] = "/tmp/processid-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/grandchild";
    std::string command = "setsid sleep 60 & echo $! > " + file + "; exec sleep 60";
    Child child(command.c_str(), true);
    pid_t grandchild = 0;
    for (int i = 0; i < 500 && grandchild == 0; ++i) {
        FILE *f = fopen(file.c_str(), "r");
        if (f) {
            if (fscanf(f, "%d", &grandchild) != 1) grandchild = 0;
            fclose(f);
        }
        if (!grandchild) usleep(10000);
    }
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(tessary::descends_from(grandchild, tessary::process_identity()));
    EXPECT_TRUE(tessary::descends_from(grandchild, tessary::process_identity(child.pid)));
    EXPECT_FALSE(tessary::descends_from(getpid(), tessary::process_identity(child.pid)));
    EXPECT_FALSE(tessary::descends_from(grandchild, {child.pid, 1})); // not that process
    pid_t parent = 0, group = 0;
    ASSERT_TRUE(tessary::process_parent_and_group(grandchild, parent, group));
    EXPECT_EQ(parent, child.pid);
    EXPECT_EQ(group, grandchild);
    std::vector<pid_t> groups = tessary::groups_with_descendants({child.pid});
    EXPECT_NE(std::find(groups.begin(), groups.end(), child.pid), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), grandchild), groups.end());
    // Never this program's own group.
    EXPECT_EQ(std::find(groups.begin(), groups.end(), getpgrp()), groups.end());
    kill(grandchild, SIGKILL);
    (void)!system(("rm -rf " + std::string(dir)).c_str());
}

} // namespace
