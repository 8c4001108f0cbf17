// Processes: CreateProcessA from one command line, waits with a time-out, termination and the
// exit code, over fork, execve and waitpid.
//
// The command line is split into argv by Windows' rules (process/cmdline.h). The program is
// the application name when one is given, otherwise the command line's first word; a name with
// a drive or a separator is a Windows path (win/path.h), a bare name is looked for on PATH. A
// program named "x.exe" that does not exist runs "x" when that exists, so the Windows names of
// the system's own helper programs work. The current directory is a Windows path too.
//
// Every child starts in a process group of its own, and TerminateProcess ends the whole group,
// so that whatever the child started itself (a shell's pipeline, LibreOffice's own processes)
// ends with it. A child is reaped as soon as it ends, whether or not anyone waits for it or
// still holds its handle, so no child is left behind as a zombie; its process id is not
// reused while its handle is open. The show mode and the console size of the start-up record
// have no meaning here and are accepted as given; the child shares the caller's standard
// handles and holds no other descriptor of the caller: whatever any thread of the caller has
// open (a lock, a job's file, another child's pipe) is closed in the child at once, before it
// waits for anything, so no child ever holds what its parent or another child waits for.
#pragma once

#include "win/windef.h"

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread; // always null: threads are not objects of their own here
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define STARTF_USECOUNTCHARS 0x00000008
#define STARTF_USESTDHANDLES 0x00000100

// Show modes (the start-up record's wShowWindow, ShellExecute's nShow).
#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#endif

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define STILL_ACTIVE 259
#ifndef INFINITE
#define INFINITE 0xFFFFFFFF
#endif

#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif

#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_NO_WINDOW 0x08000000

extern "C" {

// Starts the program. Fails with ERROR_FILE_NOT_FOUND (no such program), ERROR_ACCESS_DENIED
// (not executable), ERROR_INVALID_PARAMETER (no program, or lpProcessInformation null),
// ERROR_DIRECTORY (no such current directory). The environment block, when given, is
// Windows' list of "NAME=value" strings ended by an empty one. Creation flags and
// inheritance are accepted and ignored.
BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                           DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);

// Waits for a process handle: WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT after
// dwMilliseconds (INFINITE: no limit), WAIT_FAILED with ERROR_INVALID_HANDLE for anything that
// is not a process handle.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Ends the process and its process group; its exit code becomes uExitCode. A process that
// has already ended gives FALSE with ERROR_ACCESS_DENIED, as on Windows.
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);

// STILL_ACTIVE while the process runs; then its exit status, the code TerminateProcess gave,
// or 128 plus the number of the signal that ended it.
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

DWORD WINAPI GetProcessId(HANDLE Process);

} // extern "C"

#include <string>
#include <vector>

namespace tessary {

// The child-process options beyond argv. Paths are native.
struct SpawnOptions {
    std::string directory;                           // empty: the caller's
    std::vector<std::string> *environment = nullptr; // null: the caller's
    int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1; // -1: the caller's
};

// Starts argv[0] (a native path, or a bare name looked for on PATH) with argv, in a process
// group of its own, and returns a process handle for the calls above (closed with
// CloseHandle), or null with the Windows error in GetLastError.
HANDLE spawn_process(const std::vector<std::string> &argv, const SpawnOptions &options = {});

// The native program a command's first word names, after the rules above; "" with the
// Windows error in err when there is none.
std::string find_program(const std::string &word, DWORD &err);

} // namespace tessary
