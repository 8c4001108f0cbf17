// The machine root as a conversion needs it: the folders of it that a conversion writes can be
// written, and its disk has room for what a conversion puts there (the record of running
// conversions, the rewrites of the registry and win.ini, LibreOffice's profile and output, the
// job file). The conversion command checks before it changes anything, so that a read-only or
// full machine root is refused with its own reason instead of failing half-way with another.
#pragma once

#include "core/reasons.h"

#include <string>

namespace halvex {

// The room a conversion asks for on the disk of the machine root, in bytes.
inline constexpr unsigned long long kMachineRootRoom = 4ull << 20;

// true when a conversion can run on the machine root; otherwise false with the reason
// (MachineRootReadOnly or MachineRootFull) and its detail, the machine root's folder.
bool MachineRootUsable(Why &why, std::string &detail);

// true when the disk of the machine root has less room than a conversion asks for: a failure
// seen then is the full disk's.
bool MachineRootFull();

} // namespace halvex
