// The default printer in win.ini (section "windows", value "device") switched to the virtual
// printer for a conversion and put back afterwards.
#pragma once

#include <string>

namespace halvex {

inline constexpr char kPrinterName[] = "Tessary Vexa";
inline constexpr char kPrinterEntry[] = "Tessary Vexa,winspool,QVL:";

// Called after every change of the default printer, to tell the program's windows that the
// settings changed (WM_WININICHANGE to all top-level windows). None by default; set to none
// before a change made off the user-interface thread.
void SetSettingsChangedNotifier(void (*notify)());

// The default-printer entry as found, and whether there was one.
struct SavedPrinter {
    bool present = false;
    std::string entry;
};

// Reads the "device" value, whole however long (the buffer starts at size bytes).
SavedPrinter ReadDefaultPrinter(size_t size = 255);

// Writes the entry as "device", flushes and notifies.
void WriteDefaultPrinter(const std::string &entry);

// Puts the saved entry back; when there was none, the "device" value is removed again rather
// than set to a printer named "default". false when win.ini could not be written (the last
// error says why).
bool RestoreSavedPrinter(const SavedPrinter &saved);

// True when the entry is the virtual printer's already, or the virtual printer can be opened
// (so it is installed).
bool VirtualPrinterReady(const SavedPrinter &current);

// Makes the virtual printer the default unless it is already: opens the printer to prove it is
// installed. false when it cannot be opened (nothing changed then).
bool SwitchToVirtualPrinter(const SavedPrinter &saved);

// The print paths' pair: saves the default (1024 bytes) and selects the "devices" entry named
// "Tessary Vexa" when there is one; RestoreDefaultPrinter writes the saved entry back.
void SelectVirtualPrinter();
void RestoreDefaultPrinter();

} // namespace halvex
