#include "spooler/printjob.h"

#include "spooler/monitors.h"
#include "spooler/printerhandle.h"
#include "spooler/state.h"
#include "spooler/winspool.h"
#include "win/hive.h"
#include "win/machine.h"
#include "win/path.h"
#include "win/wholefile.h"
#include "win/processid.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/store.h"
#include "win/winerror.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessary::spool {

struct PrintJob {
    DWORD id = 0;
    int fd = -1;          // locked from the job's start until it has been delivered
    std::string part;     // the job's data while it is written
    std::string kept;     // where it stays when no program takes it
    bool ended = false;
    ~PrintJob() {
        if (fd >= 0) close(fd);
        if (!ended && !part.empty()) unlink(part.c_str());
    }
};

} // namespace tessary::spool

namespace {

using namespace tessary::spool;
using tessary::HandleObject;

thread_local std::string last_location;

BOOL fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

std::shared_ptr<PrinterObject> printer_of(HANDLE h) {
    auto obj = tessary::handle_get_as<PrinterObject>(h, HandleObject::Kind::Printer);
    if (!obj) SetLastError(ERROR_INVALID_HANDLE);
    return obj;
}

// The names of a job in the spooler's folder (see printjob.h).
std::string part_name(const std::string &jobs, DWORD id) {
    return jobs + "/" + std::to_string(id) + "-" + tessary::process_id_text(tessary::process_identity()) + ".part";
}

std::string kept_name(const std::string &jobs, DWORD id) {
    pid_t group = getpgrp();
    tessary::ProcessId leader = tessary::process_identity(group);
    std::string name = std::to_string(id);
    if (group > 1 && leader.start != 0) name += "-g" + tessary::process_id_text(leader);
    return jobs + "/" + name + ".spl";
}

// The next job id of the machine, kept in spooler/jobs/next-id under the spooler's lock.
DWORD next_job_id(const std::string &jobs) {
    std::string lock;
    if (tessary::machine_path("locks/jobs.lock", lock) != ERROR_SUCCESS) return 0;
    DWORD id = 0;
    tessary::store_update(lock, jobs + "/next-id", [&](std::string &data, bool, bool &) {
        unsigned long v = strtoul(data.c_str(), nullptr, 10);
        id = v == 0 || v >= 0xFFFFFFF0ul ? 1 : (DWORD)v;
        data = std::to_string(id + 1) + "\n";
        return (DWORD)ERROR_SUCCESS;
    });
    return id;
}

// The hand-off record as one snapshot of the HKEY_LOCAL_MACHINE hive file.
struct HandOff {
    bool present = false;
    DWORD ask_name = 1;
    std::string ps_file;
    bool has_owner = false; // "Owner Process" names the program the job is expected from
    tessary::ProcessId owner;
};

// A string value without the NUL its writer may have stored.
std::string text_of(const tessary::RegValue &v) {
    std::string t = v.data;
    size_t nul = t.find('\0');
    if (nul != std::string::npos) t.resize(nul);
    return t;
}

HandOff read_hand_off() {
    HandOff h;
    std::string path, text;
    bool found = false;
    if (tessary::machine_path("registry/HKEY_LOCAL_MACHINE.reg", path) != ERROR_SUCCESS ||
        tessary::store_read(path, text, found) != ERROR_SUCCESS || !found)
        return h;
    tessary::Hive hive;
    if (!hive.parse(text)) return h;
    tessary::RegNode *key = hive.find({"SOFTWARE", "Corvane", "Tessary Vexa"});
    if (!key) return h;
    tessary::RegValue *ask = key->value("Ask Name");
    if (!ask || ask->type != REG_DWORD || ask->data.size() != 4) return h;
    memcpy(&h.ask_name, ask->data.data(), 4);
    if (tessary::RegValue *file = key->value("PSFileName")) {
        if (file->type == REG_SZ || file->type == REG_EXPAND_SZ) h.ps_file = text_of(*file);
    }
    if (tessary::RegValue *owner = key->value("Owner Process")) {
        // A value that does not parse names no process, so no job matches it.
        h.has_owner = true;
        if (owner->type == REG_SZ) tessary::parse_process_id(text_of(*owner), h.owner);
    }
    h.present = true;
    return h;
}

// Copies the finished job into target: a temporary file beside it, synced, renamed over it.
DWORD place_job(const std::string &part, const std::string &target) {
    static std::atomic<unsigned> counter{0};
    std::string temp = target + ".~job" + std::to_string(getpid()) + "-" +
                       std::to_string(counter++);
    int in = open(part.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return tessary::error_from_errno(errno);
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        DWORD err = tessary::error_from_errno(errno);
        close(in);
        return err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err;
    }
    char buf[65536];
    bool ok = true;
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        ok = tessary::write_all(out, buf, (size_t)n);
    }
    DWORD err = ok ? ERROR_SUCCESS : tessary::error_from_errno(errno ? errno : EIO);
    if (ok && fsync(out) != 0) ok = false, err = tessary::error_from_errno(errno);
    close(in);
    if (close(out) != 0 && ok) ok = false, err = tessary::error_from_errno(errno);
    if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false, err = tessary::error_from_errno(errno);
    if (!ok) {
        unlink(temp.c_str());
        return err == ERROR_SUCCESS ? ERROR_GEN_FAILURE : err;
    }
    return ERROR_SUCCESS;
}

// The monitor DLL of the printer's port, or "" when the printer, port or monitor is gone.
std::string monitor_dll_of(const std::string &printer) {
    State s;
    if (load(s) != ERROR_SUCCESS) return "";
    Printer *p = s.printer(printer);
    if (!p) return "";
    Port *port = s.port(p->port);
    if (!port) return "";
    Monitor *m = s.monitor(port->monitor);
    return m ? m->dll : "";
}

// Hands a finished job to its port's monitor.
DWORD deliver(const std::string &printer, PrintJob &job) {
    const std::string &kept = job.kept;
    if (port_added_by(monitor_dll_of(printer)) == "QVL:") {
        HandOff h = read_hand_off();
        // Only the job of the program the record expects it from (a process it started, at any
        // depth) goes into the file; a job any other program prints meanwhile stays spooled.
        bool expected = !h.has_owner || tessary::descends_from(getpid(), h.owner);
        if (h.present && h.ask_name == 0 && !h.ps_file.empty() && expected) {
            std::string target;
            DWORD err = tessary::native_path(h.ps_file.c_str(), target);
            if (err == ERROR_SUCCESS) err = place_job(job.part, target);
            if (err != ERROR_SUCCESS) return err;
            unlink(job.part.c_str());
            last_location = target;
            return ERROR_SUCCESS;
        }
    }
    if (rename(job.part.c_str(), kept.c_str()) != 0) return tessary::error_from_errno(errno);
    last_location = kept;
    return ERROR_SUCCESS;
}

} // namespace

namespace tessary::spool {

std::string default_printer() {
    char buf[1024];
    GetProfileStringA("windows", "device", "", buf, sizeof buf);
    std::string device = buf;
    return device.substr(0, device.find(','));
}

const std::string &last_job_location() { return last_location; }

void remove_abandoned_jobs() {
    std::string jobs;
    if (tessary::machine_path("spooler/jobs", jobs) != ERROR_SUCCESS) return;
    DIR *d = opendir(jobs.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // "<id>-<pid>:<start>.part": only a job whose writer is known to have ended goes.
        size_t dash = name.find('-');
        tessary::ProcessId writer;
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".part") != 0 || dash == std::string::npos ||
            !tessary::parse_process_id(name.substr(dash + 1, name.size() - 5 - dash - 1), writer) ||
            writer.start == 0 || tessary::process_alive(writer))
            continue;
        std::string path = jobs + "/" + name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        // The writer held the lock until the job was delivered; the kernel freed it at its end.
        struct stat held, named;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            unlink(path.c_str());
        close(fd);
    }
    closedir(d);
}

void remove_kept_jobs_of(const tessary::ProcessId &leader) {
    std::string jobs;
    if (leader.pid <= 1 || leader.start == 0 || tessary::machine_path("spooler/jobs", jobs) != ERROR_SUCCESS)
        return;
    const std::string tail = "-g" + tessary::process_id_text(leader) + ".spl";
    DIR *d = opendir(jobs.c_str());
    if (!d) return;
    std::vector<std::string> gone;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
            name.find_first_not_of("0123456789") == name.size() - tail.size())
            gone.push_back(jobs + "/" + name);
    }
    closedir(d);
    for (const std::string &path : gone) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
}

void remove_abandoned_placements(const std::string &target) {
    size_t slash = target.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : target.substr(0, slash ? slash : 1);
    std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + ".~job";
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // "<target>.~job<pid>-<n>": the temporary file of a monitor run in process pid.
        pid_t pid = (pid_t)atol(name.c_str() + prefix.size());
        if (pid > 0 && !tessary::process_alive(tessary::process_identity(pid)))
            unlink((dir + "/" + name).c_str());
    }
    closedir(d);
}

DWORD submit_file(const char *printer, const std::string &path, std::string &error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        DWORD err = error_from_errno(errno);
        error = "cannot read " + path + ": " + strerror(errno);
        return err;
    }
    std::string name = printer && *printer ? printer : default_printer();
    if (name.empty()) {
        close(fd);
        error = "no default printer is set";
        return ERROR_INVALID_PRINTER_NAME;
    }
    HANDLE h = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(name.c_str()), &h, nullptr)) {
        DWORD err = GetLastError();
        close(fd);
        error = "no printer named \"" + name + "\"";
        return err;
    }
    std::string doc = path.substr(path.find_last_of('/') + 1);
    DOC_INFO_1A info = {const_cast<LPSTR>(doc.c_str()), nullptr, const_cast<LPSTR>("RAW")};
    DWORD err = ERROR_SUCCESS;
    if (!StartDocPrinterA(h, 1, (LPBYTE)&info)) err = GetLastError();
    char buf[65536];
    ssize_t n;
    while (err == ERROR_SUCCESS && (n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            err = error_from_errno(errno);
            break;
        }
        DWORD written = 0;
        if (!WritePrinter(h, buf, (DWORD)n, &written) || written != (DWORD)n) err = GetLastError();
    }
    close(fd);
    if (err == ERROR_SUCCESS && !EndDocPrinter(h)) err = GetLastError();
    if (err != ERROR_SUCCESS) {
        AbortPrinter(h);
        if (error.empty()) error = "the job could not be printed (error " + std::to_string(err) + ")";
    }
    ClosePrinter(h);
    return err;
}

} // namespace tessary::spool

extern "C" {

DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
    auto printer = printer_of(hPrinter);
    if (!printer) return 0;
    if (Level != 1) return fail(ERROR_INVALID_LEVEL);
    if (!pDocInfo) return fail(ERROR_INVALID_PARAMETER);
    if (printer->job) return fail(ERROR_BUSY);
    std::string jobs;
    if (tessary::machine_path("spooler/jobs", jobs) != ERROR_SUCCESS || !tessary::make_dirs(jobs))
        return fail(ERROR_PATH_NOT_FOUND);
    auto job = std::make_shared<PrintJob>();
    job->id = next_job_id(jobs);
    if (job->id == 0) return fail(ERROR_GEN_FAILURE);
    job->part = part_name(jobs, job->id);
    job->kept = kept_name(jobs, job->id);
    // The job's data file is locked while it is written, so that a clean-up can tell the file
    // of a writer that was killed from one being written (remove_abandoned_jobs); a file removed
    // between the open and the lock is made again.
    for (int tries = 0;; ++tries) {
        job->fd = open(job->part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (job->fd < 0) {
            job->part.clear();
            return fail(tessary::error_from_errno(errno));
        }
        struct stat held, named;
        if (flock(job->fd, LOCK_EX) == 0 && fstat(job->fd, &held) == 0 &&
            stat(job->part.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            break;
        close(job->fd);
        job->fd = -1;
        if (tries == 10) {
            job->part.clear();
            return fail(ERROR_GEN_FAILURE);
        }
    }
    printer->job = job;
    return job->id;
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
    auto printer = printer_of(hPrinter);
    if (!printer) return FALSE;
    return printer->job ? TRUE : fail(ERROR_INVALID_PARAMETER);
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) { return StartPagePrinter(hPrinter); }

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
    if (pcWritten) *pcWritten = 0;
    auto printer = printer_of(hPrinter);
    if (!printer) return FALSE;
    if (!printer->job) return fail(ERROR_INVALID_PARAMETER);
    if (cbBuf > 0 && !pBuf) return fail(ERROR_INVALID_PARAMETER);
    if (!tessary::write_all(printer->job->fd, (const char *)pBuf, cbBuf))
        return fail(tessary::error_from_errno(errno ? errno : EIO));
    if (pcWritten) *pcWritten = cbBuf;
    return TRUE;
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
    auto printer = printer_of(hPrinter);
    if (!printer) return FALSE;
    std::shared_ptr<PrintJob> job = std::move(printer->job);
    if (!job) return fail(ERROR_INVALID_PARAMETER);
    // The job stays locked until it has been delivered, so that no sweep takes it meanwhile.
    DWORD err = deliver(printer->name, *job);
    if (err != ERROR_SUCCESS) return fail(err); // the job's data is removed with the job
    job->ended = true;
    int fd = job->fd;
    job->fd = -1;
    close(fd);
    return TRUE;
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
    auto printer = printer_of(hPrinter);
    if (!printer) return FALSE;
    if (!printer->job) return fail(ERROR_INVALID_PARAMETER);
    printer->job.reset();
    return TRUE;
}

} // extern "C"
