#include "workfiles.h"

#include "outputswap.h"

#include "ghostscript/gsargs.h"
#include "ghostscript/gsoutput.h"
#include "ghostscript/leftovers.h"
#include "process/terminate.h"
#include "win/text.h"
#include "win/path.h"
#include "win/wholefile.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kWorkPrefix[] = ".ravlin-";
const char kRecordPrefix[] = "ravlin-";

std::string record_folder() {
    std::string native;
    if (tessary::native_path(TemporaryFolder().c_str(), native) != 0) return "";
    return native;
}

std::string record_path() {
    std::string folder = record_folder();
    return folder.empty() ? "" : folder + "/" + kRecordPrefix + tessary::run_tag() + "-folders";
}

// The folders this run has recorded, and the one cleanup that removes the record.
std::mutex g_lock;
std::set<std::string> g_recorded;
int g_recordCleanup = 0;

void record_folder_of_work(const std::string &folder) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_recorded.insert(folder).second) return;
    std::string path = record_path();
    if (path.empty()) return;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string line = folder + "\n";
    if (write(fd, line.data(), line.size()) != (ssize_t)line.size()) {
        // A record cut short names a folder that may not exist: harmless.
    }
    close(fd);
    if (!g_recordCleanup) g_recordCleanup = tessary::add_cleanup([path] { unlink(path.c_str()); });
}

// Removes the entries of folder whose name starts with prefix (files only).
void remove_prefixed(const std::string &folder, const std::string &prefix) {
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
    }
    closedir(d);
}

// Work files of runs that have ended, in one folder.
void remove_dead_work(const std::string &folder) {
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    std::set<std::string> dead;
    while (dirent *e = readdir(d)) {
        std::string tag = tessary::tag_of(e->d_name, kWorkPrefix);
        if (tessary::run_ended(tag)) dead.insert(tag);
    }
    closedir(d);
    for (const std::string &tag : dead)
        remove_prefixed(folder, kWorkPrefix + tag + "-");
}

std::string absolute(const std::string &native) {
    if (!native.empty() && native[0] == '/') return native;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return "";
    return std::string(cwd) + "/" + native;
}

} // namespace

unsigned OutputWork::Prepare(const std::string &output, std::string &detail) {
    Discard();
    detail = output;
    std::string native;
    if (output.empty() || tessary::native_path(output.c_str(), native) != 0 || native.empty() ||
        (native = absolute(native)).empty())
        return IDS_OUTPUT_NO_NAME;
    struct stat st;
    if (lstat(native.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return IDS_OUTPUT_IS_LINK;
        if (S_ISDIR(st.st_mode)) return IDS_OUTPUT_IS_FOLDER;
        if (access(native.c_str(), W_OK) != 0) return IDS_OUTPUT_READ_ONLY;
    } else if (errno == ENAMETOOLONG) {
        return IDS_OUTPUT_TOO_LONG; // a name over 255 bytes, or a path over 4,095
    }
    if (native.back() == '/') return IDS_OUTPUT_NO_NAME;
    size_t slash = native.find_last_of('/');
    std::string folder = slash == 0 ? "/" : native.substr(0, slash);
    // The folder as the user wrote it, where the output names one.
    size_t typed = tessary::name_start(output);
    detail = typed == 0 ? folder : output.substr(0, typed == 1 ? 1 : typed - 1);
    if (stat(folder.c_str(), &st) != 0) {
        if (errno != ENAMETOOLONG) return IDS_FOLDER_MISSING;
        detail = output;
        return IDS_OUTPUT_TOO_LONG;
    }
    if (!S_ISDIR(st.st_mode)) return IDS_FOLDER_MISSING;
    // Ghostscript takes its arguments as UTF-8: the work file's own name is plain ASCII, but
    // its folder is the output's.
    if (!tessary::valid_utf8(folder)) return IDS_FOLDER_NOT_UTF8;

    remove_dead_work(folder);
    record_folder_of_work(folder);
    std::string work =
        (folder == "/" ? "" : folder) + "/" + kWorkPrefix + tessary::run_tag() + "-XXXXXX.pdf";
    // The file and the cleanup that removes it come into being as one step: a termination
    // signal meanwhile waits for it.
    tessary::TerminationHold hold;
    int fd = mkstemps(work.data(), 4);
    if (fd < 0) {
        int e = errno;
        if (e == ENAMETOOLONG) {
            detail = output; // the folder's path leaves no room for the work file's name
            return IDS_OUTPUT_TOO_LONG;
        }
        detail += std::string(" (") + strerror(e) + ")";
        return e == ENOSPC || e == EDQUOT ? IDS_DISK_FULL : IDS_FOLDER_NOT_WRITABLE;
    }
    close(fd);
    work_ = work;
    folder_ = folder;
    shown_ = detail;
    target_ = native;
    prefix_ = work.substr(work.find_last_of('/') + 1);
    std::string prefix = prefix_;
    cleanup_ = tessary::add_cleanup([folder, prefix] { remove_prefixed(folder, prefix); });
    detail.clear();
    return 0;
}

bool OutputWork::Commit(std::string &detail) {
    if (work_.empty()) return false;
    bool ok;
    {
        tessary::TerminationHold hold;
        // The mode (and owner) of the file it replaces, its data on the disk before the rename;
        // the reason shown is the failing call's errno.
        ok = tessary::replace_file(work_, target_) == ERROR_SUCCESS;
        if (!ok) detail = strerror(errno);
        if (ok) work_.clear();
    }
    Discard();
    return ok;
}

void OutputWork::Discard() {
    if (!folder_.empty() && !prefix_.empty()) remove_prefixed(folder_, prefix_);
    if (cleanup_) tessary::remove_cleanup(cleanup_);
    cleanup_ = 0;
    work_.clear();
    folder_.clear();
    target_.clear();
    prefix_.clear();
    shown_.clear();
}

void RemoveWhatKilledRunsLeft() {
    std::string folder = record_folder();
    DIR *d = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!d) return;
    std::set<std::string> records;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        std::string tag = tessary::tag_of(name, kRecordPrefix);
        if (name == kRecordPrefix + tag + "-folders" && tessary::run_ended(tag)) records.insert(tag);
    }
    closedir(d);
    for (const std::string &tag : records) {
        std::string record = folder + "/" + kRecordPrefix + tag + "-folders";
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] == '/') remove_prefixed(line, kWorkPrefix + tag + "-");
        unlink(record.c_str());
    }
}

void ForgetWorkFolders() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_recorded.empty()) return;
    unlink(record_path().c_str());
    g_recorded.clear();
    if (g_recordCleanup) tessary::remove_cleanup(g_recordCleanup);
    g_recordCleanup = 0;
}
