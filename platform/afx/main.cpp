// The framework's entry point for programs written on the class library. Termination
// handling comes first, before any thread exists, so that SIGINT, SIGTERM and SIGHUP reach
// the program's cleanups wherever they arrive.
#include "afx/app.h"
#include "process/terminate.h"

int main(int argc, char **argv) {
    tessary::install_termination_handling();
    return AfxWinMain(argc, argv);
}
