// The object behind a printer handle: the printer's name, the access granted, and the print
// job open on it, if any (spooler/printjob.h), which ends with the handle.
#pragma once

#include "win/handle.h"

#include <memory>
#include <string>

namespace tessary::spool {

struct PrintJob;

struct PrinterObject : HandleObject {
    PrinterObject() : HandleObject(Kind::Printer) {}
    std::string name;
    ACCESS_MASK access = 0;
    std::shared_ptr<PrintJob> job;
};

} // namespace tessary::spool
