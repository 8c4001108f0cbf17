// The HWP word processor's font list (FontList.lst in the folder that HKEY_LOCAL_MACHINE
// "SOFTWARE\HNC\Shared\Fonts", "Font Path", names), which an HWP print swaps for the program's
// own: where the registry names it, and how it is put back from its backup, both for the print
// that swapped it and for the next start that undoes a swap its run could not.
#pragma once

#include <string>

namespace halvex {

// The font folder as the registry names it, with the closing separator the value holds; ""
// when the key or the value cannot be read, or the value is longer than 512 bytes.
std::string HwpFontFolder();

// Puts the list back from its backup (both native paths): the backup is renamed over the
// list, so the list is whole at every moment and no room is needed, and it takes the list's
// mode, owner and group (where this process may give them). false when the list's folder
// cannot be written now: the list and the backup are then as they were.
bool PutFontListBack(const std::string &backup, const std::string &list);

} // namespace halvex
