// The PostScript converter's watermark road on arbitrary bytes, on that converter's engine
// build: open from memory (with repair), load the pages, draw a text watermark on every page
// with placements, angles and texts taken from the input, save into memory, and open the saved
// file again. The last bytes of the input, when present, also serve as a native glyph outline
// to flatten. Inputs over 8 KiB are left out (every path is reached with less).
#include "document/document.h"
#include "file/load.h"
#include "glyphoutline.h"

#include "inputlimit.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 1 << 13;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    limitinputs(argc, argv, kMaxInput);
    setobjectlimit(1 << 15); // see the document harness
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    {
        // Outline records straight from the input: the reader must stay inside them.
        CGlyphOutline reader;
        reader.ReadNative(data, size);
    }
    Gf_Buffer *saved = nullptr;
    {
        Gf_Document doc;
        if (doc.open(reinterpret_cast<const char *>(data), static_cast<int>(size), "") != 0) return 0;
        int n = doc.countpages();
        // "가 W" in code page 949, or a byte of the input as the text.
        std::string text = "\xB0\xA1 W";
        if (size > 0 && (data[0] & 1)) text = std::string(1, static_cast<char>(data[size - 1] | 0x20));
        for (int i = 0; i < n && i < 16; i++) {
            int position = size > 1 ? static_cast<int8_t>(data[i % size]) % 13 : 10;
            double angle = size > 2 ? data[(i + 1) % size] * 1.5 : 0;
            if (doc.getpage(i)->stamptext(text.c_str(), (i & 1) ? "Arial" : "\xB1\xBC\xB8\xB2", i & 2, i & 4, 12,
                                          i * 10.0, angle, 10, 20, 30, 1.0, i & 8, 0.5, position, 20, 20))
                break;
        }
        if (doc.savebuffer(&saved) != 0) return 0;
    }
    {
        Gf_Document again;
        if (again.open(reinterpret_cast<const char *>(saved->rp), static_cast<int>(saved->wp - saved->rp), "") ==
            0)
            again.countpages();
    }
    dropbuffer(saved);
    return 0;
}
