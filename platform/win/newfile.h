// New files that a program makes for a time beside others (a work file beside the user's
// target, a save's temporary file beside its output), made so that they are known by name and
// inode before the name exists: the file is made without a name (O_TMPFILE), the listener is
// told the name it is about to get and its inode, and only then is it linked under that name,
// which never replaces anything. A program that records what it makes, so that its next run
// removes what a killed one left, therefore never leaves a file it has not recorded, and its
// record never has to guess which files are its own. Where the file system cannot make a file
// without a name, it is made under its name (O_EXCL) and announced at once.
#pragma once

#include "win/windef.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace tessary {

// What names one file over time: its device and inode numbers and, where the file system keeps
// one, its birth time (an inode number is given to a new file as soon as the old one is gone).
struct FileIdentity {
    unsigned long long dev = 0, ino = 0;
    bool has_birth = false;
    long long birth_sec = 0;
    unsigned birth_nsec = 0;
};

// The identity of an open file, or of the file at path (a link itself, not what it names).
bool file_identity(int fd, FileIdentity &id);
bool file_identity(const std::string &path, FileIdentity &id);

// True when both name the same file: the same inode, and the same birth where both know it.
bool same_file(const FileIdentity &a, const FileIdentity &b);

// "DEV INO BIRTH" (BIRTH "SEC.NSEC", or "-" when not known) and back.
std::string identity_text(const FileIdentity &id);
bool parse_identity(const std::string &dev, const std::string &ino, const std::string &birth, FileIdentity &id);

// Makes the file at path (native), which must not exist: ERROR_SUCCESS with fd open for reading
// and writing, ERROR_FILE_EXISTS when the name is taken, or the failure (errno tells its cause
// too). mode as for open().
DWORD create_new_file(const std::string &path, mode_t mode, int &fd);

// Makes a file named base + "." + six random letters and digits (a new name is drawn while one
// is taken; a name too long for the folder fails), for a file that is to replace base: the name
// in name, ERROR_SUCCESS with fd open.
DWORD create_beside(const std::string &base, mode_t mode, std::string &name, int &fd);

// The pieces of the calls above, for the other makers of new files (win/wholefile.h):
// - open_unnamed: a file of the folder without a name (O_TMPFILE), -1 with errno (EOPNOTSUPP,
//   EISDIR or EINVAL where the file system makes no such files);
// - link_unnamed: gives it the name; -1 with errno EEXIST when the name is taken;
// - name_beside: path followed by "." and six random letters or digits (what comes before
//   them shortened where the name would pass the longest one a folder takes);
// - announce_new_file: tells the listener (below) of the open file fd under that name;
// - folder_of: the folder of a native path ("." for a bare name, "/" for a name in the root).
int open_unnamed(const std::string &folder, int flags, mode_t mode);
int link_unnamed(int fd, const std::string &name);
std::string name_beside(const std::string &path);
void announce_new_file(const std::string &name, int fd, const std::string &replaces, bool made);
std::string folder_of(const std::string &path);

// Told of each file the calls above make: its native name, its identity, the file it is to
// replace ("" for none), and made: true before the name is given, false when it turned out to be
// taken (the name is then someone else's). Runs on the calling thread, outside any lock of the
// facility; null to stop.
using NewFileListener = std::function<void(const std::string &name, const FileIdentity &id,
                                           const std::string &replaces, bool made)>;
void set_new_file_listener(NewFileListener listener);

// Held from the telling of a new file until it has its name (or the name turned out taken): a
// program whose listener's work may be undone by a cleanup on another thread (a termination's)
// sets one that keeps that cleanup waiting meanwhile, so that no file it was told of takes its
// name after the cleanup looked for it. What the guard returns is dropped once the name is
// given. Null to stop.
using NamingGuard = std::function<std::shared_ptr<void>()>;
void set_naming_guard(NamingGuard guard);

// The guard for the time of one naming: the calls above take it, and so do the other makers
// of new files around the pieces.
class Naming {
  public:
    Naming();
    Naming(const Naming &) = delete;
    Naming &operator=(const Naming &) = delete;

  private:
    std::shared_ptr<void> held_;
};

} // namespace tessary
