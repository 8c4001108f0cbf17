// TessarySetup: the installation step of the two converter programs on the stand-in machine.
//
//   TessarySetup --resources DIR --bindir DIR --pressgate PATH
//
// DIR of --resources holds mark.gif, FontList.lst and driver/ (the printer description files);
// --bindir holds the stand-ins' programs (officeprint, HwpView); --pressgate is the installer.
// In the machine root named by TESSARY_MACHINE (or the default one) it:
//   1. lays out C:\Program Files\Tessary\gs: "lib" (links to the system Ghostscript's library
//      files, plus mark.gif and FontList.lst), "fonts" and "Resource" beside it (links to the
//      system's), so that the converters' rule that turns "fonts" into "Resource\" finds them;
//   2. writes "GSLibPath" and "GSFontPath" under both programs' keys;
//   3. asks the setup-support library for the printer-driver folder and copies the driver
//      files there;
//   4. writes the shell associations, the office classes and the HWP viewer's "HwpvwPath";
//   5. places the CMYK and sRGB colour profiles in the colour folder;
//   6. installs the virtual printer "Tessary Vexa" with the installer, unless it is there;
//   7. puts back what a document conversion that was killed left (core/runs.h): the user's
//      default printer, the hand-off record, its work files and print programs.
// Every step is done only where it is not done yet, so a second run changes nothing. Each step
// that fails is reported on standard error and the others still run; the exit status is 0 when
// all succeeded, 1 otherwise, 2 for a bad command line.
#include "calderin/calderin.h"
#include "colour/profiles.h"
#include "com/associations.h"
#include "core/runs.h"
#include "spooler/winspool.h"
#include "win/file.h"
#include "win/machine.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/wholefile.h"
#include "win/winerror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char kGsFolder[] = "C:\\Program Files\\Tessary\\gs";
const char *const kKeys[] = {"SOFTWARE\\Corvane\\Tessary Vexa", "SOFTWARE\\Corvane\\Tessary"};
const char *const kDriverFiles[] = {"Tessaryn.ppd", "Tessaryn.SPD"};

int g_failures = 0;

void Fail(const std::string &step, const std::string &why) {
    fprintf(stderr, "TessarySetup: %s: %s\n", step.c_str(), why.c_str());
    ++g_failures;
}

bool ReadFile(const std::string &path, std::string &data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    data = s.str();
    return true;
}

// Copies the file only when its content differs; the copy replaces the file only complete.
bool PlaceFile(const std::string &from, const std::string &to) {
    std::string data, old;
    if (!ReadFile(from, data)) return false;
    struct stat st;
    if (lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadFile(to, old) && old == data)
        return true;
    return tessary::copy_whole_file(from, to, tessary::CopyTarget::Replace) == ERROR_SUCCESS;
}

// A symbolic link at path to target; an existing link elsewhere is replaced, anything else at
// path is left alone and reported.
bool PlaceLink(const std::string &target, const std::string &path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n >= 0) {
        buf[n] = 0;
        if (target == buf) return true;
        if (unlink(path.c_str()) != 0) return false;
    } else if (errno != ENOENT) {
        return false; // a real file or folder of that name (EINVAL), or unreadable
    }
    return symlink(target.c_str(), path.c_str()) == 0;
}

// The newest /usr/share/ghostscript/<version> folder.
std::string SystemGhostscript() {
    const std::string base = "/usr/share/ghostscript";
    std::string best;
    if (DIR *d = opendir(base.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (!name.empty() && name[0] >= '0' && name[0] <= '9' && name > best) best = name;
        }
        closedir(d);
    }
    return best.empty() ? "" : base + "/" + best;
}

void LayOutGhostscript(const std::string &resources) {
    const std::string step = "Ghostscript folder";
    std::string gs = SystemGhostscript();
    if (gs.empty()) return Fail(step, "no Ghostscript under /usr/share/ghostscript");
    std::string root = tessary::native_path_of(kGsFolder);
    if (!tessary::make_dirs(root + "/lib")) return Fail(step, "cannot create " + root + "/lib");
    if (!PlaceLink(gs + "/Resource", root + "/Resource"))
        Fail(step, "cannot link " + root + "/Resource");
    if (!PlaceLink("/usr/share/ghostscript/fonts", root + "/fonts"))
        Fail(step, "cannot link " + root + "/fonts");
    if (DIR *d = opendir((gs + "/lib").c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (!PlaceLink(gs + "/lib/" + name, root + "/lib/" + name))
                Fail(step, "cannot link " + root + "/lib/" + name);
        }
        closedir(d);
    }
    for (const char *f : {"mark.gif", "FontList.lst"})
        if (!PlaceFile(resources + "/" + f, root + "/lib/" + f))
            Fail(step, std::string("cannot place ") + f + " from " + resources);
}

bool SetText(HKEY key, const char *name, const std::string &value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          (DWORD)value.size()) == ERROR_SUCCESS;
}

void WriteFolders() {
    const std::string lib = tessary::join_path(kGsFolder, "lib");
    const std::string fonts = tessary::join_path(kGsFolder, "fonts");
    for (const char *k : kKeys) {
        HKEY key = nullptr;
        char cls[] = "";
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, k, 0, cls, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            Fail("registry", std::string("cannot create HKEY_LOCAL_MACHINE\\") + k);
            continue;
        }
        if (!SetText(key, "GSLibPath", lib) || !SetText(key, "GSFontPath", fonts))
            Fail("registry", std::string("cannot write the folders under ") + k);
        RegCloseKey(key);
    }
}

void CopyDriverFiles(const std::string &resources) {
    char dir[256] = {};
    if (GetPrinterDirectory(dir) != 1)
        return Fail("driver files", "the setup-support library gives no driver folder");
    std::string native = tessary::native_path_of(dir);
    if (!tessary::make_dirs(native)) return Fail("driver files", "cannot create " + native);
    for (const char *f : kDriverFiles)
        if (!PlaceFile(resources + "/driver/" + f, native + "/" + f))
            Fail("driver files", std::string("cannot copy ") + f + " to " + dir);
}

void WriteAssociations(const std::string &bindir) {
    DWORD err = tessary::office::write_default_associations(bindir);
    if (err != ERROR_SUCCESS)
        Fail("shell associations", "registry error " + std::to_string((unsigned)err));
}

// The PostScript converter's engine converts CMYK to RGB through these two profiles.
void PlaceColourProfiles() {
    std::string srgb = tessary::default_srgb_source;
    if (access(srgb.c_str(), R_OK) != 0) srgb.clear(); // LittleCMS's built-in sRGB
    std::string error;
    if (tessary::install_colour_profiles(tessary::default_cmyk_source, srgb, error) !=
        ERROR_SUCCESS)
        Fail("colour profiles", error);
}

bool PrinterInstalled() {
    HANDLE h = nullptr;
    char name[] = "Tessary Vexa";
    if (!OpenPrinterA(name, &h, nullptr) || !h) return false;
    ClosePrinter(h);
    return true;
}

void InstallPrinter(const std::string &pressgate) {
    if (PrinterInstalled()) return;
    pid_t pid = fork();
    if (pid == 0) {
        execl(pressgate.c_str(), pressgate.c_str(), "-i", "Tessary Vexa", (char *)nullptr);
        _exit(127);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) < 0 || !WIFEXITED(st) || WEXITSTATUS(st) == 127)
        return Fail("virtual printer", "cannot run " + pressgate);
    if (!PrinterInstalled()) Fail("virtual printer", "the installer did not add \"Tessary Vexa\"");
}

} // namespace

int main(int argc, char **argv) {
    std::string resources, bindir, pressgate;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--resources")
            resources = argv[i + 1];
        else if (opt == "--bindir")
            bindir = argv[i + 1];
        else if (opt == "--pressgate")
            pressgate = argv[i + 1];
    }
    if (argc != 7 || resources.empty() || bindir.empty() || pressgate.empty()) {
        fprintf(stderr, "usage: TessarySetup --resources DIR --bindir DIR --pressgate PATH\n");
        return 2;
    }
    std::string root;
    if (tessary::machine_root(root) != ERROR_SUCCESS) {
        fprintf(stderr, "TessarySetup: the machine root cannot be made\n");
        return 1;
    }
    LayOutGhostscript(resources);
    WriteFolders();
    CopyDriverFiles(resources);
    WriteAssociations(bindir);
    PlaceColourProfiles();
    InstallPrinter(pressgate);
    halvex::RecoverInterruptedRuns();
    return g_failures ? 1 : 0;
}
