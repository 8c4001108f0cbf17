// The document converter's whole road on arbitrary bytes: open from memory
// (with repair), load the pages, stamp a picture on every page with a catalog
// rebuild after each, encrypt, save, and open the saved file again.
#include "document/document.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A 2 x 1 GIF with a transparent colour, written once to a temporary file.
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
        if (write(fd, gif, sizeof gif) != (ssize_t)sizeof gif) abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

std::string outputpath() {
    return std::string(P_tmpdir) + "/fuzz-document-out-" + std::to_string(getpid()) + ".pdf";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    const std::string out = outputpath();
    {
        Gf_Document doc;
        if (doc.open(reinterpret_cast<const char *>(data), static_cast<int>(size), "") != 0) return 0;
        // A few bytes can name object numbers in the millions (within the
        // engine's bound); writing such a table is slow, not wrong, so the
        // harness leaves it out to keep every input fast.
        if (doc.xref->len > (1 << 18)) return 0;
        int n = doc.countpages();
        int num = 0, gen = 0;
        char name[13];
        if (n > 0 && doc.addimagexobject(picture().c_str(), &num, &gen, name) == 0) {
            for (int i = 0; i < n && i < 64; i++) {
                if (doc.getpage(i)->stampimage(num, gen, name, 1, 0.5, 0, 0, 1.0, i % 12, 20, 20)) break;
                doc.rebuildcatalog();
            }
        }
        doc.setcrypt("user", (size & 1) ? "owner" : "", -44);
        if (doc.save(out.c_str()) != 0) {
            unlink(out.c_str());
            return 0;
        }
    }
    {
        Gf_Document again;
        if (again.open(out.c_str(), -1, "user") == 0) again.countpages();
    }
    unlink(out.c_str());
    return 0;
}
