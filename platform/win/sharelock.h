// Share modes between every process that uses the layer. Each open that asks for data access
// records, on a lock file of the file's inode under the machine root, which access it holds
// (read, write, delete) and which of them it denies to others, as shared OFD byte-range locks.
// A new open asks the kernel whether any other open holds a lock that conflicts with it, all
// under an exclusive guard lock on the same file, so check and record are one step. The kernel
// drops a process's locks when it ends, so a killed process holds nothing.
#pragma once

#include "win/windef.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace tessary {

constexpr DWORD SHARE_ACCESS_READ = 1, SHARE_ACCESS_WRITE = 2, SHARE_ACCESS_DELETE = 4;

// One open's record; releasing it (destruction) lets conflicting opens in again.
class ShareRecord {
  public:
    ShareRecord(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~ShareRecord();
    ShareRecord(const ShareRecord &) = delete;
    ShareRecord &operator=(const ShareRecord &) = delete;

  private:
    int fd_;
    std::string path_;
};

// Checks an open of the file whose native path is path and whose descriptor is fd (access is
// a SHARE_ACCESS_* set, share the FILE_SHARE_* set) against the other opens and records it.
// Returns ERROR_SUCCESS with the record; ERROR_SHARING_VIOLATION; ERROR_FILE_NOT_FOUND when
// path no longer names fd's file (it was deleted or replaced meanwhile).
DWORD share_open(int fd, const std::string &path, DWORD access, DWORD share,
                 std::unique_ptr<ShareRecord> &record);

// Runs op (a delete or rename of path) while no open that denies delete access can begin, when
// no open of the file denies it now. st is lstat of path. Returns ERROR_SHARING_VIOLATION, or
// op's result.
DWORD share_delete_op(const std::string &path, const struct stat &st,
                      const std::function<DWORD()> &op);

} // namespace tessary
