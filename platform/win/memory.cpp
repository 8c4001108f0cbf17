#include "win/memory.h"

#include "win/winerror.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
    void *data = nullptr;
    bool moveable = false;
    unsigned locks = 0;
};

struct Blocks {
    std::mutex lock;
    std::unordered_map<uintptr_t, Block> blocks;
    uintptr_t next = 0x10000; // moveable handles: small values that are never addresses
};

Blocks &blocks() {
    static Blocks b;
    return b;
}

} // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    bool moveable = uFlags & GMEM_MOVEABLE;
    void *data = nullptr;
    if (dwBytes || !moveable) {
        size_t n = dwBytes ? dwBytes : 1;
        data = (uFlags & GMEM_ZEROINIT) ? calloc(1, n) : malloc(n);
        if (!data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    Blocks &b = blocks();
    std::lock_guard<std::mutex> guard(b.lock);
    uintptr_t h = moveable ? (b.next += 8) : (uintptr_t)data;
    b.blocks[h] = Block{data, moveable, 0};
    return (HGLOBAL)h;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
    Blocks &b = blocks();
    std::lock_guard<std::mutex> guard(b.lock);
    auto it = b.blocks.find((uintptr_t)hMem);
    if (it == b.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (it->second.data) ++it->second.locks;
    return it->second.data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    Blocks &b = blocks();
    std::lock_guard<std::mutex> guard(b.lock);
    auto it = b.blocks.find((uintptr_t)hMem);
    if (it == b.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second.locks > 0 && --it->second.locks > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    void *data = nullptr;
    {
        Blocks &b = blocks();
        std::lock_guard<std::mutex> guard(b.lock);
        auto it = b.blocks.find((uintptr_t)hMem);
        if (it == b.blocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem;
        }
        data = it->second.data;
        b.blocks.erase(it);
    }
    free(data);
    return nullptr;
}

} // extern "C"
