#include "print_fixture.h"

#include "spooler/printjob.h"
#include "spooler/winspool.h"
#include "process/process.h"
#include "win/file.h"
#include "win/processid.h"
#include "win/profile.h"
#include "win/winerror.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using printtest::PrinterTest;

namespace {

const char kJob[] = "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n%%EOF\n";

// Files in a folder whose names start with the prefix.
std::vector<std::string> files_like(const std::string &dir, const std::string &prefix) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

TEST_F(PrinterTest, AskNameDecidesWhereTheJobGoes) {
    std::string job = native("job.ps"), target = native("drive_c/Windows/temp.ps");
    testutil::writefile(job, kJob);
    std::string error;

    // Ask Name 0: the job lands whole in PSFileName, a Windows path; nothing stays spooled.
    write_record(0, "C:\\Windows\\temp.ps");
    ASSERT_EQ(tessary::spool::submit_file("Tessary Vexa", job, error), 0u) << error;
    EXPECT_EQ(testutil::readfile(target), kJob);
    EXPECT_EQ(tessary::spool::last_job_location(), target);
    EXPECT_TRUE(spooled(".spl").empty());
    EXPECT_TRUE(spooled(".part").empty());
    EXPECT_EQ(files_like(native("drive_c/Windows"), "temp.ps.").size(), 0u);

    // A second job replaces the file.
    testutil::writefile(job, std::string(kJob) + "% second\n");
    ASSERT_EQ(tessary::spool::submit_file("Tessary Vexa", job, error), 0u) << error;
    EXPECT_EQ(testutil::readfile(target), std::string(kJob) + "% second\n");

    // Ask Name 1: the job file is left alone and the job stays in the spooler's folder.
    ASSERT_EQ(unlink(target.c_str()), 0);
    set_ask_name(1);
    ASSERT_EQ(tessary::spool::submit_file("Tessary Vexa", job, error), 0u) << error;
    EXPECT_FALSE(testutil::fileexists(target));
    ASSERT_EQ(spooled(".spl").size(), 1u);
    EXPECT_EQ(testutil::readfile(tessary::spool::last_job_location()),
              std::string(kJob) + "% second\n");
}

TEST_F(PrinterTest, JobsWithoutARecordOrOnOtherPortsStaySpooled) {
    std::string job = native("job.ps");
    testutil::writefile(job, kJob);
    std::string error;
    // No record at all.
    ASSERT_EQ(tessary::spool::submit_file("Tessary Vexa", job, error), 0u) << error;
    // A record that names no file.
    write_record(0, "");
    ASSERT_EQ(tessary::spool::submit_file("Tessary Vexa", job, error), 0u) << error;
    // A printer on a port of another monitor, even while the record asks for a file.
    write_record(0, "C:\\Windows\\temp.ps");
    PRINTER_INFO_2A p = {};
    p.pPrinterName = const_cast<LPSTR>("Plain");
    p.pPortName = const_cast<LPSTR>("FILE:");
    p.pDriverName = const_cast<LPSTR>("Tessary Vexa");
    p.pPrintProcessor = const_cast<LPSTR>("WinPrint");
    HANDLE h = AddPrinterA(nullptr, 2, (LPBYTE)&p);
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    ASSERT_EQ(tessary::spool::submit_file("Plain", job, error), 0u) << error;
    EXPECT_FALSE(testutil::fileexists(native("drive_c/Windows/temp.ps")));
    EXPECT_EQ(spooled(".spl").size(), 3u);
}

TEST_F(PrinterTest, DefaultPrinterAndSubmissionFailures) {
    std::string job = native("job.ps"), error;
    testutil::writefile(job, kJob);
    write_record(0, "C:\\Windows\\temp.ps");
    // No default printer yet.
    EXPECT_EQ(tessary::spool::default_printer(), "");
    EXPECT_EQ(tessary::spool::submit_file(nullptr, job, error), (DWORD)ERROR_INVALID_PRINTER_NAME);
    ASSERT_TRUE(WriteProfileStringA("windows", "device", "Tessary Vexa,winspool,QVL:"));
    EXPECT_EQ(tessary::spool::default_printer(), "Tessary Vexa");
    ASSERT_EQ(tessary::spool::submit_file(nullptr, job, error), 0u) << error;
    EXPECT_EQ(testutil::readfile(native("drive_c/Windows/temp.ps")), kJob);

    EXPECT_EQ(tessary::spool::submit_file("No Such Printer", job, error),
              (DWORD)ERROR_INVALID_PRINTER_NAME);
    EXPECT_NE(tessary::spool::submit_file(nullptr, native("missing.ps"), error), 0u);

    // A job file in a folder that does not exist: the job fails and leaves nothing behind.
    write_record(0, "C:\\No Folder\\temp.ps");
    EXPECT_EQ(tessary::spool::submit_file(nullptr, job, error), (DWORD)ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(spooled(".part").empty());
    EXPECT_TRUE(spooled(".spl").empty());
}

TEST_F(PrinterTest, JobCallsOnHandles) {
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Tessary Vexa"), &h, nullptr));
    DOC_INFO_1A info = {const_cast<LPSTR>("doc"), nullptr, const_cast<LPSTR>("RAW")};
    DWORD written = 7;
    EXPECT_FALSE(WritePrinter(h, (LPVOID)"x", 1, &written)); // no job yet
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(StartDocPrinterA(h, 2, (LPBYTE)&info), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_LEVEL);
    DWORD id = StartDocPrinterA(h, 1, (LPBYTE)&info);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(StartDocPrinterA(h, 1, (LPBYTE)&info), 0u); // one job at a time
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
    EXPECT_TRUE(StartPagePrinter(h));
    EXPECT_TRUE(WritePrinter(h, (LPVOID)"abc", 3, &written));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(EndPagePrinter(h));
    // Aborted, and a job whose handle is closed before its end: nothing is kept.
    EXPECT_TRUE(AbortPrinter(h));
    EXPECT_TRUE(spooled(".part").empty());
    DWORD next = StartDocPrinterA(h, 1, (LPBYTE)&info);
    EXPECT_GT(next, id);
    EXPECT_EQ(spooled(".part").size(), 1u);
    EXPECT_TRUE(ClosePrinter(h));
    EXPECT_TRUE(spooled(".part").empty());
    EXPECT_EQ(StartDocPrinterA(h, 1, (LPBYTE)&info), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST_F(PrinterTest, APollingReaderSeesNothingOrTheWholeJob) {
    // A job of 4 MiB written in small pieces, while a reader polls for the job file the way the
    // converter does and checks every version it sees.
    std::string job = native("big.ps"), target = native("drive_c/Windows/temp.ps");
    std::string data = "%!PS-Adobe-3.0\n";
    while (data.size() < (4u << 20)) data += "% filler line of the job, to make it long enough\n";
    data += "%%EOF\n";
    testutil::writefile(job, data);
    write_record(0, "C:\\Windows\\temp.ps");

    std::atomic<bool> done{false};
    std::atomic<int> partial{0}, whole{0};
    std::thread reader([&] {
        while (!done) {
            // One open file for both looks: the next round's unlink of the name between a look
            // at its size and a read of it must not count as a partial job.
            int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st;
            std::string seen;
            if (fstat(fd, &st) == 0) {
                char buf[1 << 16];
                for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) seen.append(buf, (size_t)n);
                if (seen == data) ++whole;
                else if (!seen.empty() || st.st_size != 0) ++partial;
            }
            close(fd);
        }
    });
    for (int i = 0; i < 3; ++i) {
        unlink(target.c_str());
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Tessary Vexa"), &h, nullptr));
        DOC_INFO_1A info = {const_cast<LPSTR>("big"), nullptr, const_cast<LPSTR>("RAW")};
        ASSERT_NE(StartDocPrinterA(h, 1, (LPBYTE)&info), 0u);
        for (size_t at = 0; at < data.size(); at += 4096) {
            DWORD n = (DWORD)std::min<size_t>(4096, data.size() - at), w;
            ASSERT_TRUE(WritePrinter(h, (LPVOID)(data.data() + at), n, &w));
            EXPECT_FALSE(testutil::fileexists(target)) << "job file visible before the job ended";
        }
        ASSERT_TRUE(EndDocPrinter(h));
        ClosePrinter(h);
        for (int k = 0; k < 200 && whole == 0; ++k) usleep(1000);
    }
    done = true;
    reader.join();
    EXPECT_EQ(partial, 0);
    EXPECT_GT(whole, 0);
}

TEST_F(PrinterTest, RecordRewrittenWhileJobsEnd) {
    // Another process rewrites the record over and over between two job files while jobs end:
    // each job lands whole in one of them, never torn or in a third place.
    std::string job = native("job.ps");
    testutil::writefile(job, kJob);
    write_record(0, "C:\\Windows\\a.ps");
    pid_t writer = fork();
    if (writer == 0) {
        for (int i = 0; i < 400; ++i) write_record(0, i % 2 ? "C:\\Windows\\a.ps" : "C:\\Windows\\b.ps");
        _exit(0);
    }
    std::string error;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(tessary::spool::submit_file("Tessary Vexa", job, error), 0u) << error;
        const std::string &where = tessary::spool::last_job_location();
        EXPECT_TRUE(where == native("drive_c/Windows/a.ps") || where == native("drive_c/Windows/b.ps")) << where;
        EXPECT_EQ(testutil::readfile(where), kJob);
    }
    int st = 0;
    waitpid(writer, &st, 0);
    EXPECT_TRUE(spooled(".part").empty());
    EXPECT_EQ(files_like(native("drive_c/Windows"), "a.ps.").size() +
                  files_like(native("drive_c/Windows"), "b.ps.").size(),
              0u);
}

// "Owner Process" of the hand-off record, as the converter writes it before "Ask Name" 0.
void write_owner(const std::string &text) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane\\Tessary Vexa", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Owner Process", 0, REG_SZ, (const BYTE *)text.c_str(), (DWORD)text.size());
    RegCloseKey(key);
}

TEST_F(PrinterTest, OnlyTheJobOfTheExpectedProgramGoesIntoTheFile) {
    std::string job = native("job.ps"), target = native("drive_c/Windows/temp.ps");
    testutil::writefile(job, kJob);
    write_record(0, "C:\\Windows\\temp.ps");
    // The program the record expects: a shell that prints once the test lets it.
    std::string go = native("go");
    HANDLE expected = tessary::spawn_process(
        {"/bin/sh", "-c",
         "while [ ! -e '" + go + "' ]; do sleep 0.02; done; exec '" TESSARY_SPOOLPS "' -p 'Tessary Vexa' '" +
             job + "'"});
    ASSERT_NE(expected, nullptr);
    write_owner(tessary::process_id_text(tessary::process_identity((pid_t)GetProcessId(expected))));
    // Any other program's job (this test's own) stays in the spooler.
    std::string error;
    testutil::writefile(native("stray.ps"), "%!PS stray\n%%EOF\n");
    ASSERT_EQ(tessary::spool::submit_file("Tessary Vexa", native("stray.ps"), error), 0u) << error;
    EXPECT_FALSE(testutil::fileexists(target));
    ASSERT_EQ(spooled(".spl").size(), 1u);
    // The expected program's job goes into the file.
    testutil::writefile(go, "");
    EXPECT_EQ(WaitForSingleObject(expected, 30000), (DWORD)WAIT_OBJECT_0);
    DWORD code = 7;
    GetExitCodeProcess(expected, &code);
    CloseHandle(expected);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(testutil::readfile(target), kJob);
    // A value that names no process matches no job.
    unlink(target.c_str());
    write_owner("not a process");
    ASSERT_EQ(tessary::spool::submit_file("Tessary Vexa", job, error), 0u) << error;
    EXPECT_FALSE(testutil::fileexists(target));
    EXPECT_EQ(spooled(".spl").size(), 2u);
}

TEST_F(PrinterTest, AbandonedJobsAreRemovedOthersStay) {
    // A job whose writer was killed while it printed, one being written now, and one whose
    // writer the name does not tell (it may be alive: it stays).
    machinetest::KilledChild writer([] {
        HANDLE h = nullptr;
        if (!OpenPrinterA(const_cast<LPSTR>("Tessary Vexa"), &h, nullptr)) _exit(1);
        DOC_INFO_1A info = {const_cast<LPSTR>("doc"), nullptr, const_cast<LPSTR>("RAW")};
        DWORD w = 0;
        if (!StartDocPrinterA(h, 1, (LPBYTE)&info) || !WritePrinter(h, (LPVOID)"%!PS", 4, &w)) _exit(1);
        for (;;) pause();
    });
    for (int i = 0; i < 500 && spooled(".part").empty(); ++i) usleep(10000);
    ASSERT_EQ(spooled(".part").size(), 1u);
    writer.kill_after(0);
    testutil::writefile(native("spooler/jobs/7.part"), "%!PS of a writer not named");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Tessary Vexa"), &h, nullptr));
    DOC_INFO_1A info = {const_cast<LPSTR>("doc"), nullptr, const_cast<LPSTR>("RAW")};
    DWORD live = StartDocPrinterA(h, 1, (LPBYTE)&info);
    ASSERT_NE(live, 0u);
    ASSERT_EQ(spooled(".part").size(), 3u);
    tessary::spool::remove_abandoned_jobs();
    tessary::ProcessId self = tessary::process_identity();
    std::vector<std::string> left = spooled(".part");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{std::to_string(live) + "-" + tessary::process_id_text(self) + ".part",
                                              "7.part"}));
    ClosePrinter(h);

    // The monitor's temporary files beside a job file: those of ended processes go.
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    waitpid(ended, nullptr, 0);
    std::string target = native("drive_c/Windows/temp.ps");
    const std::string dead = target + ".~job" + std::to_string(ended) + "-0",
                      mine = target + ".~job" + std::to_string(getpid()) + "-3",
                      other = native("drive_c/Windows/temp.psx.~job1-0");
    for (const auto &f : {dead, mine, other}) testutil::writefile(f, "part of a job");
    tessary::spool::remove_abandoned_placements(target);
    EXPECT_FALSE(testutil::fileexists(dead));
    EXPECT_TRUE(testutil::fileexists(mine));
    EXPECT_TRUE(testutil::fileexists(other));
}

TEST_F(PrinterTest, JobsStayWhileTheSweepRunsOnAndOn) {
    // Another process sweeps the spooler's folder without a pause while jobs are printed and
    // delivered, into the job file and into the spooler's folder: not one job is lost.
    std::string job = native("job.ps");
    testutil::writefile(job, kJob);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    pid_t sweeper = fork();
    if (sweeper == 0) {
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        char c;
        while (read(stop[0], &c, 1) < 0 && errno == EAGAIN) tessary::spool::remove_abandoned_jobs();
        _exit(0);
    }
    close(stop[0]);
    std::string error;
    int lost = 0;
    for (int i = 0; i < 100; ++i) {
        write_record(i % 2, "C:\\Windows\\temp.ps");
        if (tessary::spool::submit_file("Tessary Vexa", job, error) != 0 ||
            testutil::readfile(tessary::spool::last_job_location()) != kJob)
            ++lost;
    }
    close(stop[1]);
    waitpid(sweeper, nullptr, 0);
    EXPECT_EQ(lost, 0) << error;
    EXPECT_EQ(spooled(".spl").size(), 50u);
}

TEST_F(PrinterTest, KeptJobsOfAPrintProgramGoWithItsGroup) {
    // A print program (a group of its own) whose job stays spooled, and a job of this test's
    // own group: only the print program's goes when its group is named.
    std::string job = native("job.ps");
    testutil::writefile(job, kJob);
    write_record(1, "C:\\Windows\\temp.ps");
    HANDLE program = tessary::spawn_process({TESSARY_SPOOLPS, "-p", "Tessary Vexa", job});
    ASSERT_NE(program, nullptr);
    tessary::ProcessId leader = tessary::process_identity((pid_t)GetProcessId(program));
    ASSERT_EQ(WaitForSingleObject(program, 30000), (DWORD)WAIT_OBJECT_0);
    CloseHandle(program);
    std::string error;
    ASSERT_EQ(tessary::spool::submit_file("Tessary Vexa", job, error), 0u) << error;
    ASSERT_EQ(spooled(".spl").size(), 2u);
    tessary::spool::remove_kept_jobs_of({leader.pid, leader.start + 1}); // another process
    EXPECT_EQ(spooled(".spl").size(), 2u);
    tessary::spool::remove_kept_jobs_of(leader);
    std::vector<std::string> left = spooled(".spl");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(native("spooler/jobs/" + left[0]), tessary::spool::last_job_location());
}

TEST_F(PrinterTest, SpoolpsProgram) {
    std::string job = native("job ps -x.ps");
    testutil::writefile(job, kJob);
    write_record(0, "C:\\Windows\\temp.ps");
    struct {
        std::vector<std::string> args;
        int status;
        const char *err;
    } cases[] = {
        {{}, 2, "usage"},
        {{"-p"}, 2, "usage"},
        {{"a", "b"}, 2, "usage"},
        {{"-p", "No Such Printer", job}, 1, "no printer named"},
        {{"C:\\missing.ps"}, 1, "missing.ps"},
        {{"-p", "Tessary Vexa", job}, 0, ""},
        {{"-p", "Tessary Vexa", "--", job}, 0, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {TESSARY_SPOOLPS};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testutil::run(argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(testutil::readfile(native("drive_c/Windows/temp.ps")), kJob);
}

} // namespace
