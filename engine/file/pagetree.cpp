#include "file/pagetree.h"

#include "syntax/syntaxerror.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// The inheritable attributes, in the order they are copied and logged.
constexpr int NATTRS = 4;
const char *const attrkeys[NATTRS] = {"Resources", "MediaBox", "CropBox", "Rotate"};
const char *const attrlogs[NATTRS] = {"inherit resources (%d)\n", "inherit mediabox (%d)\n",
                                      "inherit cropbox (%d)\n", "inherit rotate (%d)\n"};

// Values handed down the walk; borrowed from the ancestors' dictionaries,
// which stay alive in the table's cache (or inside it) for the whole walk.
struct Inherited {
    Gf_Object *val[NATTRS] = {};
};

struct Walk {
    Gf_PageTree *tree;
    Gf_Xref *xref;
    int cap; // slots allocated in refs and dicts
    // Every Pages node entered so far. A node met again means a /Kids array
    // leads back to an ancestor (an endless walk) or shares a subtree (which
    // can make the walk exponential); both end the walk.
    std::unordered_set<Gf_Object *> seen;
};

Gf_Error *loadpage(Walk &w, Inherited inh, Gf_Object *node, Gf_Object *ref) {
    Gf_PageTree *tree = w.tree;
    // The page's own parent has the last word over what came down the walk.
    Gf_Object *parent = resolveobject(dictget(node, "Parent"), w.xref);
    if (Gf_Object::isdict(parent)) {
        for (int k = 0; k < NATTRS; k++)
            if (Gf_Object *v = dictget(parent, attrkeys[k])) inh.val[k] = v;
    }
    Gf_Error *e = nullptr;
    for (int k = 0; k < NATTRS && !e; k++) {
        if (!inh.val[k] || dictget(node, attrkeys[k])) continue;
        debuglogpage(attrlogs[k], tree->walked);
        e = dictputkey(node, attrkeys[k], inh.val[k]);
    }
    if (parent) dropobj(parent);
    if (e) return e;
    // /Count is only a hint: the pages are those the walk finds, so a wrong
    // count neither drops pages nor leaves empty slots.
    if (tree->walked == w.cap) {
        int cap = w.cap ? w.cap * 2 : 16;
        auto *refs = static_cast<Gf_Indirect **>(realloc(tree->refs, cap * sizeof(Gf_Indirect *)));
        if (refs) tree->refs = refs;
        auto *dicts = static_cast<Gf_Dict **>(realloc(tree->dicts, cap * sizeof(Gf_Dict *)));
        if (dicts) tree->dicts = dicts;
        if (!refs || !dicts) return gf_outofmem;
        w.cap = cap;
    }
    tree->refs[tree->walked] =
        Gf_Object::isindirect(ref) ? static_cast<Gf_Indirect *>(keepobj(ref)) : nullptr;
    tree->dicts[tree->walked] = static_cast<Gf_Dict *>(keepobj(node));
    tree->walked++;
    tree->count = tree->walked;
    return nullptr;
}

Gf_Error *loadpagenode(Walk &w, Inherited inh, Gf_Object *node, Gf_Object *ref, int depth);

Gf_Error *loadpages(Walk &w, Inherited inh, Gf_Object *node, int depth) {
    if (depth > GF_PAGETREE_MAXDEPTH) return newerror(GF_SYNTAXERROR ": page tree nested too deep");
    if (!w.seen.insert(node).second)
        return newerror(GF_SYNTAXERROR ": page tree node reached twice");
    for (int k = 0; k < NATTRS; k++)
        if (Gf_Object *v = dictget(node, attrkeys[k])) inh.val[k] = v;

    Gf_Object *kids = resolveobject(dictget(node, "Kids"), w.xref);
    if (kids && !Gf_Object::isarray(kids)) {
        dropobj(kids);
        kids = nullptr;
    }
    int n = arraylen(kids);
    debuglogpage("subtree %d {\n", n);
    for (int i = 0; i < n; i++) {
        Gf_Object *elem = arrayget(kids, i);
        Gf_Object *kid = resolveobject(elem, w.xref);
        if (!Gf_Object::isdict(kid)) {
            // A kid that cannot be read is skipped; its siblings still count.
            if (kid) dropobj(kid);
            w.tree->skipped++;
            continue;
        }
        const char *type = toname(dictget(kid, "Type"));
        if (strcmp(type, "Page") != 0 && strcmp(type, "Pages") != 0) w.tree->skipped++;
        Gf_Error *e = loadpagenode(w, inh, kid, elem, depth + 1);
        dropobj(kid);
        if (e) {
            dropobj(kids);
            return e;
        }
    }
    if (kids) dropobj(kids);
    debuglogpage("}\n");
    return nullptr;
}

// One step of the walk: a Page is collected, a Pages node walked, anything
// else skipped.
Gf_Error *loadpagenode(Walk &w, Inherited inh, Gf_Object *node, Gf_Object *ref, int depth) {
    Gf_Object *type = dictget(node, "Type");
    if (!Gf_Object::isname(type)) return nullptr;
    if (strcmp(toname(type), "Page") == 0) return loadpage(w, inh, node, ref);
    if (strcmp(toname(type), "Pages") == 0) return loadpages(w, inh, node, depth);
    return nullptr;
}

} // namespace

Gf_Error *loadpagetree(Gf_PageTree **treep, Gf_Xref *xref) {
    Gf_Object *catalog = resolveobject(dictget(xref->trailer, "Root"), xref);
    Gf_Object *pages = nullptr;
    if (Gf_Object::isdict(catalog)) pages = resolveobject(dictget(catalog, "Pages"), xref);
    if (pages && !Gf_Object::isdict(pages)) {
        dropobj(pages);
        pages = nullptr;
    }
    auto release = [&]() {
        if (pages) dropobj(pages);
        if (catalog) dropobj(catalog);
    };

    Gf_Object *countobj = dictget(pages, "Count");
    int count = Gf_Object::isnumeric(countobj) ? toint(countobj) : 0;
    // Every page is an object of its own in a well-formed file, so /Count
    // cannot exceed the number of objects; a larger claim would only size
    // the arrays for pages that do not exist.
    if (count < 0) count = 0;
    if (count > xref->len) count = xref->len;

    auto *tree = static_cast<Gf_PageTree *>(calloc(1, sizeof(Gf_PageTree)));
    if (!tree) {
        release();
        return gf_outofmem;
    }
    debuglogpage("load pagetree %p {\n", static_cast<void *>(tree));
    debuglogpage("count %d\n", count);
    // The slots start at the claimed count and grow if the walk finds more.
    int cap = count;
    if (cap > 0) {
        tree->refs = static_cast<Gf_Indirect **>(calloc(cap, sizeof(Gf_Indirect *)));
        tree->dicts = static_cast<Gf_Dict **>(calloc(cap, sizeof(Gf_Dict *)));
        if (!tree->refs || !tree->dicts) {
            droppagetree(tree);
            release();
            return gf_outofmem;
        }
    }

    Gf_Error *e = nullptr;
    if (pages) {
        Walk w{tree, xref, cap, {}};
        e = loadpagenode(w, Inherited{}, pages, nullptr, 1);
    }
    release();
    if (e) {
        droppagetree(tree);
        return e;
    }
    debuglogpage("}\n");
    *treep = tree;
    return nullptr;
}

Gf_Dict *getpagedict(Gf_PageTree *tree, int i) {
    if (!tree || i < 0 || i >= tree->count) return nullptr;
    return tree->dicts[i];
}

void droppagetree(Gf_PageTree *tree) {
    if (!tree) return;
    debuglogpage("drop pagetree %p\n", static_cast<void *>(tree));
    for (int i = 0; i < tree->count; i++) {
        if (tree->refs && tree->refs[i]) dropobj(tree->refs[i]);
        if (tree->dicts && tree->dicts[i]) dropobj(tree->dicts[i]);
    }
    free(tree->refs);
    free(tree->dicts);
    free(tree);
}

Gf_Rect *torect(Gf_Rect *r, Gf_Object *array) {
    double a = toreal(arrayget(array, 0));
    double b = toreal(arrayget(array, 1));
    double c = toreal(arrayget(array, 2));
    double d = toreal(arrayget(array, 3));
    r->x0 = a < c ? a : c;
    r->y0 = b < d ? b : d;
    r->x1 = a > c ? a : c;
    r->y1 = b > d ? b : d;
    return r;
}
