// Whole files: a copy that appears under its name only complete, and the replacement of a file
// by a finished one. Both keep what the user set on a file they replace (its mode, and its
// owner and group where this process may give them) and put the data on the disk before the
// new file takes the name, so that a failure or a crash at any point leaves the name on the
// earlier file or on the complete new one, never on a part. Paths are native.
//
// A copy is written into a file of the target's folder that has no name yet (O_TMPFILE), so a
// process killed during it leaves nothing; where the file system cannot make such a file, it
// uses a temporary name beside the target instead ("NAME.XXXXXX"), removed on every failure.
// Replacing an existing name takes two steps (a name for the new file, then a rename over the
// target): a caller that must not be cut between them holds off termination around the call.
#pragma once

#include "win/windef.h"

#include <cstddef>
#include <string>

namespace tessary {

enum class CopyTarget {
    Replace, // an existing file of the name is replaced
    NewOnly, // the copy fails with ERROR_ALREADY_EXISTS when the name is taken
};

// Copies the regular file at from to the name to, in to's folder. A new name gets from's mode;
// a file it replaces keeps its mode, owner and group (the copy takes them). Returns
// ERROR_SUCCESS or the Windows code of the first failure (ERROR_DISK_FULL for a full disk,
// ERROR_ALREADY_EXISTS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED for a source that is not a
// regular file ...); to is then as it was and nothing of the copy is left.
DWORD copy_whole_file(const std::string &from, const std::string &to, CopyTarget target);

// Renames the finished file (on the file system of target) over target. It takes the mode,
// owner and group of the regular file it replaces, and its data reach the disk first; without
// one it gets the mode of a newly created file (0666 less the umask). The folder is synced
// afterwards. Returns ERROR_SUCCESS or the Windows code of the failure; both files are then as
// they were (but for the finished file's mode).
DWORD replace_file(const std::string &finished, const std::string &target);

// Writes the n bytes at data to the descriptor, in as many calls as it takes (a signal's
// interruption resumes). false when a call fails (errno tells why) or writes nothing.
bool write_all(int fd, const void *data, size_t n);

} // namespace tessary
