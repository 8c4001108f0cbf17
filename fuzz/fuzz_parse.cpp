// Lexes and parses arbitrary bytes: every token kind through the lexer, then
// indirect objects, object-stream entries and object expressions over the
// same data. Any crash, leak or sanitizer report is a fault.
#include "object/printer.h"
#include "stream/stream.h"
#include "syntax/lex.h"
#include "syntax/packobj.h"
#include "syntax/parse.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

Gf_Stream *open(const uint8_t *data, size_t size) {
    Gf_Buffer *buf = nullptr;
    if (newbufferfrom(&buf, data, static_cast<int>(size))) return nullptr;
    Gf_Stream *stm = nullptr;
    Gf_Error *err = openreadbuffer(&stm, buf);
    dropbuffer(buf);
    if (err) {
        droperror(err);
        return nullptr;
    }
    return stm;
}

// Prints the tree so that every node is visited.
void touch(Gf_Object *o) {
    if (!o) return;
    char small[256];
    sprintobj(small, sizeof small, o, 1);
    sprintobj(nullptr, 0, o, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    // A small token buffer exercises the cuts at the capacity; the usual one
    // the long tokens.
    static std::vector<char> big(GF_LEXBUF_SIZE);
    char small[8];

    if (Gf_Stream *stm = open(data, size)) {
        int len = 0;
        for (int i = 0; i < 100000; i++) {
            int tok = lex(stm, size & 1 ? small : big.data(),
                          size & 1 ? sizeof small : GF_LEXBUF_SIZE, &len);
            if (tok == TOK_EOF) break;
            if (tok == TOK_ERROR && peekbyte(stm) == ')') readbyte(stm);
        }
        dropstream(stm);
    }

    // Indirect objects one after another, as the repair scanner meets them.
    if (Gf_Stream *stm = open(data, size)) {
        for (int i = 0; i < 1000; i++) {
            int before = tellstream(stm);
            Gf_Object *obj = nullptr;
            int num, gen, ofs;
            Gf_Error *err =
                parseindobj(&obj, nullptr, stm, big.data(), GF_LEXBUF_SIZE, &num, &gen, &ofs);
            if (err) {
                droperror(err);
                if (peekbyte(stm) == ')') readbyte(stm);
            } else {
                touch(obj);
                dropobj(obj);
            }
            if (tellstream(stm) == before || peekbyte(stm) < 0) break;
        }
        dropstream(stm);
    }

    // Object-stream entries; containers are left in *out on failure too.
    if (Gf_Stream *stm = open(data, size)) {
        for (int i = 0; i < 1000 && peekbyte(stm) >= 0; i++) {
            int before = tellstream(stm);
            Gf_Object *obj = nullptr;
            Gf_Error *err = parseobjstmobj(&obj, nullptr, stm, small, sizeof small);
            if (err) droperror(err);
            if (obj) {
                touch(obj);
                dropobj(obj);
            }
            if (tellstream(stm) == before) readbyte(stm);
        }
        dropstream(stm);
    }

    // Object expressions, every "%" blanked out: a specifier would take an
    // argument that is not there.
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text)
        if (c == '%') c = ' ';
    Gf_Object *obj = nullptr;
    if (Gf_Error *err = packobj(&obj, text.c_str()))
        droperror(err);
    else {
        touch(obj);
        dropobj(obj);
    }
    return 0;
}
