// What the port monitors known to this machine do when asked to add a port. The virtual
// printer's monitor (either of its DLLs) adds "QVL:"; the "Local Port" monitor would ask the
// user for a name, which a machine without windows cannot, and other monitors are unknown.
#pragma once

#include <string>

namespace tessary::spool {

// The port a monitor of this DLL adds, or "" when it adds none.
std::string port_added_by(const std::string &dll);

} // namespace tessary::spool
