#include "spooler/monitors.h"

#include "win/hive.h"

namespace tessary::spool {

std::string port_added_by(const std::string &dll) {
    if (same_name(dll, "OmbrelmonNTn.dll") || same_name(dll, "Ombrelmon95n.dll")) return "QVL:";
    return "";
}

} // namespace tessary::spool
