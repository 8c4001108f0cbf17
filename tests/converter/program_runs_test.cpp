// The program on one machine with other programs: conversions started at once, a job another
// program prints on the virtual printer while a conversion waits for its own, and a conversion
// killed while it prints, followed by a normal one.
#include "documents.h"
#include "program_fixture.h"
#include "win/processid.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace convertertest;

// Names in a folder that start with the prefix.
std::vector<std::string> Named(const std::string &dir, const std::string &prefix) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

class MachineRunsTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(tessary::make_dirs(root() + "/out"));
    }
    // Nothing of any run is left on the machine: the user's printer, the hand-off closed, no
    // job file, no job in the spooler, no work folder, no running conversion in the record.
    void ExpectMachineAsFound() {
        EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
        EXPECT_EQ(AskName(), 1u);
        EXPECT_FALSE(testutil::fileexists(native("drive_c/Windows/temp.ps")));
        EXPECT_TRUE(Named(native("spooler/jobs"), "").size() <= 1) // next-id
            << testutil::run({"ls", native("spooler/jobs")}).out;
        EXPECT_TRUE(Named(native("drive_c/Windows/Temp"), "tessary-office-").empty());
        std::string record = testutil::readfile(native("recovery/vexa-runs.txt"));
        EXPECT_EQ(record, "");
    }
    // The ".ppt" print command: a script that notes its process id, then waits until the test
    // opens the gate before it runs the real print program (which it may never do).
    void GatePresentations(const std::string &extra = "") {
        WriteScript(root() + "/gate.sh",
                    "echo $$ > '" + root() + "/waiting'\n" + extra +
                        "while [ ! -e '" + root() + "/open' ]; do sleep 0.02; done\n"
                        "exec '" STANDIN_BINDIR "/officeprint' \"$@\"\n");
        Associate(".ppt", "printto", "\"" + root() + "/gate.sh\" \"%1\" \"%2\" \"%3\" \"%4\"");
    }
    pid_t WaitingGate() {
        std::string pid;
        if (!WaitFor([&] {
                pid = testutil::readfile(root() + "/waiting");
                return pid.find('\n') != std::string::npos;
            }))
            return 0;
        return (pid_t)std::atoi(pid.c_str());
    }
};

TEST_F(MachineRunsTest, FourConversionsAtOnceEachMakeTheirOwnDocument) {
    // Every print road at once: Word automation, the shell's "printto" and its "print".
    struct Job {
        const char *ext;
        int pages;
    } jobs[] = {{"doc", 1}, {"ppt", 2}, {"odt", 3}, {"docx", 4}};
    std::vector<std::string> sources;
    for (const Job &j : jobs) {
        std::string doc = MakeDocument(root(), std::string("doc-") + j.ext, j.ext,
                                       "Page of a " + std::to_string(j.pages) + "-page document",
                                       1, j.pages);
        ASSERT_FALSE(doc.empty()) << j.ext;
        sources.push_back(doc);
    }
    std::vector<testutil::RunResult> results(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            results[i] = Run(Convert(sources[i], root() + "/out/" + jobs[i].ext + ".pdf"),
                             "script" + std::to_string(i));
        });
    for (auto &t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        const std::string pdf = root() + "/out/" + jobs[i].ext + ".pdf";
        EXPECT_EQ(results[i].status, 0) << jobs[i].ext << ": " << results[i].err;
        EXPECT_NE(results[i].err.find("변환이 성공적으로 완료되었습니다."), std::string::npos)
            << results[i].err;
        EXPECT_EQ(Pages(pdf), jobs[i].pages) << jobs[i].ext;
        ExpectConverted(pdf, "Page of a");
    }
    // Only the four results beside each other.
    EXPECT_EQ(Named(root() + "/out", "").size(), 4u);
    ExpectMachineAsFound();
}

TEST_F(MachineRunsTest, AStrayJobStaysInTheSpooler) {
    std::string doc = MakeDocument(root(), "slides", "ppt", kTextLine, 1, 2);
    ASSERT_FALSE(doc.empty());
    GatePresentations();
    std::string stray = root() + "/stray.ps", job = "%!PS-Adobe-3.0\n%%Pages: 5\n";
    for (int i = 1; i <= 5; ++i)
        job += "/Helvetica findfont 40 scalefont setfont 72 600 moveto (STRAY " +
               std::to_string(i) + ") show showpage\n";
    testutil::writefile(stray, job + "%%EOF\n");
    testutil::RunResult result;
    std::thread program([&] { result = Run(Convert(doc, root() + "/out/slides.pdf")); });
    // While the conversion waits for its job, another program prints on the default printer,
    // which is the virtual printer now.
    ASSERT_GT(WaitingGate(), 0);
    EXPECT_EQ(AskName(), 0u);
    auto printed = testutil::run({STANDIN_BINDIR "/spoolps", stray}, "",
                                 {"TESSARY_MACHINE=" + root()});
    EXPECT_EQ(printed.status, 0) << printed.err;
    testutil::writefile(root() + "/open", "");
    program.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Pages(root() + "/out/slides.pdf"), 2); // the user's document, not the stray job
    ExpectConverted(root() + "/out/slides.pdf", "Tessary converter sample");
    std::vector<std::string> kept = Named(native("spooler/jobs"), "");
    std::erase(kept, "next-id");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testutil::readfile(native("spooler/jobs/" + kept[0])), job + "%%EOF\n");
    EXPECT_EQ(Device(), "Office Laser,winspool,LPT1:");
}

TEST_F(MachineRunsTest, KilledWhilePrintingIsPutBackByTheNextRun) {
    std::string slides = MakeDocument(root(), "slides", "ppt");
    std::string text = MakeDocument(root(), "text", "odt", kTextLine, 1, 2);
    ASSERT_FALSE(slides.empty());
    ASSERT_FALSE(text.empty());
    testutil::writefile(root() + "/out/k.pdf", "earlier result");
    // The print program makes its work folder, named for it as the real one's is, and waits.
    GatePresentations("mkdir '" + native("drive_c/Windows/Temp") + "/tessary-office-'$$-gate\n");
    {
        StartedProgram killed(Env(Convert(slides, root() + "/out/k.pdf"), "killed"),
                              root() + "/killed.err");
        pid_t gate = WaitingGate();
        ASSERT_GT(gate, 0);
        tessary::ProcessId printer = tessary::process_identity(gate);
        EXPECT_EQ(Device(), "Tessary Vexa,winspool,QVL:");
        EXPECT_EQ(AskName(), 0u);
        EXPECT_TRUE(testutil::fileexists(root() + "/out/k.tmp"));
        killed.Kill();
        // The print program outlives the converter it belonged to.
        EXPECT_TRUE(tessary::process_alive(printer));
        // A normal run: it ends the orphan, closes the hand-off and puts the printer back.
        auto next = Run(Convert(text, root() + "/out/t.pdf"), "next");
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(Pages(root() + "/out/t.pdf"), 2);
        EXPECT_TRUE(WaitFor([&] { return !tessary::process_alive(printer); }, 10))
            << "the killed run's print program lives on";
    }
    // Had it lived, the orphan would print now.
    testutil::writefile(root() + "/open", "");
    EXPECT_EQ(testutil::readfile(root() + "/out/k.pdf"), "earlier result");
    EXPECT_FALSE(testutil::fileexists(root() + "/out/k.tmp"));
    EXPECT_EQ(Named(root() + "/out", "").size(), 2u); // k.pdf and t.pdf
    ExpectMachineAsFound();
}

TEST_F(MachineRunsTest, StoppedOnceItsJobIsTakenLeavesNoWorkFile) {
    // The job file is moved over the work file, then the print paths of presentations and of
    // the HWP viewer wait a moment: a run killed or signalled then leaves a work file that is
    // no longer the file it made.
    std::string slides = MakeDocument(root(), "slides", "ppt");
    std::string text = MakeDocument(root(), "text", "odt");
    ASSERT_FALSE(slides.empty());
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(rename(text.c_str(), (root() + "/text.hwp").c_str()), 0); // read by its content
    struct Case {
        const char *source;
        int sig;
    } cases[] = {{"slides.ppt", SIGKILL}, {"text.hwp", SIGKILL}, {"slides.ppt", SIGTERM},
                 {"text.hwp", SIGHUP}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + strsignal(c.sig));
        const std::string target = root() + "/out/k.pdf", work = root() + "/out/k.tmp";
        testutil::writefile(target, "earlier result");
        StartedProgram program(Env(Convert(root() + "/" + c.source, target), "k"),
                               root() + "/k.err");
        struct stat made = {}, now = {};
        ASSERT_TRUE(WaitFor([&] { return stat(work.c_str(), &made) == 0; }));
        ASSERT_TRUE(WaitFor([&] {
            return stat(work.c_str(), &now) == 0 && now.st_ino != made.st_ino;
        })) << testutil::readfile(root() + "/k.err");
        int st = program.Signal(c.sig);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.sig) << st;
        if (c.sig == SIGKILL) {
            auto next = Run(Convert(slides, root() + "/out/t.pdf"), "next");
            EXPECT_EQ(next.status, 0) << next.err;
            unlink((root() + "/out/t.pdf").c_str());
        }
        EXPECT_EQ(testutil::readfile(target), "earlier result");
        // Only the earlier result: no work file left (on failure, the next case cannot run).
        ASSERT_EQ(Named(root() + "/out", ""), std::vector<std::string>{"k.pdf"});
        ExpectMachineAsFound();
    }
}

} // namespace
