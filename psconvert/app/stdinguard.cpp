#include "stdinguard.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

bool check_standard_input() {
    if (fcntl(0, F_GETFD) != -1) return false;
    int fd = open("/dev/null", O_RDONLY); // lands on descriptor 0, the lowest free one
    if (fd > 0) close(fd);
    return true;
}

// Runs while the program starts, before main.
const bool g_closed = check_standard_input();

} // namespace

bool StandardInputWasClosed() { return g_closed; }
