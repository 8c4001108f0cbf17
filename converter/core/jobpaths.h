// The conversion command's path rules and checks: trimming, the ".pdf" extension, the folder
// part, the permission word, and the work files of one conversion.
//
// The work files are made beside the target with an exclusive create, so that a conversion
// never takes over a file the user already has (a user's own x.tmp is left alone) and never
// takes a file left by an earlier run as its own output.
#pragma once

#include <string>

namespace halvex {

// White space (blank, tab, CR, LF, VT, FF) cut from both ends.
std::string TrimSpaces(const std::string &s);

// The target with ".pdf" appended unless its last four characters, lower-cased, are ".pdf".
std::string WithPdfExtension(const std::string &target);

// The last four characters with the letters A to Z lower-cased; "" for a shorter path.
std::string LowerExtension(const std::string &path);

// The drive and folder part: the path up to and including its last separator ("\" or "/",
// only "/" in a Linux path, where a backslash is part of a name: win/path.h); "" when it has
// none.
std::string FolderPart(const std::string &path);

// The signed PDF permission word: -4 with an empty modify password, otherwise -64 (-60 with
// printing) plus 8 (modify), 16 (copy), 32 (annotations).
int PermissionValue(bool modifyPasswordEmpty, bool print, bool modify, bool copy, bool annotate);

// true when both paths name the same existing file (the same inode), however written.
bool SameFile(const std::string &a, const std::string &b);

// Creates a new, empty file beside the target: the target without its last four characters
// followed by the suffix (".tmp") when no such file exists, otherwise that name with "-1",
// "-2" ... before the suffix. When that name is not valid UTF-8 the file is "vexa-work.tmp"
// (with "-1" ...) in the target's folder instead, so that every work file's name reaches the
// other programs as it is; the result is renamed to the user's name by its bytes. The file is
// made through win/newfile.h, so a running conversion has recorded it before it has its name.
// The Windows path of the new file in path; false when none could be created.
bool CreateWorkFile(const std::string &target, const char *suffix, std::string &path);

// The result of the checks that run before the printer is touched.
struct JobCheck {
    bool ok = false;
    std::string message; // the text to show when !ok
};

// Steps 2 to 7 of the command: trims both paths (the trimmed texts replace them), gives the
// target its extension, and checks the target (open elsewhere, folder missing), the source
// (open elsewhere, unreadable, or not a regular file: a pipe or a device, whose open would
// wait for ever) and that the target is not the source itself.
JobCheck CheckJobPaths(std::string &source, std::string &target);

} // namespace halvex
