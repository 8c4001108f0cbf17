// The document converter's whole road on arbitrary bytes: open from memory
// (with repair), load the pages, stamp a picture on every page, rebuild the
// catalog once after the last page, encrypt (as the converter does when a
// password was given: here for inputs of odd length), save into memory, and
// open the saved file again. As in the converter, a page that cannot be
// stamped or a catalog that cannot be rebuilt ends the road unsaved. Inputs
// over 8 KiB are left out (every path is reached with less).
#include "document/document.h"
#include "file/load.h"

#include "inputlimit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 1 << 13;

// A 2 x 1 GIF with a transparent colour. The file is removed as soon as it is
// written; the picture is read through the descriptor kept open, so nothing is
// left behind however the process ends.
const std::string &picture() {
    static std::string path = [] {
        static const unsigned char gif[] = {
            0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
            0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
            0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x0A, 0x00, 0x3B};
        std::string tmpl = std::string(P_tmpdir) + "/fuzz-document-XXXXXX";
        char *name = tmpl.data();
        int fd = mkstemp(name);
        if (fd < 0) abort();
        unlink(name);
        if (write(fd, gif, sizeof gif) != (ssize_t)sizeof gif) abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    limitinputs(argc, argv, kMaxInput);
    // A few bytes can name object numbers in the millions; a table of that
    // many entries is slow to build and write, not wrong, so the harness
    // keeps tables small.
    setobjectlimit(1 << 15);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    Gf_Buffer *saved = nullptr;
    {
        Gf_Document doc;
        if (doc.open(reinterpret_cast<const char *>(data), static_cast<int>(size), "") != 0) return 0;
        if (doc.loadpages() != 0) return 0;
        int n = doc.countpages();
        int num = 0, gen = 0;
        char name[13];
        if (n > 0 && doc.addimagexobject(picture().c_str(), &num, &gen, name) == 0) {
            for (int i = 0; i < n && i < 64; i++)
                if (doc.getpage(i)->stampimage(num, gen, name, 1, 0.5, 0, 0, 1.0, i % 12, 20, 20)) return 0;
            if (doc.rebuildcatalog() != 0) return 0;
        }
        if (size & 1) doc.setcrypt("user", (size & 2) ? "owner" : "", -44);
        if (doc.savebuffer(&saved) != 0) return 0;
    }
    {
        Gf_Document again;
        if (again.open(reinterpret_cast<const char *>(saved->rp), static_cast<int>(saved->wp - saved->rp),
                       (size & 1) ? "user" : "") == 0)
            again.countpages();
    }
    dropbuffer(saved);
    return 0;
}
