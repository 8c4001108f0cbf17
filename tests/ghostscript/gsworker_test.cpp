// The interpreter's process is a program of its own: it is found beside the program or where
// the build made it, and it holds nothing of the program that started it (no descriptor, no
// lock, none of its memory). The run's time limit counts wall-clock time.
#include "ghostscript/gsession.h"
#include "ghostscript/worker.h"
#include "machine_fixture.h"

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using machinetest::MachineTest;
using tessary::GsSession;

class GsWorkerTest : public MachineTest {};

// The processes this one has started, from every thread's list of children.
std::set<pid_t> children() {
    std::set<pid_t> out;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
            for (pid_t p; in >> p;) out.insert(p);
        }
        closedir(d);
    }
    return out;
}

std::string link_of(const std::string &path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, (size_t)n) : "";
}

// Whether the process's readable memory holds the text.
bool memory_holds(pid_t pid, const std::string &text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return false;
    bool found = false;
    std::string line, area;
    while (!found && std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        char perms[8] = {};
        if (sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) != 3 || perms[0] != 'r' ||
            to - from > (1ull << 30))
            continue;
        area.resize(to - from);
        ssize_t n = pread(mem, area.data(), area.size(), (off_t)from);
        if (n > 0 && memmem(area.data(), (size_t)n, text.data(), text.size())) found = true;
    }
    close(mem);
    return found;
}

TEST_F(GsWorkerTest, TheProcessHoldsNothingOfTheProgram) {
    // A descriptor left open across exec by mistake, with a lock on it that another thread
    // holds while the session starts, and a password in the program's memory.
    std::string locked = native("locked");
    testutil::writefile(locked, "x");
    int inherited = open(locked.c_str(), O_RDWR); // no O_CLOEXEC
    ASSERT_GE(inherited, 0);
    std::string secret = "pw-" + std::to_string(getpid()) + "-never-in-the-interpreter";
    std::mutex held;
    std::atomic<bool> locking{false}, done{false};
    std::thread holder([&] {
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(inherited, F_OFD_SETLK, &fl), 0);
        std::lock_guard<std::mutex> guard(held);
        locking = true;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!locking) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::set<pid_t> before = children();
    GsSession s;
    ASSERT_EQ(s.create(), 0);
    std::set<pid_t> after = children();
    pid_t worker = 0;
    for (pid_t p : after)
        if (!before.count(p)) worker = p;
    ASSERT_GT(worker, 0);
    std::string proc = "/proc/" + std::to_string(worker);
    EXPECT_EQ(link_of(proc + "/exe"), tessary::gsworker::program(tessary::gsworker::own_folder()));
    // Its descriptors: empty standard input and output, the program's standard error, the
    // socket, and nothing else.
    std::set<int> fds;
    if (DIR *d = opendir((proc + "/fd").c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') fds.insert(atoi(e->d_name));
        closedir(d);
    }
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(link_of(proc + "/fd/0"), "/dev/null");
    EXPECT_EQ(link_of(proc + "/fd/1"), "/dev/null");
    EXPECT_EQ(link_of(proc + "/fd/3").rfind("socket:", 0), 0u);
    // In a group of its own.
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    char state;
    pid_t parent, group;
    fields >> state >> parent >> group;
    EXPECT_EQ(parent, getpid());
    EXPECT_EQ(group, worker);
    // The program's memory stayed with the program.
    ASSERT_TRUE(memory_holds(getpid(), secret));
    EXPECT_FALSE(memory_holds(worker, secret));

    // The lock was never the interpreter's: once the program lets it go, another open gets it.
    done = true;
    holder.join();
    close(inherited);
    int other = open(locked.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(other, F_OFD_SETLK, &fl), 0);
    close(other);

    ASSERT_EQ(s.init({"Tessary", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                      "-sOutputFile=" + native("w.pdf")}),
              0);
    ASSERT_EQ(s.begin(), 0);
    const char page[] = "%!PS\n72 72 moveto /Helvetica findfont 12 scalefont setfont (w) show "
                        "showpage\n";
    EXPECT_EQ(s.feed(page, sizeof page - 1), 0);
    EXPECT_EQ(s.finish(), 0);
    EXPECT_EQ(testutil::readfile(native("w.pdf")).rfind("%PDF-", 0), 0u);
}

TEST_F(GsWorkerTest, TheProgramIsFoundBesideTheProgramFirst) {
    std::string built = tessary::gsworker::program("");
    ASSERT_FALSE(built.empty());
    struct stat st;
    ASSERT_EQ(stat(built.c_str(), &st), 0);
    // A folder without it, one whose tessary-gs cannot be run, and one where it can.
    std::string none = native("none"), plain = native("plain"), beside = native("beside");
    for (const std::string &d : {none, plain, beside}) ASSERT_TRUE(tessary::make_dirs(d));
    testutil::writefile(plain + "/tessary-gs", "not a program");
    chmod((plain + "/tessary-gs").c_str(), 0644);
    ASSERT_EQ(symlink(built.c_str(), (beside + "/tessary-gs").c_str()), 0);
    EXPECT_EQ(tessary::gsworker::program(none), built);
    EXPECT_EQ(tessary::gsworker::program(plain), built);
    EXPECT_EQ(tessary::gsworker::program(beside), beside + "/tessary-gs");
}

TEST_F(GsWorkerTest, TheProgramRefusesToRunByHand) {
    std::string built = tessary::gsworker::program("");
    auto r = testutil::run({built, "1", "/tmp", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not run by hand"), std::string::npos) << r.err;
}

TEST_F(GsWorkerTest, TheTimeLimitCountsWallClockTimeBetweenCalls) {
    // A caller that waits (for input that does not come) between its calls: the run ends at
    // the limit all the same, as soon as the caller asks.
    GsSession s;
    ASSERT_EQ(s.create(), 0);
    EXPECT_EQ(s.time_left_ms(), -1);
    s.set_time_limit(300);
    ASSERT_EQ(s.init({"Tessary", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                      "-sOutputFile=" + native("t.pdf")}),
              0);
    ASSERT_EQ(s.begin(), 0);
    long long left = s.time_left_ms();
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 300);
    EXPECT_EQ(s.check_time_limit(), 0);
    EXPECT_EQ(s.feed("%!PS\n", 5), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(s.time_left_ms(), 0);
    EXPECT_EQ(s.check_time_limit(), tessary::kGsTimedOut);
    EXPECT_FALSE(s.active());
    EXPECT_EQ(s.finish(), tessary::kGsTimedOut);
    EXPECT_EQ(s.time_left_ms(), -1);
}

} // namespace

namespace {

struct Text {
    std::string out;
};

int keep_text(void *h, const char *t, int n) {
    static_cast<Text *>(h)->out.append(t, n > 0 ? (size_t)n : 0);
    return n;
}

// Entries of the machine's temporary folder that a run of the interpreter made.
std::vector<std::string> runs_in(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (strncmp(e->d_name, "tessary-gs-", 11) == 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

const char kJob[] = "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                    "72 720 moveto (Fed ahead) show showpage\n";

TEST_F(GsWorkerTest, BatchesSentAheadGoInOrderAndTheirResultComesLater) {
    struct Case {
        const char *name;
        std::vector<std::string> batches;
        bool failed;        // finish() reports a failure
        const char *absent; // text that must never be printed
    } cases[] = {
        // Pieces that split a token and a line, in both halves of the area in turn.
        {"split", {"%!PS\n/Helv", "etica findfont 24 scalefont setfont\n72 7", "20 moveto (Fed",
                   " ahead) show showpage\n"},
         false, nullptr},
        // A failure in one batch: the batch after it, already on its way, is never run.
        {"failure", {"%!PS\nnosuchoperator\n", "(after the failure) print flush\n", kJob}, true,
         "after the failure"},
        // A quit: what follows is not run, and the run still ends well.
        {"quit", {kJob, "quit\n", "(after the quit) print flush\n"}, false, "after the quit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Text text;
        tessary::GsCallbacks cb;
        cb.out = cb.err = keep_text;
        cb.handle = &text;
        GsSession s;
        ASSERT_EQ(s.create(cb, false), 0); // its creation is answered to init
        std::string out = native(std::string(c.name) + ".pdf");
        ASSERT_EQ(s.init({"Tessary", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + out}), 0);
        ASSERT_EQ(s.begin(), 0);
        char *in_flight = nullptr;
        int worst = 0;
        for (const std::string &b : c.batches) {
            char *area = s.feed_buffer();
            ASSERT_NE(area, nullptr);
            EXPECT_NE(area, in_flight) << "the half still being worked on";
            memcpy(area, b.data(), b.size());
            int code = s.feed_ahead(b.size());
            worst = std::min(worst, code);
            // Sent unless the run has failed or quit meanwhile.
            in_flight = code == 0 && !s.quit() ? area : nullptr;
        }
        int status = s.finish();
        EXPECT_EQ(status < 0, c.failed) << status;
        if (c.failed) {
            EXPECT_EQ(worst, status); // told by the feed that collected it
        } else {
            EXPECT_EQ(testutil::readfile(out).rfind("%PDF-", 0), 0u);
        }
        if (c.absent) {
            EXPECT_EQ(text.out.find(c.absent), std::string::npos) << text.out;
        }
    }
}

TEST_F(GsWorkerTest, AProcessStartedAheadIsTakenOrEnded) {
    std::string temp = native("drive_c/Windows/Temp");
    // Started ahead: the next create takes that process, and starts no other.
    GsSession::start_ahead();
    std::set<pid_t> ahead = children();
    ASSERT_EQ(runs_in(temp).size(), 1u);
    {
        GsSession s;
        ASSERT_EQ(s.create(), 0);
        EXPECT_EQ(children(), ahead);
        ASSERT_EQ(s.init({"Tessary", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                          "-sOutputFile=" + native("a.pdf")}),
                  0);
        ASSERT_EQ(s.begin(), 0);
        EXPECT_EQ(s.feed(kJob, sizeof kJob - 1), 0);
        EXPECT_EQ(s.finish(), 0);
    }
    EXPECT_TRUE(runs_in(temp).empty());
    EXPECT_EQ(testutil::readfile(native("a.pdf")).rfind("%PDF-", 0), 0u);
    // One that no session takes is ended, its folder removed; a second start ahead while
    // one waits starts nothing more.
    std::set<pid_t> before = children();
    GsSession::start_ahead();
    GsSession::start_ahead();
    EXPECT_EQ(runs_in(temp).size(), 1u);
    GsSession::discard_ahead();
    EXPECT_TRUE(runs_in(temp).empty());
    EXPECT_EQ(children(), before);
    // A session that holds an instance has nothing started ahead beside it.
    GsSession holder;
    ASSERT_EQ(holder.create(), 0);
    GsSession::start_ahead();
    EXPECT_EQ(runs_in(temp).size(), 1u);
    holder.cancel();
    EXPECT_TRUE(runs_in(temp).empty());
}

} // namespace
