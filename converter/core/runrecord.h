// The record of running conversions (recovery/vexa-runs.txt in the machine root): its lines,
// their reading and writing, and its change under its own lock file (locks/vexa-runs.lock).
//
// One line for the user's printer: saved "ENTRY", or saved-none when there was no "device"
// value. Then one line an entry: its kind, the run it belongs to ("pid:start") and its values:
//   run      OWNER                          a conversion runs
//   group    OWNER PGID LEADER-START        a process group the run's child leads
//   file     OWNER DEV INO BIRTH "PATH"     a file the run made (native path) with its identity
//                                           (win/newfile.h: BIRTH is "SEC.NSEC" or "-"); a
//                                           path may have several lines, one for each file
//                                           that the run may have put there
//   printing OWNER                          the run holds the print phase
//   fontswap OWNER DEV INO BIRTH "BACKUP" "LIST"  the HWP font list swapped, the backup's
//                                           identity
// Quoted fields are written and read by the one helper of the stand-ins (win/store.h), so any
// bytes (a quote, a backslash, a line end, non-ASCII) come back as they were.
#pragma once

#include "core/printer.h"
#include "win/newfile.h"
#include "win/processid.h"
#include "win/windef.h"

#include <functional>
#include <string>
#include <vector>

namespace halvex {

struct RunEntry {
    std::string kind;
    tessary::ProcessId owner;
    std::vector<std::string> args;
};

struct RunRecord {
    bool hasSaved = false;
    SavedPrinter saved;
    std::vector<RunEntry> entries;
};

// Reads the record's text. Lines that do not read as an entry are left out, each named in
// damaged (when given).
RunRecord ParseRecord(const std::string &text, std::vector<std::string> *damaged = nullptr);
std::string SerializeRecord(const RunRecord &r);

// The entries of the kinds that name files.
RunEntry FileEntry(const tessary::ProcessId &owner, const tessary::FileIdentity &id, const std::string &path);
RunEntry FontSwapEntry(const tessary::ProcessId &owner, const tessary::FileIdentity &backupId,
                       const std::string &backup, const std::string &list);

// True when an entry of those kinds names the file id (tessary::same_file).
bool NamesFile(const RunEntry &e, const tessary::FileIdentity &id);

// The path an entry of those kinds names (the backup for a fontswap).
const std::string &PathOf(const RunEntry &e);

// Changes the record under its lock; it is written only when its text changed. Returns
// ERROR_SUCCESS or the failure: ERROR_CANT_ACCESS_FILE when the record, its lock or its
// temporary file is not a regular file (a folder, a link, a FIFO), with that file's native path
// in odd; ERROR_TIMEOUT when the thread's lock waits are limited (win/store.h) and the lock
// could not be had in time. Damaged lines are dropped with a line on standard error.
DWORD UpdateRecord(const std::function<void(RunRecord &)> &change, std::string *odd = nullptr);

// A line on standard error, after the program's name.
void Say(const std::string &text);

} // namespace halvex
