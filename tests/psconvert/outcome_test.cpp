// What a run of Ravlin leaves and says: the exit status, the message and the files for the
// command lines users type; the earlier output kept on every failure, stop and signal; a
// symbolic link and names Ghostscript could not take; runs into one name at once; the
// terminal's text in the ANSI code page; and hostile PostScript contained.
#include "mailtest.h"
#include "ravlin_fixture.h"

#include "afx/xserver.h"
#include "ppm.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using ravlintest::make_ps;

extern char **environ;

namespace {

// A tmpfs mounted on an existing folder for as long as the object lives; only root can
// mount one, so `mounted` tells whether the test can go on.
struct SmallDisk {
    std::string dir;
    bool mounted;
    SmallDisk(const std::string &at, const std::string &options)
        : dir(at),
          mounted(getuid() == 0 &&
                  testutil::run({"mount", "-t", "tmpfs", "-o", options, "tmpfs", at}).status == 0) {
    }
    ~SmallDisk() {
        if (mounted) testutil::run({"umount", dir});
    }
};

// PostScript of pages of incompressible pictures, about 135 KB of image data each.
std::string picture_pages(int pages, unsigned seed) {
    std::string ps = "%!PS\n";
    static const char hex[] = "0123456789abcdef";
    for (int page = 0; page < pages; ++page) {
        ps += "gsave 100 100 translate 300 300 scale 150 150 8 [150 0 0 -150 0 150] "
              "{ currentfile 450 string readhexstring pop } false 3 colorimage\n";
        for (int i = 0; i < 150 * 150 * 3; ++i) {
            seed = seed * 1103515245 + 12345;
            ps += hex[(seed >> 16) & 15];
            ps += hex[(seed >> 20) & 15];
        }
        ps += "\ngrestore showpage\n";
    }
    return ps;
}

// Entries of a folder whose names start with prefix.
std::vector<std::string> entries(const std::string &folder, const std::string &prefix = "") {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n.compare(0, prefix.size(), prefix) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

// The process's children (of every thread).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> kids;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string &t : entries(tasks)) {
        std::ifstream in(tasks + "/" + t + "/children");
        for (long k; in >> k;)
            kids.push_back((pid_t)k);
    }
    return kids;
}

bool gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits (up to 30 s) until cond holds.
bool wait_for(const std::function<bool()> &cond) {
    for (int i = 0; i < 3000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

const char kEndless[] = "%!PS\n{ { {} loop } stopped pop } loop\n";

class OutcomeTest : public ravlintest::RavlinTest {
  protected:
    void SetUp() override {
        RavlinTest::SetUp();
        ps_ = file("in.ps");
        testutil::writefile(ps_, make_ps(2));
        testutil::writefile(file("endless.ps"), kEndless);
    }
    // Nothing of a run is left beside its output or in the machine's temporary folder.
    void expect_no_leftovers(const std::string &folder) {
        EXPECT_EQ(entries(folder, ".ravlin-"), std::vector<std::string>{}) << folder;
        EXPECT_EQ(entries(native("drive_c/Windows/Temp")), std::vector<std::string>{});
    }
    bool whole_pdf(const std::string &path) {
        return testutil::run({"qpdf", "--check", path}).status == 0;
    }
    int pages(const std::string &pdf) {
        testutil::RunResult r = testutil::run({"qpdf", "--show-npages", pdf});
        return r.status == 0 ? std::stoi(r.out) : -1;
    }
    // Starts Ravlin headless with the arguments and the standard input from a file; its
    // standard error goes to the file errors (or nowhere).
    pid_t start(const std::vector<std::string> &args, const std::string &input,
                const std::vector<std::string> &env = {}, const std::string &errors = "") {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("TESSARY_MACHINE", root().c_str(), 1);
            setenv("TESSARY_UI", "headless", 1);
            setenv("LC_ALL", "C", 1);
            for (const std::string &e : env)
                putenv(strdup(e.c_str()));
            int fd = open(input.c_str(), O_RDONLY);
            dup2(fd, 0);
            int null = errors.empty() ? open("/dev/null", O_WRONLY)
                                      : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null, 2);
            std::vector<char *> argv = {const_cast<char *>(RAVLIN_PATH)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execve(RAVLIN_PATH, argv.data(), environ);
            _exit(127);
        }
        return pid;
    }
    static int status_of(pid_t pid) {
        int st = 0;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    // The exit status once the process has ended, within a minute; -1 (and the process
    // killed) when it has not.
    static int status_within_a_minute(pid_t pid) {
        for (int i = 0; i < 6000; ++i) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid)
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        status_of(pid);
        return -1;
    }
    std::string ps_;
};

TEST_F(OutcomeTest, CommandLines) {
    std::string out = file("out.pdf");
    std::string ps = ps_;
    testutil::writefile(file("garbage.ps"), "%!PS\nthis is not ( valid postscript } at all\n");
    ASSERT_TRUE(tessary::make_dirs(file("folder.pdf")));
    // out.pdf /source in.ps /watermark values...: text, face, colour, size, angle, margin X,
    // margin Y, spacing, style, opacity, position
    auto wm = [&](std::vector<std::string> values) {
        std::vector<std::string> args = {out, "/source", ps, "/watermark"};
        args.insert(args.end(), values.begin(), values.end());
        return args;
    };
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string message; // on standard error, or on standard output for the usage
        bool made;           // a whole PDF at out.pdf afterwards
        std::string input = "";
    } cases[] = {
        {"plain", {out, "/source", ps}, 0, "", true},
        {"from the standard input", {out}, 0, "", true, make_ps(1)},
        {"quality and a Linux path", {out, "/source", ps, "/quality", "3"}, 0, "", true},
        {"the input forgotten as a value", {out, ps}, 1, "Unknown argument: " + ps, false},
        {"an unknown switch",
         {out, "/source", ps, "/shwopdf"},
         1,
         "Unknown argument: /shwopdf",
         false},
        {"a twelfth watermark value",
         wm({"DRAFT", "DejaVu Sans", "255", "40", "0", "0", "0", "0", "0", "0", "0", "twelfth"}), 1,
         "Unknown argument: twelfth", false},
        {"usage /?", {"/?"}, 0, "Usage: Ravlin OUT.pdf", false},
        {"usage -h", {"-h"}, 0, "Usage: Ravlin OUT.pdf", false},
        {"usage --help", {"--help"}, 0, "Usage: Ravlin OUT.pdf", false},
        {"the output after the switches",
         {"/source", ps, out},
         1,
         "overwrite the PostScript",
         false},
        {"a negative angle",
         wm({"DRAFT", "DejaVu Sans", "255", "48", "-45", "0", "0", "0", "1", "0", "0"}), 0, "",
         true},
        {"a negative margin as a fraction", wm({"DRAFT", "DejaVu Sans", "255", "48", "0", "-.5"}),
         0, "", true},
        {"a colour that is not a number", wm({"DRAFT", "DejaVu Sans", "red", "48"}), 1,
         "Watermark value 3 is not a number: red", false},
        {"no size", wm({"DRAFT", "DejaVu Sans", "255"}), 1,
         "size must be more than 0 points (it is 0)", false},
        {"a negative size", wm({"DRAFT", "DejaVu Sans", "255", "-20"}), 1,
         "size must be more than 0 points (it is -20)", false},
        {"opacity beyond 0 to 5",
         wm({"DRAFT", "DejaVu Sans", "255", "48", "0", "0", "0", "0", "0", "-7", "0"}), 0, "",
         true},
        {"short permission string",
         {out, "/source", ps, "/security", "u", "o", "11"},
         1,
         "permission string",
         false},
        {"no mail program",
         {out, "/source", ps, "/emailpdf"},
         1,
         "Unable to load mail system support.",
         true},
        {"no viewer",
         {out, "/source", ps, "/showpdf"},
         1,
         "No program was found to open the PDF file",
         true},
        {"rejected PostScript",
         {out, "/source", file("garbage.ps")},
         1,
         "could not convert",
         false},
        {"output folder missing",
         {file("no/out.pdf"), "/source", ps},
         1,
         "folder of the PDF file does not exist",
         false},
        {"output is a folder", {file("folder.pdf"), "/source", ps}, 1, "is a folder", false},
        {"missing input", {out, "/source", file("missing.ps")}, 1, "cannot be read", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "no viewer" && testutil::havetool("xdg-open")) continue;
        unlink(out.c_str());
        testutil::RunResult r = ravlin(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err << r.out;
        EXPECT_EQ(testutil::fileexists(out), c.made);
        if (c.made) {
            EXPECT_TRUE(whole_pdf(out));
        }
        expect_no_leftovers(dir_.path());
    }
    // A level beyond 5 counts as 5: /ca and /CA stay inside 0..1.
    unlink(out.c_str());
    ASSERT_EQ(
        ravlin(wm({"DRAFT", "DejaVu Sans", "255", "48", "0", "0", "0", "0", "0", "9", "0"})).status,
        0);
    std::string pdf = testutil::readfile(out);
    EXPECT_NE(pdf.find("/ca 0"), std::string::npos);
    EXPECT_EQ(pdf.find("/ca -"), std::string::npos);

    // The PostScript forgotten at a terminal: told how to give it, instead of a silent wait.
    if (testutil::havetool("script")) {
        unlink(out.c_str());
        testutil::RunResult r =
            testutil::run({"timeout", "60", "script", "-qec",
                           std::string(RAVLIN_PATH) + " '" + out + "'", "/dev/null"},
                          "", {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless", "LC_ALL=C"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("No PostScript was given"), std::string::npos) << r.out;
        EXPECT_FALSE(testutil::fileexists(out));
    }
}

TEST_F(OutcomeTest, NegativeAngleDrawsTheWatermark) {
    // "-45" is a value: every later value keeps its place and the watermark shows.
    std::string out = file("out.pdf");
    ASSERT_EQ(ravlin({out, "/source", ps_, "/watermark", "DRAFT", "DejaVu Sans", "255", "60", "-45",
                      "0", "0", "0", "1", "0", "0"})
                  .status,
              0);
    testutil::Image img = testutil::renderpage(out, 1, 36);
    int red = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (testutil::near(img.at(x, y), 0xFF0000, 60)) ++red;
    EXPECT_GT(red, 100);
}

TEST_F(OutcomeTest, MailAndViewerSteps) {
    testutil::TempDir mail;
    mailtest::install_mail_program(mail.path());
    std::string out = file("out.pdf");
    struct Case {
        const char *status; // the mail program's exit status
        int exit;
        const char *message;
    } cases[] = {{"0", 0, ""}, {"1", 0, ""}, {"3", 1, "Send Mail failed to send message."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("mail program exits ") + c.status);
        testutil::writefile(mail.file("status"), c.status);
        testutil::RunResult r = ravlin({out, "/source", ps_, "/emailpdf"});
        EXPECT_EQ(r.status, c.exit) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(whole_pdf(out));
    }
}

TEST_F(OutcomeTest, EarlierOutputKeptOnEveryFailure) {
    std::string out = file("out.pdf");
    testutil::writefile(file("garbage.ps"), "%!PS\nnosuchoperator\n");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char *message;
    } cases[] = {
        {"PostScript error", {out, "/source", file("garbage.ps")}, {}, "undefined"},
        {"time limit",
         {out, "/source", file("endless.ps")},
         {"TESSARY_GS_TIMEOUT_MS=500"},
         "did not finish within 0.5 seconds"},
        {"endless allocation",
         {out, "/source", file("alloc.ps")},
         {"TESSARY_GS_MEMORY_MB=150"},
         "VMerror"},
        {"security step refused",
         {out, "/source", ps_, "/security", "u", "o", "1"},
         {},
         "permission string"},
    };
    testutil::writefile(file("alloc.ps"), "%!PS\n{ 100000 string } loop\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writefile(out, "the earlier file");
        testutil::RunResult r = ravlin(c.args, "", "", c.env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 3000);
        EXPECT_EQ(testutil::readfile(out), "the earlier file");
        expect_no_leftovers(dir_.path());
    }
}

TEST_F(OutcomeTest, FullDiskIsToldAsSuchAndKeepsTheEarlierOutput) {
    std::string small = file("small");
    ASSERT_TRUE(tessary::make_dirs(small));
    SmallDisk disk(small, "size=200k");
    if (!disk.mounted)
        GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    std::string out = small + "/out.pdf";
    testutil::writefile(out, "the earlier file");
    // Incompressible pictures: far more than the file system holds.
    testutil::writefile(file("pictures.ps"), picture_pages(3, 7));
    testutil::RunResult r = ravlin({out, "/source", file("pictures.ps")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The disk is full"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Ghostscript could not convert"), std::string::npos) << r.err;
    EXPECT_EQ(testutil::readfile(out), "the earlier file");
    EXPECT_EQ(entries(small, ".ravlin-"), std::vector<std::string>{});
    // With the disk full before the start, the work file cannot even be made.
    testutil::writefile(small + "/filler", std::string(400 * 1024, 'x'));
    r = ravlin({out, "/source", ps_});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The disk is full"), std::string::npos) << r.err;
    EXPECT_EQ(testutil::readfile(out), "the earlier file");
}

TEST_F(OutcomeTest, FullDiskInAStepIsToldAsSuch) {
    // The PDF fits on the disk and leaves more than a little room, but its encrypted or
    // watermarked copy does not fit.
    std::string small = file("small");
    ASSERT_TRUE(tessary::make_dirs(small));
    SmallDisk disk(small, "size=260k");
    if (!disk.mounted)
        GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
    testutil::writefile(file("pictures.ps"), picture_pages(2, 11));
    std::string out = small + "/out.pdf";
    struct Case {
        const char *name;
        std::vector<std::string> step;
        const char *message;
        bool made; // the PDF without the step's change
    } cases[] = {
        {"security", {"/security", "u", "o", "1111"}, "The disk is full", false},
        {"watermark",
         {"/watermark", "DRAFT", "DejaVu Sans", "255", "40", "0", "0", "0", "0", "0", "0", "0"},
         "The disk is full: the watermark could not be added",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writefile(out, "the earlier file");
        std::vector<std::string> args = {out, "/source", file("pictures.ps")};
        args.insert(args.end(), c.step.begin(), c.step.end());
        testutil::RunResult r = ravlin(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Ravlin:"), r.err.rfind("Ravlin:")) << "more than one message: " << r.err;
        if (c.made) {
            EXPECT_TRUE(whole_pdf(out));
        } else {
            EXPECT_EQ(testutil::readfile(out), "the earlier file");
        }
        EXPECT_EQ(entries(small, ".ravlin-"), std::vector<std::string>{});
    }
}

TEST_F(OutcomeTest, FolderThatCannotBeWrittenIsNamed) {
    // A read-only file system: the folder is named once, instead of "There is not the PDF
    // file." twice.
    std::string ro = file("readonly");
    ASSERT_TRUE(tessary::make_dirs(ro));
    SmallDisk disk(ro, "ro,size=64k");
    if (!disk.mounted)
        GTEST_SKIP() << "no read-only file system can be mounted here (needs root and tmpfs)";
    testutil::RunResult r =
        ravlin({ro + "/out.pdf", "/source", ps_, "/security", "u", "o", "1111"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The folder of the PDF file cannot be written:\n" + ro), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("There is not the PDF file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Ravlin:"), r.err.rfind("Ravlin:")) << "more than one message: " << r.err;
}

TEST_F(OutcomeTest, SignalsKeepTheEarlierOutputAndEndGhostscript) {
    std::string out = file("out.pdf");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        testutil::writefile(out, "the earlier file");
        pid_t pid = start({out, "/source", file("endless.ps")}, "/dev/null");
        ASSERT_TRUE(wait_for(
            [&] { return !entries(native("drive_c/Windows/Temp"), "tessary-gs-").empty(); }));
        std::vector<pid_t> kids;
        ASSERT_TRUE(wait_for([&] { return !(kids = children_of(pid)).empty(); }));
        kill(pid, sig);
        EXPECT_EQ(status_of(pid), 128 + sig);
        for (pid_t k : kids)
            EXPECT_TRUE(wait_for([&] { return gone(k); })) << "Ghostscript " << k << " outlived it";
        EXPECT_EQ(testutil::readfile(out), "the earlier file");
        expect_no_leftovers(dir_.path());
    }
}

TEST_F(OutcomeTest, DisplayGoneEndsAsAHangUp) {
    // The session's X server ends while a window converts: the program ends as on SIGHUP, its
    // work file removed, instead of leaving it for the next run.
    if (!afxtest::XServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    auto server = std::make_unique<afxtest::XServer>();
    ASSERT_FALSE(server->display().empty()) << "Xvfb is installed but did not start";
    std::string out = file("out.pdf");
    testutil::writefile(out, "the earlier file");
    pid_t pid = start({out, "/source", file("endless.ps")}, "/dev/null",
                      {"TESSARY_UI=window", "DISPLAY=" + server->display()});
    ASSERT_TRUE(wait_for(
        [&] { return !entries(native("drive_c/Windows/Temp"), "tessary-gs-").empty(); }));
    std::vector<pid_t> kids = children_of(pid);
    server.reset();
    EXPECT_EQ(status_of(pid), 128 + SIGHUP);
    for (pid_t k : kids)
        EXPECT_TRUE(wait_for([&] { return gone(k); })) << "Ghostscript " << k << " outlived it";
    EXPECT_EQ(testutil::readfile(out), "the earlier file");
    expect_no_leftovers(dir_.path());
}

TEST_F(OutcomeTest, MailProgramEndsWithTheProgram) {
    // A mail program still open when Ravlin is told to stop ends with it, and the message
    // file that holds the PDF goes too; the PDF itself was in place before the mail step.
    testutil::TempDir mail;
    std::string script = mail.file("composer.sh");
    testutil::writefile(script, "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 60\n");
    chmod(script.c_str(), 0755);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tessary\\Mail", 0, (LPSTR) "", 0,
                              KEY_READ | KEY_WRITE, nullptr, &k, nullptr),
              0);
    set_sz(k, "Command", "\"" + script + "\" %1");
    RegCloseKey(k);
    std::string out = file("out.pdf");
    pid_t pid = start({out, "/source", ps_, "/emailpdf"}, "/dev/null");
    ASSERT_TRUE(wait_for([&] { return !testutil::readfile(mail.file("pid")).empty(); }));
    pid_t composer = (pid_t)std::stol(testutil::readfile(mail.file("pid")));
    EXPECT_FALSE(entries(native("drive_c/Windows/Temp"), "mail-").empty());
    kill(pid, SIGTERM);
    EXPECT_EQ(status_of(pid), 128 + SIGTERM);
    EXPECT_TRUE(wait_for([&] {
        return gone(composer) ||
               testutil::readfile("/proc/" + std::to_string(composer) + "/stat").find(" Z ") !=
                   std::string::npos;
    }));
    EXPECT_EQ(entries(native("drive_c/Windows/Temp")), std::vector<std::string>{});
    EXPECT_TRUE(whole_pdf(out));
}

TEST_F(OutcomeTest, WhatAKilledRunLeftIsRemovedByTheNextRun) {
    // A run killed during encryption or conversion leaves its work file, its record and
    // Ghostscript's private folder; the next run, into another folder, removes them all.
    std::string out = file("out.pdf");
    testutil::writefile(out, "the earlier file");
    pid_t pid =
        start({out, "/source", file("endless.ps"), "/security", "u", "o", "1111"}, "/dev/null");
    // Ghostscript's process may start before the work file is made: both are waited for.
    ASSERT_TRUE(wait_for([&] {
        return !children_of(pid).empty() && !entries(dir_.path(), ".ravlin-").empty();
    }));
    std::vector<pid_t> kids = children_of(pid);
    kill(pid, SIGKILL);
    EXPECT_EQ(status_of(pid), 128 + SIGKILL);
    for (pid_t k : kids)
        EXPECT_TRUE(wait_for([&] { return gone(k); }));
    EXPECT_EQ(entries(dir_.path(), ".ravlin-").size(), 1u);
    EXPECT_FALSE(entries(native("drive_c/Windows/Temp")).empty());
    EXPECT_EQ(testutil::readfile(out), "the earlier file");

    testutil::TempDir other;
    ASSERT_EQ(ravlin({other.file("next.pdf"), "/source", ps_}).status, 0);
    EXPECT_TRUE(whole_pdf(other.file("next.pdf")));
    expect_no_leftovers(dir_.path());
    EXPECT_EQ(testutil::readfile(out), "the earlier file");
}

TEST_F(OutcomeTest, SymbolicLinkAtTheOutputIsLeftAsItIs) {
    std::string victim = file("victim.txt"), link = file("out.pdf");
    testutil::writefile(victim, "the victim's own text");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    testutil::RunResult r = ravlin({link, "/source", ps_});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    char buf[4096];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    ASSERT_GT(n, 0) << "the link is gone";
    EXPECT_EQ(std::string(buf, (size_t)n), victim);
    EXPECT_EQ(testutil::readfile(victim), "the victim's own text");
    // A link to nothing is left alone too, and creates nothing.
    std::string dangling = file("dangling.pdf");
    ASSERT_EQ(symlink(file("nowhere.pdf").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(ravlin({dangling, "/source", ps_}).status, 1);
    EXPECT_FALSE(testutil::fileexists(file("nowhere.pdf")));
    expect_no_leftovers(dir_.path());
}

TEST_F(OutcomeTest, FourRunsIntoOneNameEachLeaveAWholePdf) {
    std::string out = file("out.pdf");
    std::string line;
    for (int n = 1; n <= 4; ++n) {
        std::string ps = file("job" + std::to_string(n) + ".ps");
        testutil::writefile(ps, make_ps(n, "job " + std::to_string(n)));
        line += "\"$0\" '" + out + "' /source '" + ps +
                "' /watermark W 'DejaVu Sans' 255 40 0 0 0 0 0 0 0 & p" + std::to_string(n) +
                "=$!; ";
    }
    // While they run, whatever stands at the output is a whole PDF or nothing.
    line += "s=0; for p in $p1 $p2 $p3 $p4; do wait $p || s=1; done; exit $s";
    std::atomic<bool> done{false};
    std::atomic<int> broken{0};
    std::thread watcher([&] {
        while (!done) {
            std::string data = testutil::readfile(out);
            if (!data.empty() && data.find("%%EOF") == std::string::npos) ++broken;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    testutil::RunResult r =
        testutil::run({"timeout", "120", "sh", "-c", line, RAVLIN_PATH}, "",
                      {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless", "LC_ALL=C"});
    done = true;
    watcher.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(broken.load(), 0);
    EXPECT_TRUE(whole_pdf(out));
    int n = pages(out);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 4);
    expect_no_leftovers(dir_.path());
}

TEST_F(OutcomeTest, NamesGhostscriptCouldNotTake) {
    // A name that is not UTF-8 is written exactly as given; another file is never touched.
    std::string odd = file("report\xff.pdf"), near = file("report.pdf");
    testutil::writefile(near, "someone else's report");
    ASSERT_EQ(ravlin({odd, "/source", ps_}).status, 0);
    EXPECT_TRUE(whole_pdf(odd));
    EXPECT_EQ(testutil::readfile(near), "someone else's report");
    // A folder whose name is not UTF-8 is refused with a message.
    std::string folder = file("bad\xfe");
    ASSERT_TRUE(tessary::make_dirs(folder));
    testutil::RunResult r = ravlin({folder + "/out.pdf", "/source", ps_});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not UTF-8"), std::string::npos) << r.err;
    EXPECT_EQ(entries(folder), std::vector<std::string>{});
    EXPECT_EQ(entries(file("bad")), std::vector<std::string>{});
    expect_no_leftovers(dir_.path());
}

TEST_F(OutcomeTest, TerminalTextReachesTheWatermarkInTheAnsiCodePage) {
    // 초안 in 굴림, typed in a UTF-8 terminal, draws what its code page 949 bytes draw.
    std::string utf8 = file("utf8.pdf"), cp949 = file("cp949.pdf");
    auto args = [&](const std::string &out, const std::string &text, const std::string &face) {
        return std::vector<std::string>{out, "/source", ps_, "/watermark", text, face, "255", "80",
                                        "0", "0",       "0", "0",          "0",  "0",  "0"};
    };
    ASSERT_EQ(ravlin(args(utf8, "초안", "굴림"), "", "", {"LC_ALL=C.UTF-8"}).status, 0);
    ASSERT_EQ(ravlin(args(cp949, "\xc3\xca\xbe\xc8", "\xb1\xbc\xb8\xb2")).status, 0);
    testutil::Image a = testutil::renderpage(utf8, 1, 36), b = testutil::renderpage(cp949, 1, 36);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a.width, b.width);
    int red = 0, differ = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (testutil::near(a.at(x, y), 0xFF0000, 60)) ++red;
            if (a.at(x, y) != b.at(x, y)) ++differ;
        }
    EXPECT_GT(red, 100);
    EXPECT_EQ(differ, 0);
    // Text the code page lacks, and bytes that are not text of the terminal, are refused.
    struct Case {
        const char *text, *message;
    } cases[] = {{"\xf0\x9f\x98\x80", "lacks"}, {"\xc3\xca", "not valid UTF-8 text"}};
    for (const Case &c : cases) {
        testutil::RunResult r =
            ravlin(args(file("x.pdf"), c.text, "Arial"), "", "", {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileexists(file("x.pdf")));
    }
}

TEST_F(OutcomeTest, HostilePostScriptReachesNothingAndEndlessJobsStop) {
    std::string secret = file("secret.txt");
    testutil::writefile(secret, "the machine's secret\n");
    testutil::writefile(file("keep.txt"), "keep\n");
    std::string hostile = "%!PS\n/Helvetica findfont 12 scalefont setfont\n";
    std::vector<std::string> reads = {secret, root() + "/registry/HKEY_LOCAL_MACHINE.reg",
                                      "/etc/passwd"};
    int y = 700;
    for (const std::string &path : reads) {
        hostile += "{ (" + path + ") (r) file 200 string readstring pop 72 " + std::to_string(y) +
                   " moveto show } stopped pop\n";
        y -= 20;
    }
    hostile += "{ (" + file("keep.txt") +
               ") deletefile } stopped pop\n"
               "{ (" +
               file("planted.txt") +
               ") (w) file closefile } stopped pop\n"
               "{ (" +
               file("keep.txt") + ") (" + file("moved.txt") +
               ") renamefile } stopped pop\n"
               "72 72 moveto (page) show showpage\n";
    testutil::writefile(file("hostile.ps"), hostile);
    std::string out = file("out.pdf");
    ASSERT_EQ(ravlin({out, "/source", file("hostile.ps")}).status, 0);
    testutil::RunResult text = testutil::run({"pdftotext", out, "-"});
    EXPECT_NE(text.out.find("page"), std::string::npos);
    EXPECT_EQ(text.out.find("secret"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("HKEY"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("root:"), std::string::npos) << text.out;
    EXPECT_EQ(testutil::readfile(file("keep.txt")), "keep\n");
    EXPECT_FALSE(testutil::fileexists(file("planted.txt")));
    EXPECT_FALSE(testutil::fileexists(file("moved.txt")));

    // An endless job: Stop and the title bar's close end it at once, from the window's wait;
    // the earlier output stays.
    struct Case {
        const char *name, *script;
    } cases[] = {{"Stop", "sleep 300\nclick 1006\nwait 1005 enabled\nclick 1005\n"},
                 {"title bar", "sleep 300\nclose\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writefile(out, "the earlier file");
        testutil::RunResult r = ravlin({out, "/source", file("endless.ps")}, "", c.script);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testutil::readfile(out), "the earlier file");
        expect_no_leftovers(dir_.path());
    }
}

TEST_F(OutcomeTest, AnEndlessOrSilentSourceEndsAtTheTimeLimit) {
    // Without a window the run ends at the time limit in wall-clock time, whatever the source
    // does: endless bytes (which Ghostscript takes at once and asks for more), a FIFO that no
    // writer opens, standard input whose writer never writes. The earlier output stays.
    std::string out = file("out.pdf"), fifo = file("fifo"), errors = file("errors.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string limit = "TESSARY_GS_TIMEOUT_MS=1500";
    const std::string told = "Ghostscript did not finish within 1.5 seconds";
    struct Case {
        const char *name;
        std::vector<std::string> args; // with standard input from stdin_file
        std::string stdin_file;
        bool hold_writer; // the test keeps the FIFO open for writing and never writes
    } cases[] = {
        {"/source /dev/zero", {out, "/source", "/dev/zero"}, "/dev/null", false},
        {"standard input from /dev/zero", {out}, "/dev/zero", false},
        {"/source a FIFO without a writer", {out, "/source", fifo}, "/dev/null", false},
        {"standard input whose writer never writes", {out}, fifo, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::writefile(out, "the earlier file");
        int writer = c.hold_writer ? open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        pid_t pid = start(c.args, c.stdin_file, {limit}, errors);
        int status = status_within_a_minute(pid);
        if (writer >= 0) close(writer);
        EXPECT_EQ(status, 1) << "-1: still running after a minute";
        EXPECT_NE(testutil::readfile(errors).find(told), std::string::npos)
            << testutil::readfile(errors);
        EXPECT_EQ(testutil::readfile(out), "the earlier file");
        expect_no_leftovers(dir_.path());
    }
}

TEST_F(OutcomeTest, WaitingForASourceTheWindowStillAnswers) {
    // A FIFO whose writer comes late: with no time limit the run waits, serving the window, so
    // Stop ends it at once; a writer that comes is read to the end.
    std::string out = file("out.pdf"), fifo = file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testutil::writefile(out, "the earlier file");
    testutil::RunResult r = ravlin({out, "/source", fifo}, "",
                                   "sleep 300\nclick 1006\nwait 1005 enabled\nclick 1005\n",
                                   {"TESSARY_GS_TIMEOUT_MS=0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testutil::readfile(out), "the earlier file");
    expect_no_leftovers(dir_.path());

    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        std::string ps = make_ps(3);
        for (size_t at = 0; fd >= 0 && at < ps.size(); at += 1000) {
            if (write(fd, ps.data() + at, std::min<size_t>(1000, ps.size() - at)) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0) close(fd);
    });
    r = ravlin({out, "/source", fifo}, "", "", {"TESSARY_GS_TIMEOUT_MS=60000"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pages(out), 3);
}

TEST_F(OutcomeTest, AReadOnlyMachineIsNamedAsTheCause) {
    // The machine root mounted read-only (in a mount namespace of the run's own): the message
    // names the machine's folder and the system's reason, for a file and for standard input,
    // instead of "The PostScript file cannot be read" or a Ghostscript that cannot start.
    if (testutil::run({"unshare", "-rm", "true"}).status != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    std::string out = file("out.pdf");
    for (bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "/source" : "standard input");
        std::string command = "mount --bind -o ro '" + root() + "' '" + root() + "' && exec '" +
                              RAVLIN_PATH + "' '" + out + "'" +
                              (from_file ? " /source '" + ps_ + "'" : std::string());
        testutil::RunResult r =
            testutil::run({"timeout", "120", "unshare", "-rm", "sh", "-c", command},
                          from_file ? "" : make_ps(1),
                          {"TESSARY_MACHINE=" + root(), "TESSARY_UI=headless", "LC_ALL=C"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("The machine folder, where Ravlin records its work, cannot be "
                             "written:\n" +
                             root() + "/locks (Read-only file system)"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
        EXPECT_FALSE(testutil::fileexists(out));
    }
}

TEST_F(OutcomeTest, NamesTooLongForTheFileSystemAreNamedAsSuch) {
    // In an existing folder: a path over 4,096 bytes, and a name over 255.
    std::string longPath = dir_.path();
    while (longPath.size() < 4200) longPath += "/.";
    longPath += "/out.pdf";
    std::string longName = file(std::string(300, 'n') + ".pdf");
    for (const std::string &out : {longPath, longName}) {
        testutil::RunResult r = ravlin({out, "/source", ps_});
        EXPECT_EQ(r.status, 1) << r.err.substr(0, 300);
        EXPECT_NE(r.err.find("The name of the PDF file is too long for the file system"),
                  std::string::npos)
            << r.err.substr(0, 300);
        EXPECT_EQ(r.err.find("does not exist"), std::string::npos) << r.err.substr(0, 300);
        expect_no_leftovers(dir_.path());
    }
}

TEST_F(OutcomeTest, ABackslashIsPartOfALinuxName) {
    // x/back\slash.pdf is written, not x/back/slash.pdf, which is another file; a source named
    // with a backslash is read.
    std::string x = file("x");
    ASSERT_TRUE(tessary::make_dirs(x + "/back"));
    testutil::writefile(x + "/back/slash.pdf", "the other file");
    testutil::writefile(x + "/back\\slash.pdf", "the earlier file of that name");
    std::string source = file("back\\slash.pdf.ps");
    testutil::writefile(source, make_ps(2));
    for (const std::string &out : {x + "/back\\slash.pdf", x + "/back\\new.pdf"}) {
        SCOPED_TRACE(out);
        testutil::RunResult r = ravlin({out, "/source", source});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pages(out), 2);
    }
    EXPECT_EQ(testutil::readfile(x + "/back/slash.pdf"), "the other file");
    EXPECT_FALSE(testutil::fileexists(x + "/back/new.pdf"));
    expect_no_leftovers(x);
}

TEST_F(OutcomeTest, AKilledRunNotYetReapedCountsAsEnded) {
    // A run killed while its parent (this test) has not reaped it yet is a zombie: its work
    // file, its record and Ghostscript's private folder are removed by the next run all the
    // same.
    std::string out = file("out.pdf");
    testutil::writefile(out, "the earlier file");
    pid_t pid = start({out, "/source", file("endless.ps")}, "/dev/null");
    ASSERT_TRUE(wait_for([&] {
        return !entries(native("drive_c/Windows/Temp"), "tessary-gs-").empty() &&
               !entries(dir_.path(), ".ravlin-").empty();
    }));
    std::vector<pid_t> kids = children_of(pid);
    kill(pid, SIGKILL);
    ASSERT_TRUE(wait_for([&] {
        std::string stat = testutil::readfile("/proc/" + std::to_string(pid) + "/stat");
        return stat.find(") Z ") != std::string::npos;
    })) << "not a zombie";
    for (pid_t k : kids)
        EXPECT_TRUE(wait_for([&] { return gone(k); })) << "Ghostscript " << k << " outlived it";
    EXPECT_EQ(entries(dir_.path(), ".ravlin-").size(), 1u);
    EXPECT_FALSE(entries(native("drive_c/Windows/Temp"), "ravlin-").empty());

    testutil::TempDir other;
    ASSERT_EQ(ravlin({other.file("next.pdf"), "/source", ps_}).status, 0);
    expect_no_leftovers(dir_.path());
    EXPECT_EQ(testutil::readfile(out), "the earlier file");
    EXPECT_EQ(status_of(pid), 128 + SIGKILL);
}

TEST_F(OutcomeTest, AGhostscriptFailureEndsTheRunWithoutReadingTheRest) {
    // A PostScript error at the start of an input that never ends: the run ends with
    // Ghostscript's error, not at the time limit, and stops reading (its writer sees the pipe
    // close).
    std::string out = file("out.pdf"), fifo = file("fifo"), errors = file("errors.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testutil::writefile(out, "the earlier file");
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    std::atomic<bool> closed{false};
    std::thread writer([&] {
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::string head = "%!PS\nnosuchoperator\n", line = "%" + std::string(78, 'x') + "\n";
        bool ok = write(fd, head.data(), head.size()) == (ssize_t)head.size();
        for (int i = 0; ok && i < 100000000; ++i)
            ok = write(fd, line.data(), line.size()) == (ssize_t)line.size();
        closed = !ok && errno == EPIPE;
        close(fd);
    });
    pid_t pid = start({out}, fifo, {"TESSARY_GS_TIMEOUT_MS=60000"}, errors);
    EXPECT_EQ(status_within_a_minute(pid), 1);
    writer.join();
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_TRUE(closed);
    std::string told = testutil::readfile(errors);
    EXPECT_NE(told.find("Ghostscript could not convert the PostScript"), std::string::npos) << told;
    EXPECT_EQ(told.find("did not finish"), std::string::npos) << told;
    EXPECT_EQ(testutil::readfile(out), "the earlier file");
    expect_no_leftovers(dir_.path());
}

} // namespace
