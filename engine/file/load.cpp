#include "syntax/syntaxerror.h"
#include "file/load.h"

#include "file/streamobj.h"
#include "syntax/lex.h"
#include "syntax/parse.h"
#include "syntax/textutil.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef GF_PSBUILD
#define GF_MISSINGXREF "ioerror: missing xref"
#else
#define GF_MISSINGXREF "ioerror: Missing xref"
#endif

namespace {

bool isdigitc(int c) { return c >= '0' && c <= '9'; }

// Makes entry num part of the table: the cross-reference data may describe
// more objects than the trailer's /Size says, and every one is kept.
bool holdentry(Gf_Xref *xref, int64_t num) {
    if (num < xref->len) return true;
    if (num >= objectlimit()) return false;
    if (num >= xref->cap) {
        int64_t want = std::max<int64_t>(num + 1, std::min<int64_t>(2 * int64_t(xref->cap), objectlimit()));
        Gf_Error *e = growxref(xref, static_cast<int>(want));
        if (e) {
            droperror(e);
            return false;
        }
    }
    xref->len = static_cast<int>(num + 1);
    return true;
}

// The header "%PDF-" may follow up to 1,024 bytes of something else; the
// file's offsets then count from it, and *base receives where it begins.
Gf_Error *readversion(Gf_Xref *xref, int *base) {
    unsigned char head[1024 + 5];
    if (seekstream(xref->file, 0, 0) < 0) return streamerror(xref->file);
    int n = readbytes(xref->file, head, sizeof head);
    if (n < 0) return streamerror(xref->file);
    int at = -1;
    for (int i = 0; i + 5 <= n && i <= 1024 && at < 0; i++)
        if (memcmp(head + i, "%PDF-", 5) == 0) at = i;
    if (at < 0) return newerror(GF_SYNTAXERROR ": corrupt version marker");
    char line[20];
    if (seekstream(xref->file, at, 0) < 0) return streamerror(xref->file);
    readline(xref->file, line, sizeof line);
    xref->version = gf_strtod(line + 5, nullptr);
    *base = at;
    debuglogxref("version %g\n", xref->version);
    return nullptr;
}

// Seeks to ofs and over the white space there: an offset may land on the
// line end before "xref" or the object.
Gf_Error *seekpastwhite(Gf_Stream *file, int ofs) {
    if (seekstream(file, ofs, 0) < 0) return streamerror(file);
    while (iswhite(peekbyte(file))) readbyte(file);
    return nullptr;
}

Gf_Error *readstartxref(Gf_Xref *xref) {
#ifdef GF_PSBUILD
    const int window = 1024;
#else
    const int window = 65535;
#endif
    int size = seekstream(xref->file, 0, 2);
    if (size < 0) return streamerror(xref->file);
    int t = size > window ? size - window : 0;
    if (seekstream(xref->file, t, 0) < 0) return streamerror(xref->file);
    const int want = size - t < window ? size - t : window;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[want > 0 ? want : 1]);
    int n = readbytes(xref->file, buf.get(), want);
    if (n < 0) return streamerror(xref->file);
    // The last "startxref": each "s" from the end is a candidate.
    for (int i = n - 9; i >= 0; i--) {
        auto *s = static_cast<const unsigned char *>(memrchr(buf.get(), 's', static_cast<size_t>(i) + 1));
        if (!s) break;
        i = static_cast<int>(s - buf.get());
        if (memcmp(s, "startxref", 9) != 0) continue;
        int k = i + 9;
        while (k < n && (buf[k] == 0 || buf[k] == 9 || buf[k] == 10 || buf[k] == 12 ||
                         buf[k] == 13 || buf[k] == 32))
            k++;
        char num[32];
        int m = 0;
        while (k < n && m < 31 && (isdigitc(buf[k]) || (m == 0 && (buf[k] == '-' || buf[k] == '+'))))
            num[m++] = static_cast<char>(buf[k++]);
        num[m] = 0;
        xref->startxref = gf_atoi(num);
        debuglogxref("startxref %d\n", xref->startxref);
        return nullptr;
    }
    return newerror(GF_SYNTAXERROR ": could not find startxref");
}

// Splits a subsection header at single spaces. Returns the number of fields
// (at most 3 kept: start, count, and where the rest of the line begins).
int splitheader(char *line, int *start, int *count, const char **rest) {
    char *cursor = line;
    char *f1 = gf_strsep(&cursor, " ");
    if (!cursor) return 1;
    char *f2 = gf_strsep(&cursor, " ");
    *start = gf_atoi(f1);
    *count = gf_atoi(f2);
    *rest = cursor;
    return cursor ? 3 : 2;
}

Gf_Error *readtrailerdict(Gf_Xref *xref, Gf_Object **trailer, char *buf, int cap) {
    int len;
    if (lex(xref->file, buf, cap, &len) != TOK_TRAILER) return newerror(GF_SYNTAXERROR ": expected trailer");
    if (lex(xref->file, buf, cap, &len) != TOK_OPEN_DICT)
        return newerror(GF_SYNTAXERROR ": expected trailer dictionary");
    Gf_Object *dict = nullptr;
    Gf_Error *e = parsedictstm(&dict, xref, xref->file, buf, cap);
    if (e) {
        if (dict) dropobj(dict);
        return e;
    }
    *trailer = dict;
    return nullptr;
}

Gf_Error *readoldtrailer(Gf_Xref *xref, char *buf, int cap) {
    debuglogxref("load old xref format trailer\n");
    readline(xref->file, buf, cap);
    if (strcmp(buf, "xref") != 0) return newerror(GF_MISSINGXREF);
    while (isdigitc(peekbyte(xref->file))) {
        readline(xref->file, buf, cap);
        int start = 0, count = 0;
        const char *rest = nullptr;
        int fields = splitheader(buf, &start, &count, &rest);
        if (fields < 2) return newerror("you must repair : error");
        if (fields == 3) {
            if (seekstream(xref->file, -static_cast<int>(strlen(rest) + 2), 1) < 0)
                return streamerror(xref->file);
        }
        int64_t skip = static_cast<int64_t>(count) * 20;
        int pos = tellstream(xref->file);
        if (pos < 0) return streamerror(xref->file);
        if (count < 0 || pos + skip > INT32_MAX) return newerror(GF_SYNTAXERROR ": truncated xref table");
        if (seekstream(xref->file, pos + static_cast<int>(skip), 0) < 0) return streamerror(xref->file);
    }
    return readtrailerdict(xref, &xref->trailer, buf, cap);
}

Gf_Error *readnewtrailer(Gf_Xref *xref, char *buf, int cap) {
    debuglogxref("load new xref format trailer\n");
    Gf_Object *obj = nullptr;
    Gf_Error *e = parseindobj(&obj, xref, xref->file, buf, cap, nullptr, nullptr, nullptr);
    if (e) {
        if (obj) dropobj(obj);
        return e;
    }
    if (Gf_Object::isdict(obj)) xref->trailer = obj;
    else if (obj) dropobj(obj);
    return nullptr;
}

Gf_Error *readtrailer(Gf_Xref *xref, char *buf, int cap) {
    if (Gf_Error *e = seekpastwhite(xref->file, xref->startxref)) return e;
    int c = peekbyte(xref->file);
    if (c == 'x') return readoldtrailer(xref, buf, cap);
    if (isdigitc(c)) return readnewtrailer(xref, buf, cap);
    return newerror(GF_SYNTAXERROR ": could not find xref");
}

Gf_Error *readoldxref(Gf_Object **trailer, Gf_Xref *xref, int base, char *buf, int cap) {
    debuglogxref("load old xref format\n");
    readline(xref->file, buf, cap);
    if (strcmp(buf, "xref") != 0) return newerror(GF_SYNTAXERROR ": expected xref");
    while (isdigitc(peekbyte(xref->file))) {
        if (readline(xref->file, buf, cap) < 0) return streamerror(xref->file);
#ifndef GF_PSBUILD
        // The PostScript converter's build reads the byte after the header line as the first
        // byte of the first entry, whatever it is.
        if (peekbyte(xref->file) == '\r') readbyte(xref->file);
#endif
        if (strcmp(buf, "0") == 0) return newerror(GF_SYNTAXERROR ": Error in cross reference table");
        int start = 0, count = 0;
        const char *rest = nullptr;
        int fields = splitheader(buf, &start, &count, &rest);
        if (fields < 2) return newerror("you must repair : error");
        if (fields == 3) {
            warn(GF_SYNTAXERROR ": broken xref section");
            if (seekstream(xref->file, -static_cast<int>(strlen(rest) + 2), 1) < 0)
                return streamerror(xref->file);
        }
        unsigned char entry[20];
        char field[12];
        for (int j = 0; j < count; j++) {
            int n = readbytes(xref->file, entry, 20);
            if (n < 0) return streamerror(xref->file);
            if (n < 20) return newerror(GF_SYNTAXERROR ": truncated xref table");
            int64_t num = static_cast<int64_t>(start) + j;
            if (num < 0 || !holdentry(xref, num)) continue;
            Gf_XrefEntry *x = &xref->table[num];
            if (x->type != 0) continue;
            memcpy(field, entry, 10);
            field[10] = 0;
            x->ofs = gf_atoi(field);
            memcpy(field, entry + 11, 5);
            field[5] = 0;
            x->gen = static_cast<uint16_t>(gf_atoi(field));
            x->type = static_cast<char>(entry[17]);
            if (x->type == 'n') x->ofs += base;
        }
    }
    return readtrailerdict(xref, trailer, buf, cap);
}

// Reads one big-endian field of w bytes; false at the end of the data.
bool readfield(Gf_Stream *stm, int w, uint64_t *value) {
    uint64_t v = 0;
    for (int i = 0; i < w; i++) {
        int c = readbyte(stm);
        if (c < 0) return false;
        v = (v << 8) | static_cast<unsigned>(c);
    }
    *value = v;
    return true;
}

Gf_Error *readnewxref(Gf_Object **trailer, Gf_Xref *xref, int base, char *buf, int cap) {
    debuglogxref("load new xref format\n");
    Gf_Object *obj = nullptr;
    int num = 0, gen = 0, stmofs = 0;
    Gf_Error *e = parseindobj(&obj, xref, xref->file, buf, cap, &num, &gen, &stmofs);
    if (e) {
        if (obj) dropobj(obj);
        return e;
    }
    if (num < 0 || !holdentry(xref, num)) {
        dropobj(obj);
        return newerror("rangecheck: object id out of range");
    }
    Gf_XrefEntry *x = &xref->table[num];
    x->type = 'n';
    x->gen = static_cast<uint16_t>(gen);
    x->stmofs = stmofs;
    if (x->obj) dropobj(x->obj);
    x->obj = keepobj(obj);

    Gf_Object *size = dictget(obj, "Size");
    Gf_Object *w = dictget(obj, "W");
    if (!size) e = newerror(GF_SYNTAXERROR ": xref stream missing Size entry");
    else if (!w) e = newerror(GF_SYNTAXERROR ": xref stream missing W entry");
    if (e) {
        dropobj(obj);
        return e;
    }
    int w0 = toint(arrayget(w, 0)), w1 = toint(arrayget(w, 1)), w2 = toint(arrayget(w, 2));
    // Every (first, count) pair of /Index is read: an update written as a
    // cross-reference stream lists its objects in several runs.
    std::vector<std::pair<int64_t, int64_t>> runs;
    if (Gf_Object *index = dictget(obj, "Index")) {
        for (int k = 0; k + 1 < arraylen(index); k += 2)
            runs.push_back({toint(arrayget(index, k)), toint(arrayget(index, k + 1))});
    } else {
        runs.push_back({0, toint(size)});
    }
    for (auto [first, count] : runs) {
        if (first < 0 || count < 0 || first + count > objectlimit()) {
            dropobj(obj);
            return newerror(GF_SYNTAXERROR ": xref stream has too many entries");
        }
    }
    Gf_Stream *stm = nullptr;
    e = openstream(&stm, xref, num, gen);
    if (e) {
        dropobj(obj);
        return e;
    }
    for (auto [first, count] : runs) {
        for (int64_t i = first; i < first + count && !e; i++) {
            uint64_t t = 0, f2 = 0, f3 = 0;
            // A row cut short by the end of the data is not stored.
            if (peekbyte(stm) < 0 || !readfield(stm, w0, &t) || !readfield(stm, w1, &f2) ||
                !readfield(stm, w2, &f3)) {
                e = newerror(GF_SYNTAXERROR ": truncated xref stream");
                break;
            }
            if (!holdentry(xref, i)) {
                e = gf_outofmem;
                break;
            }
            Gf_XrefEntry *row = &xref->table[i];
            if (row->type != 0) continue;
            if (w0 == 0) row->type = 'n';
            else if (t == 0) row->type = 'f';
            else if (t == 1) row->type = 'n';
            else if (t == 2) row->type = 'o';
            row->ofs = static_cast<int>(f2);
            if (row->type == 'n') row->ofs += base;
            row->gen = static_cast<uint16_t>(f3);
        }
        if (e) break;
    }
    dropstream(stm);
    if (e) {
        dropobj(obj);
        return e;
    }
    *trailer = obj;
    return nullptr;
}

Gf_Error *readxref(Gf_Object **trailer, Gf_Xref *xref, int ofs, int base, char *buf, int cap) {
    if (Gf_Error *e = seekpastwhite(xref->file, ofs)) return e;
    int c = peekbyte(xref->file);
    if (c == 'x') return readoldxref(trailer, xref, base, buf, cap);
    if (isdigitc(c)) return readnewxref(trailer, xref, base, buf, cap);
    return newerror(GF_SYNTAXERROR ": expected xref");
}

// Reads the sections newest first: a section, then its XRefStm chain, then its
// Prev chain. An explicit stack keeps long chains off the call stack. A /Prev
// that leads back to a section already read is a damaged file (most of its
// sections would stay unread), so the load fails and the file is repaired; a
// cross-reference stream named twice by /XRefStm is simply read once.
Gf_Error *readxrefsections(Gf_Xref *xref, int ofs, int base, char *buf, int cap) {
    struct Link {
        int at;
        bool prev;
    };
    std::vector<Link> todo{{ofs, true}};
    std::set<int> seen;
    while (!todo.empty()) {
        Link l = todo.back();
        todo.pop_back();
        if (!seen.insert(l.at).second) {
            if (l.prev) return newerror(GF_SYNTAXERROR ": cross-reference sections loop");
            continue;
        }
        Gf_Object *trailer = nullptr;
        Gf_Error *e = readxref(&trailer, xref, l.at, base, buf, cap);
        if (e) return e;
        Gf_Object *prev = dictget(trailer, "Prev");
        Gf_Object *stm = dictget(trailer, "XRefStm");
        if (prev) {
            debuglogxref("load prev\n");
            todo.push_back({toint(prev) + base, true});
        }
        if (stm) {
            debuglogxref("load xrefstm\n");
            todo.push_back({toint(stm) + base, false});
        }
        dropobj(trailer);
    }
    return nullptr;
}

Gf_Error *loadfromstream(Gf_Xref *xref) {
    int base = 0;
    Gf_Error *e = readversion(xref, &base);
    if (e) return e;
    e = readstartxref(xref);
    if (e) return e;
    xref->startxref += base;
    Gf_Scratch buf;
    e = readtrailer(xref, buf.get(), GF_SCRATCH);
    if (e) return e;
    Gf_Object *size = dictget(xref->trailer, "Size");
    if (!size) return newerror(GF_SYNTAXERROR ": trailer missing Size entry");
    int n = toint(size);
    debuglogxref("  size %d\n", n);
    if (n < 0 || n >= objectlimit()) return newerror(GF_SYNTAXERROR ": trailer Size out of range: %d", n);
    if (xref->table) {
        flushxref(xref, 1);
        free(xref->table);
        xref->table = nullptr;
        xref->cap = 0;
    }
    xref->len = 0;
    e = growxref(xref, n + 1);
    if (e) return e;
    xref->len = n + 1;
    return readxrefsections(xref, xref->startxref, base, buf.get(), GF_SCRATCH);
}

} // namespace

Gf_Error *loadxref(Gf_Xref *xref, const char *filename) {
    debuglogxref("loadxref '%s' %p\n", filename, static_cast<void *>(xref));
    Gf_Error *e = openreadfile(&xref->file, filename);
    if (e) {
        xref->file = nullptr;
        return e;
    }
    return loadfromstream(xref);
}

Gf_Error *loadxrefbuffer(Gf_Xref *xref, const char *data, int len) {
    if (len < 0) len = 0;
    Gf_Buffer *buf = nullptr;
    Gf_Error *e = newbufferfrom(&buf, data, len);
    if (e) return e;
    e = openreadbuffer(&xref->file, buf);
    dropbuffer(buf);
    if (e) {
        xref->file = nullptr;
        return e;
    }
    return loadfromstream(xref);
}

namespace {
Gf_Error *readobjstm(Gf_Xref *xref, int num, int gen, char *buf, int cap);
} // namespace

Gf_Error *loadobjstm(Gf_Xref *xref, int num, int gen, char *buf, int cap) {
    debuglogxref("loadobjstm %d %d\n", num, gen);
    // An object stream cannot itself sit inside an object stream; refusing it
    // also ends fetch loops between object streams that name each other.
    if (num >= 0 && num < xref->len && xref->table[num].type == 'o')
        return newerror(GF_SYNTAXERROR ": corrupt object stream");
    if (num < 0 || num >= xref->len) return newerror("rangecheck: object id out of range");
    // Reading the stream may fetch its /Length, /Filter or /DecodeParms; when
    // one of them lives in this object stream (or in another one whose
    // reading comes back here) the fetch would recurse without end.
    if (xref->table[num].busy) return newerror(GF_SYNTAXERROR ": object stream needed to read itself");
    xref->table[num].busy = 1;
    Gf_Error *e = readobjstm(xref, num, gen, buf, cap);
    xref->table[num].busy = 0;
    return e;
}

namespace {

Gf_Error *readobjstm(Gf_Xref *xref, int num, int gen, char *buf, int cap) {
    Gf_Object *objstm = nullptr;
    Gf_Error *e = fetchobject(&objstm, xref, num, gen);
    if (e) return e;
    int count = toint(dictget(objstm, "N"));
    int first = toint(dictget(objstm, "First"));
    if (objstm) dropobj(objstm);
    debuglogxref("  count %d\n", count);
    Gf_Buffer *data = nullptr;
    e = loadstream(&data, xref, num, gen);
    if (e) return e;
    e = parseobjstmdata(xref, data, count, first, buf, cap, [&](int n, Gf_Object *obj) {
        Gf_XrefEntry *x = n >= 1 && n < xref->len ? &xref->table[n] : nullptr;
        if (x && x->type == 'o' && x->ofs == num) {
            if (x->obj) {
                dropobj(x->obj);
                xref->replaced++;
            }
            x->obj = obj;
        } else {
            dropobj(obj);
        }
    });
    dropbuffer(data);
    return e;
}

} // namespace

namespace {

int objects = GF_MAXOBJECTS;

} // namespace

void setobjectlimit(int n) { objects = n >= 1 && n <= GF_MAXOBJECTS ? n : GF_MAXOBJECTS; }
int objectlimit() { return objects; }

Gf_Error *measurestreamdata(Gf_Stream *file, int start, int *length, bool *found) {
    static const char marker[9] = {'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm'};
    bool hit = false;
    // The marker is sought in what the buffer holds; the last eight bytes
    // stay unread across a refill, so a marker cut by one is found too.
    for (;;) {
        Gf_Buffer *b = file->buffer;
        if (b->rp < b->wp) {
            auto *q = static_cast<unsigned char *>(memmem(b->rp, static_cast<size_t>(b->wp - b->rp), marker, 9));
            if (q) {
                b->rp = q + 9;
                hit = true;
                break;
            }
        }
        if (b->eof || file->kind == GF_STREAM_BUFFER) {
            // Nothing more comes; whatever is left holds no marker.
            if (b->rp < b->wp) b->rp = b->wp;
            break;
        }
        if (b->wp - b->rp > 8) b->rp = b->wp - 8;
        if (refillstream(file) < 0) break;
    }
    if (file->error) return streamerror(file);
    int pos = tellstream(file);
    if (pos < 0) return streamerror(file);
    int n = pos - start - 9;
    // Fewer than nine bytes left after "stream": there is no data to keep.
    *length = n < 0 ? 0 : n;
    if (found) *found = hit;
    return nullptr;
}

Gf_Error *fixstreamlength(Gf_Xref *xref, int num) {
    if (num < 0 || num >= xref->len || !xref->file) return nullptr;
    Gf_Object *dict = xref->table[num].obj;
    int start = xref->table[num].stmofs;
    if (!Gf_Object::isdict(dict) || start <= 0) return nullptr;
    Gf_Object *lenobj = resolveobject(dictget(dict, "Length"), xref);
    bool numeric = Gf_Object::isnumeric(lenobj);
    int64_t n = toint(lenobj);
    if (lenobj) dropobj(lenobj);
    Gf_Stream *file = xref->file;
    bool fits = numeric && n >= 0 && start + n <= INT32_MAX;
    if (fits) {
        if (seekstream(file, static_cast<int>(start + n), 0) < 0) return streamerror(file);
        char buf[64];
        int len;
        // Longer keywords do not fit the buffer and come back as errors.
        if (lex(file, buf, sizeof buf, &len) == TOK_ENDSTREAM) return nullptr;
    }
    if (seekstream(file, start, 0) < 0) return streamerror(file);
    int measured = 0;
    bool found = false;
    Gf_Error *e = measurestreamdata(file, start, &measured, &found);
    if (e) return e;
    // A file cut short after the data: a /Length that ends inside it stays.
    if (!found && fits && start + n <= tellstream(file)) return nullptr;
    debuglogxref("correct stream length %d = %d\n", num, measured);
    Gf_Object *length = new Gf_Numeric(measured);
    e = dictputkey(dict, "Length", length);
    dropobj(length);
    return e;
}

Gf_Error *parseobjstmdata(Gf_Xref *xref, Gf_Buffer *data, int count, int first, char *buf, int cap,
                          const std::function<void(int, Gf_Object *)> &store) {
    Gf_Stream *stm = nullptr;
    Gf_Error *e = openreadbuffer(&stm, data);
    if (e) return e;
    const long size = data->wp - data->bp;
    // The pairs are read as far as they are intact: the numbers grow with
    // what the stream really holds, not with /N.
    std::vector<std::pair<int, long>> pairs;
    int len;
    for (int i = 0; i < count; i++) {
        if (lex(stm, buf, cap, &len) != TOK_INT) break;
        int n = gf_atoi(buf);
        if (lex(stm, buf, cap, &len) != TOK_INT) break;
        pairs.push_back({n, static_cast<long>(first) + gf_atoi(buf)});
    }
    if (pairs.empty() && count > 0) e = newerror(GF_SYNTAXERROR ": corrupt object stream");
    // Each object is read where its pair says, so a damaged one loses only
    // itself; a dictionary or array cut short is kept as far as it parsed.
    for (auto [n, at] : pairs) {
        if (first < 0 || at < first || at >= size) continue;
        if (seekstream(stm, static_cast<int>(at), 0) < 0) {
            droperror(streamerror(stm));
            continue;
        }
        Gf_Object *obj = nullptr;
        Gf_Error *pe = parseobjstmobj(&obj, xref, stm, buf, cap);
        if (pe) droperror(pe);
        if (obj) store(n, obj);
    }
    dropstream(stm);
    return e;
}

namespace {

// Reads "num gen obj" from the bytes of a header window.
bool headermatches(const unsigned char *p, size_t n, int num, int gen) {
    size_t i = 0;
    auto white = [&] {
        while (i < n && iswhite(p[i])) i++;
    };
    auto number = [&](long *v) {
        size_t start = i;
        *v = 0;
        while (i < n && p[i] >= '0' && p[i] <= '9' && i - start < 10) *v = *v * 10 + (p[i++] - '0');
        return i > start;
    };
    long a, b;
    white();
    if (!number(&a)) return false;
    white();
    if (!number(&b)) return false;
    white();
    return a == num && b == gen && i + 3 <= n && memcmp(p + i, "obj", 3) == 0;
}

} // namespace

bool xrefoffsetsvalid(Gf_Xref *xref) {
    Gf_Stream *stm = xref->file;
    if (!stm || stm->mode != GF_STREAM_READ) return true;
    const unsigned char *mem = nullptr;
    long size = 0;
    if (stm->kind == GF_STREAM_BUFFER) {
        mem = stm->buffer->bp;
        size = stm->buffer->wp - stm->buffer->bp;
    } else if (stm->kind == GF_STREAM_FILE) {
        // fstat and pread leave the descriptor's offset, which the stream's
        // buffer relies on, where it is.
        struct stat st;
        if (fstat(stm->file, &st) != 0) return true;
        size = static_cast<long>(st.st_size);
    } else {
        return true;
    }
    unsigned char window[64];
    for (int i = 1; i < xref->len; i++) {
        const Gf_XrefEntry *x = &xref->table[i];
        if (x->type != 'n' || x->obj) continue;
        if (x->ofs < 0 || x->ofs >= size) return false;
        size_t n = static_cast<size_t>(std::min<long>(sizeof window, size - x->ofs));
        const unsigned char *p = window;
        if (mem) {
            p = mem + x->ofs;
        } else {
            ssize_t got = pread(stm->file, window, n, x->ofs);
            if (got <= 0) return false;
            n = static_cast<size_t>(got);
        }
        if (headermatches(p, n, i, x->gen)) continue;
        // The quick look found no header (a comment before it, say): the
        // table is only wrong if the object itself cannot be read there.
        Gf_Error *e = fetchentry(xref, i, x->gen);
        if (e) {
            droperror(e);
            return false;
        }
    }
    return true;
}
