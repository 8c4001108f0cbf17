#include "core/machinecheck.h"

#include "win/machine.h"
#include "win/winerror.h"

#include <cstdlib>
#include <sys/statvfs.h>
#include <unistd.h>

namespace halvex {

namespace {

// The folders a conversion writes in: the root, the layer's own (registry, profile, spooler,
// locks, share records) and drive C's Windows folder (the job file, the office servers' and
// Ghostscript's work folders).
const char *const kWritten[] = {"", "registry", "spooler", "locks", "locks/files", "recovery",
                                "drive_c/Windows", "drive_c/Windows/Temp"};

bool RoomBelow(const std::string &folder, unsigned long long room) {
    struct statvfs vfs;
    if (statvfs(folder.c_str(), &vfs) != 0) return false;
    return (unsigned long long)vfs.f_bavail * vfs.f_frsize < room;
}

} // namespace

bool MachineRootUsable(Why &why, std::string &detail) {
    std::string root;
    if (tessary::machine_root(root) != ERROR_SUCCESS) {
        // The layout cannot be made: nothing of it can be written.
        why = Why::MachineRootReadOnly;
        const char *named = getenv("TESSARY_MACHINE");
        detail = named ? named : "";
        return false;
    }
    for (const char *folder : kWritten) {
        std::string path = root + (*folder ? "/" : "") + folder;
        if (access(path.c_str(), F_OK) != 0) continue; // made when first needed
        if (access(path.c_str(), W_OK | X_OK) != 0) {
            why = Why::MachineRootReadOnly;
            detail = root;
            return false;
        }
    }
    if (RoomBelow(root, kMachineRootRoom)) {
        why = Why::MachineRootFull;
        detail = root;
        return false;
    }
    return true;
}

bool MachineRootFull() {
    std::string root;
    return tessary::machine_root(root) == ERROR_SUCCESS && RoomBelow(root, kMachineRootRoom);
}

} // namespace halvex
