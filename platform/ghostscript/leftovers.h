// What a run leaves behind when it is killed, and how a later run tells it from the work of a
// run that is still going. A run names its work files and folders with its run tag,
// "<pid>.<start>": its process id and the process's start time in clock ticks since boot, so
// that a process that later gets the same id does not pass for the dead run. A later run removes
// entries whose tag names a process that is gone (ended, or ended and not yet reaped by its
// parent: win/processid.h's process_alive), and never those of a live one.
#pragma once

#include "win/processid.h"

#include <string>

namespace tessary {

// This process's run tag.
std::string run_tag();

// The process a tag names; false for a text that is not a tag (a start time is always part of
// one).
bool parse_run_tag(const std::string &tag, ProcessId &p);

// true when the tag names a run that has ended: a tag of a process that is no longer alive. A
// text that is not a tag names no run and gives false, as does this process's own tag.
bool run_ended(const std::string &tag);

// The tag in an entry name made as prefix + tag + "-" + rest; "" when the name is not one.
std::string tag_of(const std::string &name, const std::string &prefix);

// Removes a file, or a folder with everything in it; a symbolic link is removed itself, never
// followed. Missing entries are no error.
void remove_tree(const std::string &path);

// Removes the entries of folder named prefix + tag + "-" ... whose run has ended.
void remove_leftovers(const std::string &folder, const std::string &prefix);

} // namespace tessary
