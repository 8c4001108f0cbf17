// The flat page tree and new catalog written after pages were changed, and
// the joining of outline roots into one /Outlines dictionary.
#include "syntax/syntaxerror.h"
#include "document/document.h"

#include "syntax/packobj.h"

#include <cstring>
#include <vector>

// The PostScript converter's build rebuilds no catalog.
#ifndef GF_PSBUILD
int Gf_Document::rebuildcatalog() {
    if (!xref || !kids) return GF_EFAIL;
    int pnum, pgen;
    Gf_Error *e = allocobj(xref, &pnum, &pgen);
    if (e) return errorcode(e);
    Gf_Object *node = nullptr;
    e = packobj(&node, "<</Type/Pages/Count %i/Kids %o>>", arraylen(kids), kids);
    if (e) return errorcode(e);
    droperror(updateobj(xref, pnum, pgen, node));
    dropobj(node);

    if (parentref) {
        auto *r = static_cast<Gf_Indirect *>(parentref);
        r->num = pnum;
        r->gen = pgen;
    } else {
        parentref = new Gf_Indirect(pnum, pgen);
    }
    Gf_Object *parentkey = new Gf_Name("Parent");
    const bool alldone = parentdone >= 0 && static_cast<unsigned long>(parentdone) == xref->replaced &&
                         parentset.size() == static_cast<size_t>(arraylen(kids));
    parentset.resize(static_cast<size_t>(arraylen(kids)));
    bool complete = true;
    for (int i = 0; i < arraylen(kids) && !alldone; i++) {
        Gf_Object *ref = arrayget(kids, i);
        int n = tonum(ref);
        // Already holding the shared reference and recorded in memory.
        ParentSlot &slot = parentset[i];
        if (n > 0 && n < xref->len && xref->table[n].type == 'a' && slot.page &&
            xref->table[n].obj == slot.page && slot.entry >= 0 && slot.entry < dictlen(slot.page) &&
            dictgetval(slot.page, slot.entry) == parentref)
            continue;
        Gf_Object *page = nullptr;
        e = fetchobject(&page, xref, n, togen(ref));
        if (!e && !page) { // a number that holds nothing
            complete = false;
            continue;
        }
        if (!e) {
            e = dictput(page, parentkey, parentref);
            if (!e) droperror(updateobj(xref, n, togen(ref), page));
            slot = ParentSlot{};
            for (int k = 0; !e && k < dictlen(page); k++)
                if (dictgetval(page, k) == parentref) slot = ParentSlot{page, k};
            if (!slot.page || xref->table[n].type != 'a') complete = false;
            dropobj(page);
        }
        if (e) {
            slot = ParentSlot{};
            dropobj(parentkey);
            return errorcode(e);
        }
    }
    dropobj(parentkey);
    if (!alldone) parentdone = complete ? static_cast<long>(xref->replaced) : -1;

    int onum = 0, ogen = 0;
    e = chainoutlines(xref, outlines, &onum, &ogen);
    if (e) return errorcode(e);

    int cnum, cgen;
    e = allocobj(xref, &cnum, &cgen);
    if (e) return errorcode(e);
    Gf_Object *catalog = nullptr;
    if (arraylen(outlines) > 0)
        e = packobj(&catalog, "<</Type/Catalog/Pages %r/Outlines %r>>", pnum, pgen, onum, ogen);
    else
        e = packobj(&catalog, "<</Type/Catalog/Pages %r>>", pnum, pgen);
    // Everything else the catalog held (outlines, names, destinations, the
    // form, page labels, optional content, metadata, viewer preferences, the
    // open action ...) is carried over: only /Type and /Pages are new, and
    // /Outlines when outline roots were joined.
    Gf_Object *old = resolveobject(dictget(xref->trailer, "Root"), xref);
    for (int i = 0; Gf_Object::isdict(old) && i < dictlen(old) && !e; i++) {
        const char *key = dictkeytext(dictgetkey(old, i));
        if (!strcmp(key, "Type") || !strcmp(key, "Pages") || (arraylen(outlines) > 0 && !strcmp(key, "Outlines")))
            continue;
        e = dictput(catalog, dictgetkey(old, i), dictgetval(old, i));
    }
    if (old) dropobj(old);
    if (e) {
        if (catalog) dropobj(catalog);
        return errorcode(e);
    }
    droperror(updateobj(xref, cnum, cgen, catalog));
    dropobj(catalog);

    Gf_Object *trailer = nullptr;
    if (xref->info) {
        Gf_Object *info = dictget(xref->trailer, "Info");
        e = packobj(&trailer, "<</Root %r /Info %r>>", cnum, cgen, tonum(info), togen(info));
    } else {
        e = packobj(&trailer, "<</Root %r>>", cnum, cgen);
    }
    if (e) return errorcode(e);
    if (xref->trailer) dropobj(xref->trailer);
    xref->trailer = trailer;
    return GF_OK;
}

Gf_Error *chainoutlines(Gf_Xref *xref, Gf_Object *list, int *num, int *gen) {
    int n = arraylen(list);
    if (n == 0) return nullptr;
    Gf_Error *e = allocobj(xref, num, gen);
    if (e) return e;
    Gf_Object *parent = new Gf_Indirect(*num, *gen);
    std::vector<Gf_Object *> roots; // resolved roots, owned until the end
    int total = 0;
    for (int i = 0; i < n && !e; i++) {
        Gf_Object *root = resolveobject(arrayget(list, i), xref);
        Gf_Object *rfirst = dictget(root, "First");
        if (!Gf_Object::isdict(root) || !rfirst) {
            if (root) dropobj(root);
            e = newerror(GF_SYNTAXERROR " : there's no First in outline");
            break;
        }
        roots.push_back(root);
        // Top-level items from /First along /Next; a chain that loops is cut
        // after as many steps as the table has numbers.
        Gf_Object *ref = rfirst;
        for (int steps = 0; ref && steps <= xref->len; steps++) {
            Gf_Object *item = resolveobject(ref, xref);
            if (!Gf_Object::isdict(item)) {
                if (item) dropobj(item);
                break;
            }
            droperror(dictputkey(item, "Parent", parent));
            droperror(updateobj(xref, tonum(ref), togen(ref), item));
            ref = dictget(item, "Next");
            dropobj(item);
        }
        if (i > 0) {
            Gf_Object *plast = dictget(roots[i - 1], "Last");
            Gf_Object *lastitem = resolveobject(plast, xref);
            Gf_Object *firstitem = resolveobject(rfirst, xref);
            e = dictputkey(lastitem, "Next", rfirst);
            if (!e) e = dictputkey(firstitem, "Prev", plast);
            if (!e) e = updateobj(xref, tonum(plast), togen(plast), lastitem);
            if (!e) droperror(updateobj(xref, tonum(rfirst), togen(rfirst), firstitem));
            if (lastitem) dropobj(lastitem);
            if (firstitem) dropobj(firstitem);
        }
        total += toint(dictget(root, "Count"));
    }
    if (!e) {
        Gf_Object *first = dictget(roots.front(), "First");
        Gf_Object *last = dictget(roots.back(), "Last");
        Gf_Object *dict = nullptr;
        e = packobj(&dict, "<</Type/Outlines/First %r/Last %r/Count %i>>", tonum(first),
                    togen(first), tonum(last), togen(last), total);
        if (!e) {
            e = updateobj(xref, *num, *gen, dict);
            dropobj(dict);
        }
    }
    for (Gf_Object *r : roots) dropobj(r);
    dropobj(parent);
    return e;
}
#endif
