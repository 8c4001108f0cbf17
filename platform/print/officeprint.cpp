// officeprint: the command of the shell's "print" and "printto" verbs for office documents.
//
//   officeprint FILE                          print FILE on the default printer
//   officeprint FILE PRINTER [DRIVER [PORT]]  print FILE on PRINTER (driver and port, which
//                                             the shell passes along, are not needed)
//
// LibreOffice renders the document; the PostScript goes to the printer as one job. Exit
// status 0 on success, otherwise the kind of failure (office/failure.h; the detail on
// standard error), 2 for a bad command line. SIGINT, SIGTERM and SIGHUP end the program and
// the LibreOffice and Ghostscript runs it started.
#include "office/failure.h"
#include "office/printdoc.h"
#include "process/terminate.h"

#include <cstdio>

int main(int argc, char **argv) {
    // Told to stop (by the converter that started it, or ended with it), the program ends its
    // LibreOffice and Ghostscript runs with it.
    tessary::install_termination_handling();
    if (argc < 2 || argc > 5 || !argv[1][0]) {
        fprintf(stderr, "usage: officeprint FILE [PRINTER [DRIVER [PORT]]]\n");
        return 2;
    }
    return tessary::office::run_print_road("officeprint", argv[1], [&] {
        return tessary::office::print_document("officeprint", argv[1], argc > 2 ? argv[2] : "");
    });
}
