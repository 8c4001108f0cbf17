// Durable text files for the layer's persistent models (registry hives, win.ini, spooler).
//
// A file is only ever replaced whole: the new content goes to a temporary file beside it, is
// synced, and renamed over the old one, so a reader sees the old or the new file and a writer
// killed at any point leaves the old one intact. Writers serialise through an exclusive flock
// on a separate lock file (the data file itself is replaced, so it cannot carry the lock);
// a read-modify-write under the lock therefore loses no other process's change. The lock goes
// with the process, so a killed writer never leaves it held.
#pragma once

#include "win/windef.h"

#include <functional>
#include <string>
#include <vector>

namespace tessary {

// The files of the machine root (records, their lock files) are opened without following a
// symbolic link and without waiting (an open of a FIFO would wait for a writer for good), and
// only a regular file is taken: anything else there is refused with ERROR_CANT_ACCESS_FILE,
// never created through or waited on. flags are open()'s; O_NOFOLLOW, O_NONBLOCK (cleared
// again once the file is open) and O_CLOEXEC are added. Returns ERROR_SUCCESS with fd set.
DWORD open_regular(const std::string &path, int flags, mode_t mode, int &fd);

// An exclusive flock on the lock file at path (made when missing), held until fd is closed.
// Without wait, a lock another holds gives ERROR_BUSY at once; with it, the wait lasts until
// the lock is free or the calling thread's LockWaitLimit has passed (ERROR_TIMEOUT).
DWORD lock_file(const std::string &path, bool wait, int &fd);

// While one lives, the lock waits of the calling thread end at the latest ms milliseconds after
// its making: for work that must finish even where a lock cannot be had (the cleanups of a
// terminating program). Nested limits keep the earliest end.
class LockWaitLimit {
  public:
    explicit LockWaitLimit(unsigned ms);
    ~LockWaitLimit();
    LockWaitLimit(const LockWaitLimit &) = delete;
    LockWaitLimit &operator=(const LockWaitLimit &) = delete;

  private:
    long long previous_;
};

// Reads a whole file. A missing file is not an error: found is false and data empty.
// Returns ERROR_SUCCESS or the Windows code of the failure.
DWORD store_read(const std::string &path, std::string &data, bool &found);

// Replaces the file at path with data (temporary file, sync, rename). The caller holds the
// file's lock. Returns ERROR_SUCCESS or the Windows code of the failure.
DWORD store_replace(const std::string &path, const std::string &data);

// Runs change on the current content of the file at path while holding the exclusive lock
// lockpath, and writes the result back when change returns ERROR_SUCCESS and set *write (it
// starts true). change sees found=false for a missing file. Returns change's result or the
// store's own failure.
DWORD store_update(const std::string &lockpath, const std::string &path,
                   const std::function<DWORD(std::string &data, bool found, bool &write)> &change);

// The lines of a store file's text, each without its LF or CR LF ending.
std::vector<std::string> store_lines(const std::string &text);

// Escapes bytes for a line of a store file: printable ASCII stays except the backslash and the
// double quote; everything else becomes \xHH. unescape_text reverses it and returns false on a
// malformed escape.
std::string escape_text(const std::string &raw);
bool unescape_text(const std::string &text, std::string &raw);

// A quoted field of a store line: the escaped text between double quotes, so that any bytes
// (quotes, backslashes, line ends, non-ASCII) stand on one line and come back as they were.
// read_quoted takes the field that starts at text[pos] (a '"'), up to the first quote that
// is not escaped, and leaves pos after it; false for anything else or a malformed escape.
std::string quote_text(const std::string &raw);
bool read_quoted(const std::string &text, size_t &pos, std::string &raw);

} // namespace tessary
