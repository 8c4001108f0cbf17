// The print's reading of the fonts' text on arbitrary bytes: the bytes as a ToUnicode CMap,
// and as a PDF whose fonts are marked (the cross-reference tables, the objects, the maps),
// with the procedure set then put in front of a line of PostScript. The files are in memory,
// named through their descriptors, so nothing is left on the disk.
#include "office/glyphtext.h"

#include "inputlimit.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 1 << 16;

int g_pdf = -1, g_marked = -1, g_ps = -1, g_out = -1;

std::string path_of(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    limitinputs(argc, argv, kMaxInput);
    g_pdf = memfd_create("fuzz-glyphtext-pdf", MFD_CLOEXEC);
    g_marked = memfd_create("fuzz-glyphtext-marked", MFD_CLOEXEC);
    g_ps = memfd_create("fuzz-glyphtext-ps", MFD_CLOEXEC);
    g_out = memfd_create("fuzz-glyphtext-out", MFD_CLOEXEC);
    if (g_pdf < 0 || g_marked < 0 || g_ps < 0 || g_out < 0) abort();
    const char ps[] = "%!PS-Adobe-3.0\n%%BeginProlog\n%%EndProlog\nshowpage\n%%EOF\n";
    if (pwrite(g_ps, ps, sizeof ps - 1, 0) != (ssize_t)(sizeof ps - 1)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    tessary::office::parse_tounicode(std::string((const char *)data, size));
    if (ftruncate(g_pdf, 0) != 0 || pwrite(g_pdf, data, size, 0) != (ssize_t)size) abort();
    tessary::office::GlyphText text;
    if (text.mark_fonts(path_of(g_pdf), path_of(g_marked))) text.add_to_postscript(path_of(g_ps), path_of(g_out));
    return 0;
}
