// Print jobs: a program writes a document's data to a printer handle, and when the document
// ends the job goes to the printer's port and the port's monitor.
//
// While it is written a job lives in the spooler's folder (spooler/jobs/<id>-<pid>:<start>.part
// in the machine root, named for the process that writes it, which holds a lock on it from the
// job's start until it has been delivered). At its end the port's monitor takes it:
// - the virtual printer's monitor (the one that adds "QVL:") reads the print hand-off record
//   under HKEY_LOCAL_MACHINE "SOFTWARE\Corvane\Tessary Vexa". While "Ask Name" is 0 it writes
//   the job into the file that "PSFileName" names, creating or replacing it: under a temporary
//   name beside it, synced, then renamed into place, so that the file appears only complete.
//   While "Ask Name" is 1 (or the record is missing or names no file) the job stays in the
//   spooler's folder as <id>.spl, or <id>-g<pid>:<start>.spl when its writer's process group
//   has a leader (pid:start: the leader's identity, win/processid.h), so that a conversion whose print program
//   that group is can remove what its print program left (remove_kept_jobs_of). The record may also name, in "Owner Process" ("pid:start",
//   see win/processid.h), the program whose print it waits for: then only a job submitted by
//   that program or by a process it started (at any depth) goes into the file, and a job any
//   other program prints meanwhile stays in the spooler's folder, so that it never becomes
//   another program's document;
// - every other monitor keeps the job in the spooler's folder as a .spl as above (no device
//   here).
// The record is read in one snapshot of the hive file, which is replaced whole on every
// change, so a converter writing the record at the same moment never yields a torn value.
// A job that is aborted, or whose handle is closed before its end, is removed.
#pragma once

#include "win/windef.h"

typedef struct _DOC_INFO_1A {
    LPSTR pDocName;
    LPSTR pOutputFile; // accepted and ignored: the port decides where the job goes
    LPSTR pDatatype;
} DOC_INFO_1A;

extern "C" {

// Level 1. Returns the job id, or 0 (ERROR_INVALID_HANDLE, ERROR_INVALID_LEVEL,
// ERROR_BUSY when a job is already open on the handle).
DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
// Ends the job and hands it to the port's monitor; FALSE when the monitor could not place it
// (the error of the failed write), in which case no part of it is left in the target.
BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
BOOL WINAPI AbortPrinter(HANDLE hPrinter);

} // extern "C"

#include "win/processid.h"

#include <string>

namespace tessary::spool {

// The printer named by win.ini's "windows" "device" entry (the text before its first comma);
// "" when there is none.
std::string default_printer();

// Prints the file at the native path: one job of its bytes to the printer (null or "": the
// default printer). Returns ERROR_SUCCESS or the Windows error, with a message in error.
DWORD submit_file(const char *printer, const std::string &path, std::string &error);

// Where the last job ended on this thread: the native path of the file the monitor wrote, or
// of the job kept in the spooler's folder.
const std::string &last_job_location();

// Removes the data files (.part) of jobs whose writer is known to have ended without ending
// them (a program killed while printing): the process the name gives is no longer alive and
// the job's lock is free. A job being written or delivered, and one whose writer the name does
// not give, is left alone.
void remove_abandoned_jobs();

// Removes the jobs kept in the spooler's folder that a member of the process group led by
// leader wrote (<id>-g<pid>:<start>.spl): what a conversion's print program delivered after
// the conversion stopped waiting for it, or had ended.
void remove_kept_jobs_of(const tessary::ProcessId &leader);

// Removes the temporary files the monitor left beside the job file at the native path target
// when the process placing a job was killed.
void remove_abandoned_placements(const std::string &target);

} // namespace tessary::spool
