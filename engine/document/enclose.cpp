// Enclosing a page's content so that what a stamping appends is drawn in the
// graphics state the page starts with, whatever the page's own content leaves
// behind (a changed matrix, a clip, an alpha, a "q" without its "Q").
#include "document/document.h"

#include "file/streamobj.h"
#include "syntax/lex.h"
#include "syntax/packobj.h"

#include <string>

namespace {

// The most decoded content bytes scanned for "q" and "Q" on one page; past it
// the counts found so far are used (a hostile stream could inflate without
// bound).
constexpr long GF_ENCLOSE_SCANLIMIT = 256L << 20;

// Counts the graphics-state nesting of content-stream bytes fed in pieces: the
// operators "q" and "Q" outside strings, comments and inline image data.
class Gf_NestingScan {
  public:
    int depth = 0;    // "q" still open at the end
    int underflow = 0; // most "Q" seen beyond what was open

    void feed(const unsigned char *p, long n) {
        for (long i = 0; i < n; i++) step(p[i]);
    }
    // Ends the token in progress (between streams and at the end).
    void flush() { step(' '); }

  private:
    enum { TOKEN, STRING, HEX, COMMENT, IMAGE } state = TOKEN;
    int strdepth = 0;
    bool escape = false;
    char tok[4] = {};
    int toklen = 0; // bytes of the regular token in progress (counted past 3)
    bool afterid = false; // "ID" seen: its single white-space byte follows
    int imgmatch = 0; // inline image data: 1 after white space, 2 after "E", 3 after "EI"

    void keyword() {
        if (toklen == 1 && tok[0] == 'q') depth++;
        else if (toklen == 1 && tok[0] == 'Q') {
            if (depth > 0) depth--;
            else underflow++;
        } else if (toklen == 2 && tok[0] == 'I' && tok[1] == 'D') {
            afterid = true;
        }
        toklen = 0;
    }

    void step(int c) {
        switch (state) {
        case STRING:
            if (escape) escape = false;
            else if (c == '\\') escape = true;
            else if (c == '(') strdepth++;
            else if (c == ')' && --strdepth == 0) state = TOKEN;
            return;
        case HEX:
            if (c == '>') state = TOKEN;
            return;
        case COMMENT:
            if (c == 10 || c == 13) state = TOKEN;
            return;
        case IMAGE:
            // The data ends at "EI" between white space (or the end).
            if (imgmatch == 3 && (iswhite(c) || isdelimiter(c))) {
                state = TOKEN;
                imgmatch = 0;
                return;
            }
            if (iswhite(c)) imgmatch = 1;
            else if (c == 'E' && imgmatch == 1) imgmatch = 2;
            else if (c == 'I' && imgmatch == 2) imgmatch = 3;
            else imgmatch = 0;
            return;
        case TOKEN: break;
        }
        if (iswhite(c) || isdelimiter(c)) {
            if (toklen) keyword();
            if (afterid) {
                afterid = false;
                if (iswhite(c)) {
                    state = IMAGE;
                    imgmatch = 1; // "EI" may follow at once
                    return;
                }
            }
            if (c == '(') {
                state = STRING;
                strdepth = 1;
                escape = false;
            } else if (c == '%') {
                state = COMMENT;
            } else if (c == '<') {
                state = HEX; // "<<" ends at the first ">", which is harmless
            }
            return;
        }
        if (toklen < 3) tok[toklen] = static_cast<char>(c);
        if (toklen < 1000) toklen++;
    }
};

// Feeds the decoded bytes of content stream `ref` to the scan; false when
// the scan limit was reached. A stream that cannot be read counts as far as
// it was read.
bool scanstream(Gf_NestingScan *scan, Gf_Xref *xref, Gf_Object *ref, long *budget) {
    if (!Gf_Object::isindirect(ref)) return true;
    Gf_Stream *stm = nullptr;
    Gf_Error *e = openstream(&stm, xref, tonum(ref), togen(ref));
    if (e) {
        droperror(e);
        return true;
    }
    unsigned char chunk[8192];
    int n;
    while (*budget > 0 && (n = readbytes(stm, chunk, sizeof chunk)) > 0) {
        scan->feed(chunk, n);
        *budget -= n;
    }
    if (stm->error) droperror(streamerror(stm));
    dropstream(stm);
    scan->flush();
    return *budget > 0;
}

// A new unfiltered stream object holding `text`; its reference in *ref.
Gf_Error *addtextstream(Gf_Xref *xref, const std::string &text, Gf_Object **ref) {
    int num, gen;
    Gf_Error *e = allocobj(xref, &num, &gen);
    if (e) return e;
    Gf_Buffer *buf = nullptr;
    e = newbufferfrom(&buf, text.data(), static_cast<int>(text.size()));
    if (e) return e;
    e = updatestm(xref, num, gen, buf);
    dropbuffer(buf);
    if (e) return e;
    Gf_Object *dict = nullptr;
    e = packobj(&dict, "<< /Length %i >>", static_cast<int>(text.size()));
    if (e) return e;
    e = updateobj(xref, num, gen, dict);
    dropobj(dict);
    if (e) return e;
    *ref = new Gf_Indirect(num, gen);
    return nullptr;
}

std::string repeated(const char *op, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += op;
    return s;
}

} // namespace

Gf_Error *enclosepagecontent(Gf_Xref *xref, Gf_Object *page, Gf_Object *overlay) {
    Gf_Object *contents = dictget(page, "Contents");
    Gf_Object *fetched = nullptr;
    Gf_Object *base = contents;
    if (Gf_Object::isindirect(contents)) {
        Gf_Error *e = fetchindirect(&fetched, xref, contents);
        if (e) return e;
        if (Gf_Object::isarray(fetched)) base = fetched;
    }
    Gf_Object *existing = new Gf_Array(0); // the page's content streams, in order
    Gf_Error *e = nullptr;
    if (Gf_Object::isarray(base)) {
        for (int i = 0; i < arraylen(base) && !e; i++)
            if (Gf_Object::isindirect(arrayget(base, i))) e = arraypush(existing, arrayget(base, i));
    } else if (Gf_Object::isindirect(base)) {
        e = arraypush(existing, base);
    }
    if (fetched) dropobj(fetched);

    Gf_Object *arr = nullptr;
    if (!e && arraylen(existing) == 0) {
        // Nothing drawn before: the overlay alone.
        e = dictputkey(page, "Contents", overlay);
    } else if (!e) {
        Gf_NestingScan scan;
        long budget = GF_ENCLOSE_SCANLIMIT;
        for (int i = 0; i < arraylen(existing); i++)
            if (!scanstream(&scan, xref, arrayget(existing, i), &budget)) break;
        // One "q" to save the starting state and one more for every stray
        // "Q" that would pop it; after the content, one "Q" for that state and
        // one for every "q" the content leaves open. No more: a renderer may
        // have saved states of its own below the page's.
        Gf_Object *open = nullptr, *close = nullptr;
        e = addtextstream(xref, repeated("q\n", 1 + scan.underflow), &open);
        if (!e) e = addtextstream(xref, "\n" + repeated("Q\n", 1 + scan.depth), &close);
        if (!e) {
            arr = new Gf_Array(arraylen(existing) + 3);
            e = arraypush(arr, open);
            for (int i = 0; i < arraylen(existing) && !e; i++) e = arraypush(arr, arrayget(existing, i));
            if (!e) e = arraypush(arr, close);
            if (!e) e = arraypush(arr, overlay);
            if (!e) e = dictputkey(page, "Contents", arr);
        }
        if (open) dropobj(open);
        if (close) dropobj(close);
    }
    if (arr) dropobj(arr);
    dropobj(existing);
    return e;
}
