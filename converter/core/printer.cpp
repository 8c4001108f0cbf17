#include "core/printer.h"

#include "spooler/winspool.h"
#include "win/profile.h"
#include "win/winerror.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace halvex {

namespace {

std::atomic<void (*)()> g_notify{nullptr};

// The print paths' saved entry (g_savedDefaultPrinter).
SavedPrinter g_savedDefaultPrinter;

void Changed() {
    WriteProfileStringA(nullptr, nullptr, nullptr);
    if (auto notify = g_notify.load()) notify();
}

} // namespace

void SetSettingsChangedNotifier(void (*notify)()) {
    g_notify = notify;
}

SavedPrinter ReadDefaultPrinter(size_t size) {
    SavedPrinter s;
    // The default text holds a byte no entry can have, so an absent value is told apart.
    static const char kAbsent[] = "\x01";
    // Read whole: a cut entry written back at the end would change the user's printer.
    std::vector<char> buf;
    for (;;) {
        buf.assign(size + 1, 0);
        DWORD n = GetProfileStringA("windows", "device", kAbsent, buf.data(), (DWORD)size);
        if (n + 1 < size || size >= (1u << 20)) break;
        size *= 2;
    }
    s.present = strcmp(buf.data(), kAbsent) != 0;
    s.entry = s.present ? buf.data() : "default";
    return s;
}

void WriteDefaultPrinter(const std::string &entry) {
    WriteProfileStringA("windows", "device", entry.c_str());
    Changed();
}

bool RestoreSavedPrinter(const SavedPrinter &saved) {
    BOOL ok = WriteProfileStringA("windows", "device", saved.present ? saved.entry.c_str() : nullptr);
    DWORD err = GetLastError();
    Changed();
    if (!ok) SetLastError(err); // the write's reason, whatever the notification did
    return ok != FALSE;
}

bool VirtualPrinterReady(const SavedPrinter &current) {
    if (current.present && current.entry == kPrinterEntry) return true;
    HANDLE h = nullptr;
    if (!OpenPrinterA(const_cast<char *>(kPrinterName), &h, nullptr) || !h) return false;
    ClosePrinter(h);
    return true;
}

bool SwitchToVirtualPrinter(const SavedPrinter &saved) {
    if (saved.present && saved.entry == kPrinterEntry) return true;
    if (!VirtualPrinterReady(saved)) return false;
    WriteDefaultPrinter(kPrinterEntry);
    return true;
}

void SelectVirtualPrinter() {
    g_savedDefaultPrinter = ReadDefaultPrinter(1024);
    std::vector<char> names(1024, 0);
    GetProfileStringA("devices", nullptr, "", names.data(), (DWORD)names.size());
    for (const char *n = names.data(); *n; n += strlen(n) + 1) {
        if (strcmp(n, kPrinterName) != 0) continue;
        std::vector<char> value(1024, 0);
        GetProfileStringA("devices", n, "", value.data(), (DWORD)value.size());
        WriteDefaultPrinter(std::string(n) + "," + value.data());
        return;
    }
}

void RestoreDefaultPrinter() {
    RestoreSavedPrinter(g_savedDefaultPrinter);
}

} // namespace halvex
