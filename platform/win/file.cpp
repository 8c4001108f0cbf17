#include "win/file.h"

#include "win/handle.h"
#include "win/path.h"
#include "win/sharelock.h"
#include "win/wholefile.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tessary::HandleObject;

const DWORD FILE_READ_DATA = 0x0001, FILE_WRITE_DATA = 0x0002, FILE_APPEND_DATA = 0x0004;

struct FileObject : HandleObject {
    FileObject() : HandleObject(Kind::File) {}
    ~FileObject() override {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    bool can_read = false, can_write = false;
    std::unique_ptr<tessary::ShareRecord> share;
};

BOOL fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

// ERROR_FILE_NOT_FOUND when the folder exists, ERROR_PATH_NOT_FOUND when it does not.
DWORD missing_error(const std::string &native) {
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
    std::string dir = slash == 0 ? "/" : native.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                              : ERROR_PATH_NOT_FOUND;
}

DWORD errno_error(int err, const std::string &native) {
    return err == ENOENT ? missing_error(native) : tessary::error_from_errno(err);
}

std::shared_ptr<FileObject> file_of(HANDLE h) {
    auto f = tessary::handle_get_as<FileObject>(h, HandleObject::Kind::File);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

} // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition, DWORD, HANDLE) {
    std::string native;
    DWORD err = tessary::native_path(lpFileName, native);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    bool all = dwDesiredAccess & GENERIC_ALL;
    bool rd = all || (dwDesiredAccess & (GENERIC_READ | FILE_READ_DATA));
    bool wr = all || (dwDesiredAccess & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA));
    bool del = all || (dwDesiredAccess & DELETE);
    bool create = false, truncate = false;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
    case OPEN_ALWAYS:
        create = true;
        break;
    case CREATE_ALWAYS:
        create = truncate = true;
        break;
    case OPEN_EXISTING:
        break;
    case TRUNCATE_EXISTING:
        if (!wr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        truncate = true;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int mode = rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    for (int attempt = 0;; ++attempt) {
        // Open without creating first, to learn whether the file existed; truncation waits
        // until the share modes allow the open.
        bool existed = true;
        int fd = -1;
        if (dwCreationDisposition == CREATE_NEW) {
            existed = false;
            fd = open(native.c_str(), mode | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } else {
            fd = open(native.c_str(), mode | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT && create) {
                existed = false;
                fd = open(native.c_str(), mode | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0 && errno == EEXIST && attempt < 8) continue;
            }
        }
        if (fd < 0) {
            SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errno_error(errno, native));
            return INVALID_HANDLE_VALUE;
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        auto obj = std::make_shared<FileObject>();
        obj->fd = fd;
        obj->can_read = rd;
        obj->can_write = wr;
        DWORD access = (rd ? tessary::SHARE_ACCESS_READ : 0) |
                       (wr ? tessary::SHARE_ACCESS_WRITE : 0) |
                       (del ? tessary::SHARE_ACCESS_DELETE : 0);
        if (access) {
            err = tessary::share_open(fd, native, access, dwShareMode, obj->share);
            if (err == ERROR_FILE_NOT_FOUND && attempt < 8) continue; // deleted meanwhile
            if (err != ERROR_SUCCESS) {
                SetLastError(err);
                return INVALID_HANDLE_VALUE;
            }
        }
        if (truncate && existed && ftruncate(fd, 0) != 0) {
            SetLastError(tessary::error_from_errno(errno));
            return INVALID_HANDLE_VALUE;
        }
        bool reports_existing = existed && (dwCreationDisposition == CREATE_ALWAYS ||
                                            dwCreationDisposition == OPEN_ALWAYS);
        SetLastError(reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return tessary::handle_insert(obj);
    }
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    auto f = file_of(hFile);
    if (!f) return FALSE;
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) return fail(ERROR_INVALID_PARAMETER);
    if (!f->can_read) return fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    while (done < nNumberOfBytesToRead) {
        ssize_t k = read(f->fd, (char *)lpBuffer + done, nNumberOfBytesToRead - done);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return fail(tessary::error_from_errno(errno));
        if (k == 0) break;
        done += (DWORD)k;
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    auto f = file_of(hFile);
    if (!f) return FALSE;
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) return fail(ERROR_INVALID_PARAMETER);
    if (!f->can_write) return fail(ERROR_ACCESS_DENIED);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        ssize_t k = write(f->fd, (const char *)lpBuffer + done, nNumberOfBytesToWrite - done);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
            return fail(tessary::error_from_errno(errno));
        }
        done += (DWORD)k;
    }
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
    auto f = file_of(hFile);
    if (!f) return INVALID_SET_FILE_POINTER;
    int64_t distance = lDistanceToMove;
    if (lpDistanceToMoveHigh)
        distance = (int64_t)(((uint64_t)(uint32_t)*lpDistanceToMoveHigh << 32) |
                             (uint32_t)lDistanceToMove);
    int whence = dwMoveMethod == FILE_BEGIN     ? SEEK_SET
                 : dwMoveMethod == FILE_CURRENT ? SEEK_CUR
                 : dwMoveMethod == FILE_END     ? SEEK_END
                                                : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t base = whence == SEEK_SET ? 0 : lseek(f->fd, 0, whence);
    if (base < 0 || base + distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!lpDistanceToMoveHigh && base + distance > 0xFFFFFFFEll) {
        SetLastError(ERROR_INVALID_PARAMETER); // the position would not fit the result
        return INVALID_SET_FILE_POINTER;
    }
    off_t pos = lseek(f->fd, base + distance, SEEK_SET);
    if (pos < 0) {
        SetLastError(tessary::error_from_errno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = (LONG)((uint64_t)pos >> 32);
    SetLastError(ERROR_SUCCESS); // a low part of 0xFFFFFFFF is then not an error
    return (DWORD)pos;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto f = file_of(hFile);
    if (!f) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        SetLastError(tessary::error_from_errno(errno));
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh) *lpFileSizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
    SetLastError(ERROR_SUCCESS);
    return (DWORD)st.st_size;
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
    // Files and processes are the kinds of object that CloseHandle closes.
    if (!tessary::handle_remove(hObject, HandleObject::Kind::File) &&
        !tessary::handle_remove(hObject, HandleObject::Kind::Process))
        return fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    std::string native;
    DWORD err = tessary::native_path(lpFileName, native);
    if (err != ERROR_SUCCESS) return fail(err);
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) return fail(errno_error(errno, native));
    if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    err = tessary::share_delete_op(native, st, [&]() -> DWORD {
        return unlink(native.c_str()) == 0 ? ERROR_SUCCESS : errno_error(errno, native);
    });
    return err == ERROR_SUCCESS ? TRUE : fail(err);
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    std::string from, to;
    DWORD err = tessary::native_path(lpExistingFileName, from);
    if (err == ERROR_SUCCESS) err = tessary::native_path(lpNewFileName, to);
    if (err != ERROR_SUCCESS) return fail(err);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return fail(errno_error(errno, from));
    err = tessary::share_delete_op(from, st, [&]() -> DWORD {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return ERROR_SUCCESS;
        if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
        if (errno == EINVAL) { // the file system cannot refuse to replace: check, then rename
            struct stat target;
            if (lstat(to.c_str(), &target) == 0) return ERROR_ALREADY_EXISTS;
            if (rename(from.c_str(), to.c_str()) == 0) return ERROR_SUCCESS;
        }
        if (errno == EXDEV && S_ISREG(st.st_mode)) {
            // Complete at its new name or not there at all, and on the disk before the
            // original goes.
            DWORD e = tessary::copy_whole_file(from, to, tessary::CopyTarget::NewOnly);
            if (e != ERROR_SUCCESS) return e;
            return unlink(from.c_str()) == 0 ? ERROR_SUCCESS : tessary::error_from_errno(errno);
        }
        return errno == ENOENT ? missing_error(to) : errno_error(errno, from);
    });
    return err == ERROR_SUCCESS ? TRUE : fail(err);
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
    std::string native;
    DWORD err = tessary::native_path(lpFileName, native);
    struct stat st;
    if (err == ERROR_SUCCESS && stat(native.c_str(), &st) != 0) err = errno_error(errno, native);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return access(native.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    std::string native;
    DWORD err = tessary::native_path(lpPathName, native);
    if (err != ERROR_SUCCESS) return fail(err);
    if (mkdir(native.c_str(), 0777) == 0) return TRUE;
    return fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno_error(errno, native));
}

} // extern "C"

extern "C" HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
    int fd = nStdHandle == STD_INPUT_HANDLE    ? 0
             : nStdHandle == STD_OUTPUT_HANDLE ? 1
             : nStdHandle == STD_ERROR_HANDLE  ? 2
                                               : -1;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (dup_fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    auto obj = std::make_shared<FileObject>();
    obj->fd = dup_fd;
    obj->can_read = fd == 0;
    obj->can_write = fd != 0;
    return tessary::handle_insert(obj);
}
