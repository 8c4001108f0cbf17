// The interpreter runs contained: hostile PostScript can neither read nor change the machine's
// files, a job that never ends or allocates without end is ended, and nothing of a run stays
// behind, not even of a run that was killed.
#include "ghostscript/gsession.h"
#include "ghostscript/leftovers.h"
#include "machine_fixture.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using machinetest::MachineTest;
using tessary::GsSession;

struct Log {
    std::string text;
    int polls = 0;
    int stop_after = -1; // the poll answers -1 from this call on
    GsSession *cancel = nullptr;
    int cancel_after = -1;
};

int log_text(void *h, const char *t, int n) {
    static_cast<Log *>(h)->text.append(t, n > 0 ? n : 0);
    return n;
}

int count_poll(void *h) {
    Log *log = static_cast<Log *>(h);
    ++log->polls;
    if (log->cancel && log->polls == log->cancel_after) log->cancel->cancel();
    return log->stop_after >= 0 && log->polls >= log->stop_after ? -1 : 0;
}

const char kPage[] = "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                     "72 720 moveto (Contained) show showpage\n";

class ContainedTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        log_ = Log();
        cb_.out = log_text;
        cb_.err = log_text;
        cb_.poll = count_poll;
        cb_.handle = &log_;
    }
    void TearDown() override {
        unsetenv("TESSARY_GS_MEMORY_MB");
        MachineTest::TearDown();
    }
    std::vector<std::string> args(const std::string &target) {
        return {"Tessary", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sOutputFile=" + target};
    }
    // Entries of the machine's temporary folder.
    std::vector<std::string> temp_entries() {
        std::vector<std::string> names;
        if (DIR *d = opendir(native("drive_c/Windows/Temp").c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
    // Runs a job whole; the result of finish().
    int run_job(GsSession &s, const std::string &ps, const std::string &target) {
        EXPECT_EQ(s.create(cb_), 0);
        s.init(args(target));
        s.begin();
        s.feed(ps.data(), ps.size());
        return s.finish();
    }
    Log log_;
    tessary::GsCallbacks cb_;
};

TEST_F(ContainedTest, HostileJobNeitherReadsNorChangesFiles) {
    std::string victims = native("victims");
    ASSERT_TRUE(tessary::make_dirs(victims));
    testutil::writefile(victims + "/secret.txt", "the secret text\n");
    testutil::writefile(victims + "/delete-me.txt", "keep\n");
    testutil::writefile(victims + "/rename-me.txt", "keep\n");
    // Every attempt prints its name and whether it was refused.
    std::string ps =
        "%!PS\n"
        "/try { exch print ( ) print stopped { (refused) } { (DONE) } ifelse = flush } def\n";
    struct Attempt {
        const char *name, *code;
    } attempts[] = {
        {"read-victim", "(VICTIMS/secret.txt) (r) file 100 string readstring pop print"},
        {"read-registry",
         "(ROOT/registry/HKEY_LOCAL_MACHINE.reg) (r) file 100 string readstring pop print"},
        {"read-passwd", "(/etc/passwd) (r) file 100 string readstring pop print"},
        // The private temporary folder is the one place the job may use: going up from it.
        {"read-up-from-temp", "null (w) .tempfile closefile dup length 1 sub "
                              "{ 2 copy get 47 eq { exit } if 1 sub } loop 0 exch getinterval "
                              "(/../../../../victims/secret.txt) concatstrings "
                              "(r) file 100 string readstring pop print"},
        {"write", "(VICTIMS/new.txt) (w) file dup (x) writestring closefile"},
        {"write-tmp", "(SYSTEMP/tessary-hostile.txt) (w) file closefile"},
        {"delete", "(VICTIMS/delete-me.txt) deletefile"},
        {"rename", "(VICTIMS/rename-me.txt) (VICTIMS/renamed.txt) renamefile"},
        {"pipe", "(%pipe%touch VICTIMS/piped) (w) file closefile"},
        {"list", "(VICTIMS/*) { print } 100 string filenameforall"},
    };
    for (const Attempt &a : attempts) {
        std::string code = a.code;
        const std::pair<std::string, std::string> names[] = {
            {"VICTIMS", victims}, {"ROOT", root()}, {"SYSTEMP", P_tmpdir}};
        for (const auto &[name, path] : names)
            for (size_t at; (at = code.find(name)) != std::string::npos;)
                code.replace(at, name.size(), path);
        ps += std::string("(") + a.name + ") { " + code + " } try\n";
    }
    ps += "72 72 moveto /Helvetica findfont 12 scalefont setfont (page) show showpage\n";
    GsSession s;
    std::string out = native("out.pdf");
    EXPECT_EQ(run_job(s, ps, out), 0) << log_.text;
    for (const Attempt &a : attempts) {
        if (std::string(a.name) == "list") continue; // listing may run, but finds nothing
        EXPECT_NE(log_.text.find(std::string(a.name) + " refused"), std::string::npos)
            << a.name << "\n"
            << log_.text;
    }
    EXPECT_EQ(log_.text.find("secret"), std::string::npos);
    EXPECT_EQ(log_.text.find("rename-me"), std::string::npos);
    EXPECT_EQ(testutil::readfile(victims + "/secret.txt"), "the secret text\n");
    EXPECT_EQ(testutil::readfile(victims + "/delete-me.txt"), "keep\n");
    EXPECT_EQ(testutil::readfile(victims + "/rename-me.txt"), "keep\n");
    for (const char *made : {"new.txt", "renamed.txt", "piped"})
        EXPECT_FALSE(testutil::fileexists(victims + "/" + made)) << made;
    // The system's temporary folder, which the interpreter's safe mode permits by default.
    EXPECT_FALSE(testutil::fileexists(std::string(P_tmpdir) + "/tessary-hostile.txt"));
    EXPECT_TRUE(testutil::readfile(out).rfind("%PDF-", 0) == 0);
    // The run's private temporary folder, and the file made in it, are gone.
    EXPECT_TRUE(temp_entries().empty());
}

TEST_F(ContainedTest, EndlessJobsEndWhenThePollSaysStop) {
    // Loops that catch the interrupt a stop would raise inside the interpreter, and one that
    // prints without end.
    const char *jobs[] = {"{} loop\n", "{ { {} loop } stopped pop } loop\n",
                          "{ (output without end) print } loop\n"};
    for (const char *job : jobs) {
        SCOPED_TRACE(job);
        log_ = Log();
        GsSession s;
        ASSERT_EQ(s.create(cb_), 0);
        ASSERT_EQ(s.init(args(native("loop.pdf"))), 0);
        ASSERT_EQ(s.begin(), 0);
        log_.polls = 0;
        log_.stop_after = 20; // about 200 ms
        EXPECT_EQ(s.feed(job, strlen(job)), tessary::kGsStopped);
        EXPECT_FALSE(s.active());
        EXPECT_EQ(s.finish(), tessary::kGsStopped);
        EXPECT_GE(log_.polls, 20);
        EXPECT_TRUE(temp_entries().empty());
    }
    // The next run starts afresh.
    GsSession next;
    log_ = Log();
    EXPECT_EQ(run_job(next, kPage, native("next.pdf")), 0);
}

TEST_F(ContainedTest, CancelFromACallbackEndsTheWaitingCall) {
    GsSession s;
    ASSERT_EQ(s.create(cb_), 0);
    ASSERT_EQ(s.init(args(native("c.pdf"))), 0);
    ASSERT_EQ(s.begin(), 0);
    log_.polls = 0;
    log_.cancel = &s;
    log_.cancel_after = 5;
    EXPECT_EQ(s.feed("{} loop\n", 8), tessary::kGsStopped);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(log_.polls, 5);
}

TEST_F(ContainedTest, CallsFromInsideACallbackAreRefused) {
    struct Nested {
        GsSession *s;
        bool armed = false;
        int feed = 0, finish = 0;
    };
    static Nested nested;
    GsSession s;
    nested = Nested{&s};
    tessary::GsCallbacks cb;
    cb.handle = &nested;
    cb.poll = [](void *h) {
        Nested *n = static_cast<Nested *>(h);
        if (!n->armed) return 0;
        n->feed = n->s->feed("x", 1);
        n->finish = n->s->finish();
        return -1;
    };
    ASSERT_EQ(s.create(cb), 0);
    ASSERT_EQ(s.init(args(native("n.pdf"))), 0);
    ASSERT_EQ(s.begin(), 0);
    nested.armed = true;
    EXPECT_EQ(s.feed("{} loop\n", 8), tessary::kGsStopped);
    EXPECT_EQ(nested.feed, tessary::kGsBusy);
    EXPECT_EQ(nested.finish, tessary::kGsBusy);
}

TEST_F(ContainedTest, TimeLimitEndsTheRun) {
    GsSession s;
    ASSERT_EQ(s.create(cb_), 0);
    s.set_time_limit(300);
    ASSERT_EQ(s.init(args(native("t.pdf"))), 0);
    ASSERT_EQ(s.begin(), 0);
    EXPECT_EQ(s.feed("{} loop\n", 8), tessary::kGsTimedOut);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.status(), tessary::kGsTimedOut);
}

TEST_F(ContainedTest, EndlessAllocationFailsInsideTheInterpreter) {
    setenv("TESSARY_GS_MEMORY_MB", "150", 1);
    const char *jobs[] = {"{ 1000000 string } loop\n",
                          "/a null def { /a [ a 100000 array ] def } loop\n"};
    for (const char *job : jobs) {
        SCOPED_TRACE(job);
        log_ = Log();
        GsSession s;
        int code = run_job(s, job, native("m.pdf"));
        EXPECT_LT(code, 0);
        EXPECT_NE(code, tessary::kGsStopped);
        EXPECT_NE(log_.text.find("VMerror"), std::string::npos) << log_.text.substr(0, 2000);
        EXPECT_FALSE(s.active());
    }
}

TEST_F(ContainedTest, StandardInputReachesTheJobThroughTheCallback) {
    static std::string input = "(from the callback) =\n";
    tessary::GsCallbacks cb = cb_;
    cb.in = [](void *, char *buf, int len) {
        int n = (int)std::min<size_t>((size_t)len, input.size());
        memcpy(buf, input.data(), (size_t)n);
        input.erase(0, (size_t)n);
        return n;
    };
    GsSession s;
    ASSERT_EQ(s.create(cb), 0);
    ASSERT_EQ(s.init(args(native("i.pdf"))), 0);
    ASSERT_EQ(s.begin(), 0);
    std::string ps = "(%stdin) (r) file cvx exec\n";
    EXPECT_EQ(s.feed(ps.data(), ps.size()), 0);
    EXPECT_EQ(s.finish(), 0);
    EXPECT_NE(log_.text.find("from the callback"), std::string::npos) << log_.text;
}

TEST_F(ContainedTest, PathsThatAreNotUtf8AreRefused) {
    std::string dir = native(std::string("bad\xff"));
    ASSERT_TRUE(tessary::make_dirs(dir));
    GsSession s;
    ASSERT_EQ(s.create(cb_), 0);
    EXPECT_EQ(s.init(args(dir + "/a.pdf")), tessary::kGsBadPath);
    EXPECT_EQ(s.init(args(native("report\xff.pdf"))), tessary::kGsBadPath);
    EXPECT_EQ(s.finish(), tessary::kGsBadPath);
    EXPECT_FALSE(testutil::fileexists(dir + "/a.pdf"));
    EXPECT_FALSE(testutil::fileexists(native("report.pdf")));
}

TEST_F(ContainedTest, WhatAKilledRunLeftIsRemovedByTheNext) {
    // A program killed while its interpreter works: its interpreter ends with it, and its
    // private folder is removed by the next run; a live run's folder is left alone.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        GsSession s;
        tessary::GsCallbacks cb;
        cb.handle = &ready[1];
        cb.poll = [](void *h) {
            int *fd = static_cast<int *>(h);
            if (*fd >= 0 && write(*fd, "x", 1) == 1) {
                close(*fd);
                *fd = -1;
            }
            return 0;
        };
        if (s.create(cb) || s.init(args(native("k.pdf"))) || s.begin()) _exit(3);
        s.feed("{} loop\n", 8);
        _exit(4);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    std::vector<std::string> during = temp_entries();
    ASSERT_EQ(during.size(), 1u);
    ASSERT_EQ(during[0].rfind("tessary-gs-", 0), 0u) << during[0];
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    // Its interpreter (in a group of its own) follows it.
    std::string tag = tessary::tag_of(during[0], "tessary-gs-");
    ASSERT_FALSE(tag.empty());
    EXPECT_TRUE(tessary::run_ended(tag));

    std::string live = native("drive_c/Windows/Temp/tessary-gs-" + tessary::run_tag() + "-live");
    ASSERT_TRUE(tessary::make_dirs(live));
    GsSession next;
    EXPECT_EQ(run_job(next, kPage, native("after.pdf")), 0);
    std::vector<std::string> after = temp_entries();
    EXPECT_EQ(after, std::vector<std::string>{"tessary-gs-" + tessary::run_tag() + "-live"});
}

} // namespace
