#include "win/sharelock.h"

#include "win/machine.h"
#include "win/store.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tessary {

namespace {

// Byte offsets on a lock file: the guard, then "holds access" and "denies access" per kind.
const off_t GUARD = 0, HOLDS = 1, DENIES = 4;
const int KINDS = 3;

bool set_lock(int fd, short type, off_t start, off_t len, bool wait) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// True when an open other than this descriptor's holds a lock in the range.
bool other_holds(int fd, off_t start, off_t len) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true; // cannot tell: assume in use
    return fl.l_type != F_UNLCK;
}

std::string lock_path(dev_t dev, ino_t ino) {
    std::string root;
    if (machine_root(root) != ERROR_SUCCESS) return "";
    char name[64];
    snprintf(name, sizeof name, "/locks/files/%llx-%llx", (unsigned long long)dev,
             (unsigned long long)ino);
    return root + name;
}

// Opens the lock file of an inode and takes its guard. A closer may remove the lock file of an
// inode nobody holds; then the file opened here is no longer the one at the path, and the
// open is retried. Returns the descriptor, or -1 with the failure in err (a lock file that is
// no regular file, or a link, is refused: store.h).
int open_guarded(const std::string &path, DWORD &err) {
    if (path.empty()) {
        err = ERROR_FILE_NOT_FOUND;
        return -1;
    }
    for (;;) {
        int fd = -1;
        err = open_regular(path, O_RDWR | O_CREAT, 0666, fd);
        if (err != ERROR_SUCCESS) return -1;
        if (!set_lock(fd, F_WRLCK, GUARD, 1, true)) {
            err = error_from_errno(errno);
            close(fd);
            return -1;
        }
        struct stat a, b;
        if (fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
            a.st_dev == b.st_dev)
            return fd;
        close(fd);
    }
}

// Drops the guard; when no open holds anything any more the lock file goes away. Closes fd
// unless keep is set.
void release_guard(int fd, const std::string &path, bool keep) {
    if (!keep && !other_holds(fd, HOLDS, 2 * KINDS)) unlink(path.c_str());
    set_lock(fd, F_UNLCK, GUARD, 1, false);
    if (!keep) close(fd);
}

} // namespace

ShareRecord::~ShareRecord() {
    if (fd_ < 0) return;
    // Under the guard, so that the removal check below sees a settled state.
    if (set_lock(fd_, F_WRLCK, GUARD, 1, true)) {
        set_lock(fd_, F_UNLCK, HOLDS, 2 * KINDS, false);
        release_guard(fd_, path_, false);
    } else {
        close(fd_);
    }
}

DWORD share_open(int fd, const std::string &path, DWORD access, DWORD share,
                 std::unique_ptr<ShareRecord> &record) {
    struct stat st;
    if (fstat(fd, &st) != 0) return error_from_errno(errno);
    std::string lpath = lock_path(st.st_dev, st.st_ino);
    DWORD err = ERROR_SUCCESS;
    int lfd = open_guarded(lpath, err);
    if (lfd < 0) return err;
    struct stat now;
    if (stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
        release_guard(lfd, lpath, false);
        return ERROR_FILE_NOT_FOUND;
    }
    for (int k = 0; k < KINDS; ++k) {
        DWORD bit = 1u << k;
        // What this open asks for must not be denied by another, and what it denies must not
        // be held by another.
        if (((access & bit) && other_holds(lfd, DENIES + k, 1)) ||
            (!(share & bit) && other_holds(lfd, HOLDS + k, 1))) {
            release_guard(lfd, lpath, false);
            return ERROR_SHARING_VIOLATION;
        }
    }
    for (int k = 0; k < KINDS; ++k) {
        DWORD bit = 1u << k;
        if (((access & bit) && !set_lock(lfd, F_RDLCK, HOLDS + k, 1, false)) ||
            (!(share & bit) && !set_lock(lfd, F_RDLCK, DENIES + k, 1, false))) {
            err = error_from_errno(errno);
            set_lock(lfd, F_UNLCK, HOLDS, 2 * KINDS, false);
            release_guard(lfd, lpath, false);
            return err;
        }
    }
    release_guard(lfd, lpath, true);
    record = std::make_unique<ShareRecord>(lfd, lpath);
    return ERROR_SUCCESS;
}

DWORD share_delete_op(const std::string &path, const struct stat &st,
                      const std::function<DWORD()> &op) {
    struct stat cur = st;
    for (;;) {
        if (!S_ISREG(cur.st_mode)) return op(); // links and folders carry no share modes
        std::string lpath = lock_path(cur.st_dev, cur.st_ino);
        DWORD opened = ERROR_SUCCESS;
        int lfd = open_guarded(lpath, opened);
        if (lfd < 0) return opened;
        struct stat now;
        if (lstat(path.c_str(), &now) != 0) {
            release_guard(lfd, lpath, false);
            return error_from_errno(errno);
        }
        if (now.st_ino != cur.st_ino || now.st_dev != cur.st_dev) {
            release_guard(lfd, lpath, false); // replaced meanwhile: guard the new file
            cur = now;
            continue;
        }
        DWORD err = other_holds(lfd, DENIES + 2, 1) ? (DWORD)ERROR_SHARING_VIOLATION : op();
        release_guard(lfd, lpath, false);
        return err;
    }
}

} // namespace tessary
