// HwpView: the HWP viewer stand-in. "HwpView /pt FILE" prints FILE on the default printer,
// rendered by LibreOffice (which reads the HWP formats it knows, and the other office
// formats); a document it cannot read fails with a message on standard error. Exit status 0
// on success, otherwise the kind of failure (office/failure.h), 2 for a bad command line.
// SIGINT, SIGTERM and SIGHUP end the program and the runs it started.
#include "office/failure.h"
#include "office/printdoc.h"
#include "process/terminate.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    // Told to stop (by the converter that started it, or ended with it), the program ends its
    // LibreOffice and Ghostscript runs with it.
    tessary::install_termination_handling();
    if (argc != 3 || (strcmp(argv[1], "/pt") != 0 && strcmp(argv[1], "/PT") != 0) || !argv[2][0]) {
        fprintf(stderr, "usage: HwpView /pt FILE\n");
        return 2;
    }
    return tessary::office::run_print_road("HwpView", argv[2], [&] {
        return tessary::office::print_document("HwpView", argv[2], "");
    });
}
