// Global memory blocks. A moveable block is reached through GlobalLock; a moveable block of
// size 0 has no memory, so GlobalLock gives null for it, as on Windows. A fixed block's handle
// is its address.
#pragma once

#include "win/windef.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

extern "C" {

// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had.
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked, FALSE (last error NO_ERROR) when this was the last lock.
BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
// Null on success; the handle itself (ERROR_INVALID_HANDLE) when it is no block.
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);

} // extern "C"
