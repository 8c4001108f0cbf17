// Undoing what conversions that have ended left in the record (core/runrecord.h), acting only
// on what can be proven theirs:
//   - a process group only while its leader is the very process recorded (pid and start time,
//     checked now), a process of this user that began after the run did; then the group ends
//     with the groups of everything its members started;
//   - a file only under the name the run recorded, while it is the inode recorded, a regular
//     file of this user with a name the run gives its work files (the work file, or a
//     temporary file beside one);
//   - the work folders in C:\Windows\Temp of the run itself and of the processes it recorded:
//     the print programs' and office servers' once no process of that number runs, and
//     Ghostscript's, which carry the very process's identity;
//   - the HWP font list only at the path the registry names, from the backup recorded (its
//     inode) beside it;
//   - the user's printer only when the saved entry is a real one ("printer,spooler,port").
// Anything else is left as it is, with a line on standard error that says why. The print phase's
// leftovers (the hand-off record, the job file, the font list) are undone only by a caller that
// holds the print phase.
#pragma once

#include "core/runrecord.h"

namespace halvex {

// Undoes the entries of the runs that have ended without removing them (and of `ending`, a run
// of this process that ends now) and removes them from the record: their groups, files and
// work folders; with the print phase held, their print phases, the hand-off record and the job
// file. The spooler's jobs whose writer or whose conversion is known to have ended go too. The
// user's printer is put back once no run is left. Returns how many ended runs were found.
int RecoverEnded(RunRecord &r, bool printHeld, const tessary::ProcessId *ending);

// Puts the user's printer back; where win.ini cannot be written (its disk is full), says so on
// standard error, and whether the record keeps the printer for the next start (recorded), and
// returns false.
bool PutBackPrinter(const SavedPrinter &saved, bool recorded);

} // namespace halvex
