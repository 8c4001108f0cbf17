// Plans the print of arbitrary bytes as LibreOffice's PDF would be planned: the file's
// cross-reference data and page tree, every page's content with its graphics state, fonts,
// forms, patterns and annotations, the glyphs that covers hide, the pieces that would become
// pictures, the pruned resources and the placeholders of the pictures. Nothing is rendered
// or written. Any crash, hang, leak or sanitizer report is a fault. Inputs over 16 KiB are
// left out: a page with its resources fits in less.
#include "office/layers.h"

#include "inputlimit.h"

#include <cstdint>
#include <string>

namespace {
constexpr size_t kMaxInput = 1 << 14;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    limitinputs(argc, argv, kMaxInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    tessary::office::plan_for_print(std::string((const char *)data, size));
    return 0;
}
