// shellsetup: writes the default shell associations, the HWP viewer stand-in's location and,
// where LibreOffice is installed, the Word and Excel automation classes into the stand-in
// registry (com/associations.h).
//
//   shellsetup BINDIR     BINDIR holds officeprint and HwpView
//
// Exit status 0 when everything was written, 1 otherwise, 2 for a bad command line.
#include "com/associations.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2 || !argv[1][0]) {
        fprintf(stderr, "usage: shellsetup BINDIR\n");
        return 2;
    }
    DWORD err = tessary::office::write_default_associations(argv[1]);
    if (err != 0) {
        fprintf(stderr, "shellsetup: the registry could not be written (error %u)\n", (unsigned)err);
        return 1;
    }
    return 0;
}
