// spoolps: prints a file (PostScript) to a printer of the stand-in machine, as a program that
// prints through the spooler would.
//
//   spoolps [-p PRINTER] FILE
//
// Without -p the job goes to the default printer (win.ini, "windows", "device"). FILE is a
// Windows or a native path. Exit status 0 when the job was handed to the printer's port, 1
// when it could not be, 2 for a bad command line; the reason goes to standard error.
#include "spooler/printjob.h"
#include "win/path.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    const char *printer = nullptr, *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-p") == 0 && i + 1 < argc && !printer) printer = argv[++i];
        else if (strcmp(argv[i], "--") == 0 && i + 1 == argc - 1 && !file) file = argv[++i];
        else if (!file && argv[i][0] != '-') file = argv[i];
        else file = nullptr, i = argc; // anything else is a usage error
    }
    if (!file) {
        fprintf(stderr, "usage: spoolps [-p PRINTER] FILE\n");
        return 2;
    }
    std::string native;
    if (tessary::native_path(file, native) != 0) {
        fprintf(stderr, "spoolps: %s: not a usable path\n", file);
        return 1;
    }
    std::string error;
    if (tessary::spool::submit_file(printer, native, error) != 0) {
        fprintf(stderr, "spoolps: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
