#include "win/wholefile.h"

#include "win/newfile.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessary {

namespace {

DWORD last_errno() { return error_from_errno(errno); }

// A name that was taken is ERROR_ALREADY_EXISTS, as MoveFileA reports it.
DWORD taken_or_errno() { return errno == EEXIST ? ERROR_ALREADY_EXISTS : last_errno(); }

// The mode a newly created file gets: 0666 less the umask, read without setting it (a set
// would change it for the other threads meanwhile).
mode_t new_file_mode() {
    unsigned mask = 022;
    if (FILE *f = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "Umask: %o", &mask) == 1) break;
        fclose(f);
    }
    return 0666 & ~(mode_t)mask;
}

void sync_folder(const std::string &path) {
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Gives the file the owner, group and mode of the file old describes; the owner and the group
// only where this process may give them (otherwise the file stays its own).
void take_attributes(int fd, const struct stat &old) {
    struct stat own;
    if (fstat(fd, &own) == 0 && (own.st_uid != old.st_uid || own.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0 && own.st_gid != old.st_gid &&
        fchown(fd, (uid_t)-1, old.st_gid) != 0) {
        // neither: the mode alone is kept
    }
    fchmod(fd, old.st_mode & 07777); // after the owner, whose change clears set-id bits
}

} // namespace

bool write_all(int fd, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

namespace {

DWORD copy_data(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t k = read(in, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return last_errno();
        if (k == 0) return ERROR_SUCCESS;
        if (!write_all(out, buf, (size_t)k)) return last_errno();
    }
}

// A new file in the folder of path, opened for writing: without a name where the file system
// makes such files, otherwise under a temporary name beside path (in temp), which the makers of
// new files are told of (win/newfile.h). -1 with errno.
int open_new(const std::string &path, std::string &temp) {
    temp.clear();
    int fd = open_unnamed(folder_of(path), O_WRONLY, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = name_beside(path);
    temp = name.substr(0, name.size() - 6) + "XXXXXX";
    Naming naming;
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) temp.clear();
    else announce_new_file(temp, fd, path, true);
    return fd;
}

// Gives the unnamed file fd the name, telling the makers of new files first; fails with EEXIST
// when the name is taken.
int name_unnamed(int fd, const std::string &name, const std::string &replaces) {
    Naming naming;
    announce_new_file(name, fd, replaces, true);
    if (link_unnamed(fd, name) == 0) return 0;
    int e = errno;
    announce_new_file(name, fd, replaces, false);
    errno = e;
    return -1;
}

// Puts the finished copy (descriptor fd; its temporary name in temp, "" when it has none) at
// the name to. temp is cleared once no temporary name is left.
DWORD put_in_place(int fd, std::string &temp, const std::string &to, CopyTarget target) {
    if (target == CopyTarget::NewOnly) {
        if (temp.empty()) return name_unnamed(fd, to, "") == 0 ? ERROR_SUCCESS : taken_or_errno();
        if (link(temp.c_str(), to.c_str()) == 0) {
            unlink(temp.c_str());
            temp.clear();
            return ERROR_SUCCESS;
        }
        if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
        // A file system without hard links.
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
            return taken_or_errno();
        temp.clear();
        return ERROR_SUCCESS;
    }
    if (temp.empty()) {
        for (int attempt = 0; temp.empty(); ++attempt) {
            std::string name = name_beside(to);
            if (name_unnamed(fd, name, to) == 0) temp = name;
            else if (errno != EEXIST || attempt > 100) return last_errno();
        }
    }
    if (rename(temp.c_str(), to.c_str()) != 0) return last_errno();
    temp.clear();
    return ERROR_SUCCESS;
}

} // namespace

DWORD copy_whole_file(const std::string &from, const std::string &to, CopyTarget target) {
    // Without blocking: a name that is a pipe cannot hold the copy up.
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return last_errno();
    struct stat source, old;
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        close(in);
        return ERROR_ACCESS_DENIED;
    }
    bool exists = lstat(to.c_str(), &old) == 0;
    if (exists && target == CopyTarget::NewOnly) {
        close(in);
        return ERROR_ALREADY_EXISTS;
    }
    std::string temp;
    int out = open_new(to, temp);
    if (out < 0) {
        DWORD err = last_errno();
        close(in);
        return err;
    }
    DWORD err = copy_data(in, out);
    close(in);
    if (err == ERROR_SUCCESS) {
        if (exists && S_ISREG(old.st_mode)) take_attributes(out, old);
        else fchmod(out, source.st_mode & 07777);
        if (fsync(out) != 0) err = last_errno();
    }
    if (err == ERROR_SUCCESS) err = put_in_place(out, temp, to, target);
    if (close(out) != 0 && err == ERROR_SUCCESS) err = last_errno();
    if (!temp.empty()) unlink(temp.c_str());
    if (err == ERROR_SUCCESS) sync_folder(to);
    return err;
}

DWORD replace_file(const std::string &finished, const std::string &target) {
    int fd = open(finished.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return last_errno();
    struct stat own, old;
    if (fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    DWORD err = ERROR_SUCCESS;
    if (lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        take_attributes(fd, old);
        // The data first: a crash must not leave the name on a file whose blocks never came.
        if (fsync(fd) != 0) err = last_errno();
    } else {
        fchmod(fd, new_file_mode());
    }
    close(fd);
    if (err == ERROR_SUCCESS && rename(finished.c_str(), target.c_str()) != 0) err = last_errno();
    if (err == ERROR_SUCCESS) sync_folder(target);
    return err;
}

} // namespace tessary
