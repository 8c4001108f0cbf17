// Files through Windows paths (see win/path.h), with Windows' share modes honoured between
// all processes that use the layer on the same machine root (see win/sharelock.h): an open,
// delete or move that the share modes of another open forbid fails with
// ERROR_SHARING_VIOLATION. Handles are closed with CloseHandle. Overlapped (asynchronous) I/O
// is not supported.
#pragma once

#include "win/windef.h"

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

extern "C" {

// Access: GENERIC_READ, GENERIC_WRITE, DELETE, GENERIC_ALL, or 0 (no data access, which
// neither checks nor restricts share modes). The security attributes, flags and template are
// accepted and ignored. A folder cannot be opened (ERROR_ACCESS_DENIED).
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod);
DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL WINAPI CloseHandle(HANDLE hObject);

// Fails with ERROR_SHARING_VIOLATION while an open of the file denies delete sharing.
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// Renames or moves a file or folder; the target must not exist (ERROR_ALREADY_EXISTS). A file
// is copied when the target is on another file system (win/wholefile.h: it appears at its new
// name only complete, with its mode, and reaches the disk before the original is removed; a
// full disk fails with ERROR_DISK_FULL). Fails with ERROR_SHARING_VIOLATION while an open of
// the file denies delete sharing.
BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

// A file handle on the process's standard input, output or error (a duplicate of the
// descriptor, so closing it leaves the stream itself open). INVALID_HANDLE_VALUE when the
// stream is not open.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle);

} // extern "C"
