// Pressgate: installs ("-i NAME") or removes ("-u NAME") the virtual printer. The printer name
// is everything from the command line's fourth character on.
#include "installer.h"

#include "spooler/winspool.h"
#include "win/text.h"
#include "win/winerror.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
const size_t kNameBuffer = 512;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
    const char *cmd = lpCmdLine ? lpCmdLine : "";
    bool install;
    if (strncmp(cmd, "-i", 2) == 0) {
        install = true;
    } else if (strncmp(cmd, "-u", 2) == 0) {
        install = false;
    } else {
        printf("Invalid argument\n");
        return -1;
    }

    // The third character (normally a blank) is dropped whatever it is.
    char name[kNameBuffer] = "";
    size_t len = strlen(cmd);
    if (len >= 4) {
        if (len - 3 >= kNameBuffer) {
            fprintf(stderr, "Pressgate: printer: Printer name too long: at most %zu characters\n",
                    kNameBuffer - 1);
            return -1;
        }
        memcpy(name, cmd + 3, len - 3 + 1);
    }

    if (install) {
        // A name the spooler would refuse fails before anything is added, so that a failed
        // install leaves no monitor, port or driver behind.
        if (name[0] && !tessary::spool::valid_printer_name(name)) {
            std::string what =
                std::string("invalid printer name \"") + name + "\", nothing was installed";
            ReportFailure("printer", what.c_str(), ERROR_INVALID_PRINTER_NAME);
            return 1;
        }
        if (!name[0])
            fprintf(stderr, "Pressgate: printer: no printer name given; the monitor, port and "
                            "driver are installed, no printer is added\n");
        const InstallFileSet &f = IsWin9xFamily() ? k9xFileSet : kNtFileSet;
        InstallAll(f.monitorName, f.monitorDll, name, f.driverName, f.driverFile, f.dataFile,
                   f.configFile, f.port);
    } else {
        UninstallAll(name);
    }
    return 1;
}

int main(int argc, char **argv) {
    std::string cmd = tessary::command_line_text(argc, argv);
    return WinMain(nullptr, nullptr, cmd.data(), 1);
}
