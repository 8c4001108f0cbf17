// The office stand-in's format check on arbitrary bytes: what a document is, and whether it
// needs a password, as the print programs and the automation servers ask before LibreOffice
// sees a file (compound files, ZIP packages, the old binary formats), for each kind of reader.
// The input is a file in memory, named through its descriptor, so nothing is left on the disk.
#include "office/detect.h"

#include "inputlimit.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 1 << 16; // a ZIP package's directory is sought in its last 64 KiB

int g_file = -1;
std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    limitinputs(argc, argv, kMaxInput);
    g_file = memfd_create("fuzz-office-detect", MFD_CLOEXEC);
    if (g_file < 0) abort();
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    if (ftruncate(g_file, 0) != 0 || pwrite(g_file, data, size, 0) != (ssize_t)size) abort();
    using tessary::office::Kind;
    for (Kind kind : {Kind::Text, Kind::Spreadsheet, Kind::Any}) {
        std::string why;
        tessary::office::examine_document(g_path, kind, why);
    }
    return 0;
}
