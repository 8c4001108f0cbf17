// Opens arbitrary bytes as a PDF file from memory the way a document does:
// load the cross-reference data, repair on the same table when loading fails
// with anything but an input/output error, set up decryption (repairing into
// a fresh table when that fails) and check the empty password. Then walks the
// page tree, reads every page's boxes, and saves the table into memory after
// the garbage collection. Any crash, hang, leak or sanitizer report is a
// fault. Inputs over 8 KiB are left out: every path is reached with less,
// and each input then takes a fraction of a millisecond.
#include "crypt/crypt.h"
#include "file/load.h"
#include "file/pagetree.h"
#include "file/repair.h"
#include "file/write.h"
#include "file/xref.h"

#include "inputlimit.h"

#include <cstdint>
#include <cstring>

namespace {

bool isioerror(Gf_Error *e) {
    return strncmp(e->msg, "ioerror", 7) == 0;
}

constexpr size_t kMaxInput = 1 << 13;

void closetable(Gf_Xref *xref) {
    if (!xref) return;
    dropcrypt(xref->crypt);
    xref->crypt = nullptr;
    closexref(xref);
}

// The open sequence; null when the document would not open.
Gf_Xref *opentable(const char *data, int len) {
    Gf_Xref *xref = nullptr;
    if (Gf_Error *e = newxref(&xref)) {
        droperror(e);
        return nullptr;
    }
    Gf_Error *e = loadxrefbuffer(xref, data, len);
    if (e) {
        bool io = isioerror(e);
        droperror(e);
        if (io) {
            closetable(xref);
            return nullptr;
        }
        if ((e = repairxrefbuffer(xref, data, len))) {
            droperror(e);
            closetable(xref);
            return nullptr;
        }
    }
    if ((e = loadcrypt(xref))) {
        droperror(e);
        closetable(xref);
        xref = nullptr;
        if ((e = newxref(&xref))) {
            droperror(e);
            return nullptr;
        }
        if (!(e = repairxrefbuffer(xref, data, len))) e = loadcrypt(xref);
        if (e) {
            droperror(e);
            closetable(xref);
            return nullptr;
        }
    }
    if (xref->crypt) {
        int owner = 0;
        if ((e = authenticatepassword(xref->crypt, "", &owner))) {
            droperror(e);
            closetable(xref);
            return nullptr;
        }
    }
    return xref;
}

void walkpages(Gf_Xref *xref) {
    Gf_PageTree *tree = nullptr;
    if (Gf_Error *e = loadpagetree(&tree, xref)) {
        droperror(e);
        return;
    }
    for (int i = 0; i < tree->count; i++) {
        Gf_Dict *page = getpagedict(tree, i);
        Gf_Rect r;
        torect(&r, dictget(page, "MediaBox"));
        torect(&r, dictget(page, "CropBox"));
    }
    droppagetree(tree);
}

// The save of a document: objects held in object streams are fetched first
// (the streams themselves are collected), then unreachable objects freed.
void save(Gf_Xref *xref) {
    Gf_Error *e = nullptr;
    for (int i = 0; i < xref->len && !e; i++) {
        if (xref->table[i].type != 'o') continue;
        Gf_Object *obj = nullptr;
        e = fetchobject(&obj, xref, i, 0);
        if (obj) dropobj(obj);
    }
    if (!e) e = garbagecollect(xref);
    Gf_Buffer *out = nullptr;
    if (!e) e = savexrefbuffer(xref, &out, xref->crypt);
    if (e) droperror(e);
    dropbuffer(out);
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
    Gf_Xref *xref = opentable(reinterpret_cast<const char *>(data), static_cast<int>(size));
    if (!xref) return 0;
    walkpages(xref);
    save(xref);
    closetable(xref);
    return 0;
}
