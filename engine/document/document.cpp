#include "syntax/syntaxerror.h"
#include "document/document.h"
#include "win/sysinfo.h"

#include "crypt/crypt.h"
#include "file/load.h"
#include "file/repair.h"
#include "file/write.h"
#include "syntax/packobj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef GF_PSBUILD
#include "psconvert/engine/store.h"
#define GF_MISSINGROOT GF_SYNTAXERROR ": missing Root object"
#else
#define GF_MISSINGROOT GF_SYNTAXERROR ": Missing Root object"
#endif

namespace {

bool startswith(const char *msg, const char *word) { return strncmp(msg, word, strlen(word)) == 0; }

#ifndef GF_PSBUILD
int engineflag = 0;
void setengineflag(int v) { engineflag = v; }
#endif

// The array of two equal 16-byte strings used when a file has no /ID.
Gf_Error *makedefaultid(Gf_Object **out) {
    return packobj(out, "[(KRXWTZQVYHMGSLUJ)(KRXWTZQVYHMGSLUJ)]");
}

} // namespace

unsigned long gf_tickcount() {
    return GetTickCount();
}

void makeresourcename(char name[13]) {
    static const char pool[] = "PQLAMZNXKOISWEDCVFRTGBHJYU";
    for (int i = 0; i < 12; i++) name[i] = pool[rand() % 26];
    name[12] = 0;
}

namespace {
thread_local char lasterror[sizeof(Gf_Error::msg)];
} // namespace

const char *lasterrortext() { return lasterror; }
void clearlasterror() { lasterror[0] = 0; }

int errorcode(Gf_Error *e) {
    if (!e) return GF_OK;
    const char *m = e->msg;
    gf_strlcpy(lasterror, m, sizeof lasterror);
    int code = GF_EFAIL;
    if (startswith(m, "ioerror")) code = GF_EIO;
    else if (startswith(m, "rangecheck") || startswith(m, GF_SYNTAXERROR)) code = GF_ESYNTAX;
    else if (startswith(m, "freetype") || startswith(m, "fontconfig")) code = GF_EFONT;
    else if (startswith(m, "invalid password")) code = GF_EPASSWORD;
    else if (startswith(m, "unsupported encryption")) code = GF_EUNSUPPORTED;
    else if (startswith(m, "permission denied")) code = GF_EPERMISSION;
    droperror(e);
    return code;
}

Gf_Error *preloadobjstm(Gf_Xref *xref) {
    for (int i = 0; i < xref->len; i++) {
        if (xref->table[i].type != 'o') continue;
        Gf_Object *obj = nullptr;
        Gf_Error *e = fetchobject(&obj, xref, i, 0);
        if (e) return e;
        if (obj) dropobj(obj);
    }
    return nullptr;
}

#ifndef GF_PSBUILD
Gf_DocPage::~Gf_DocPage() {
    if (annots) dropobj(annots);
}
#endif

Gf_Document::Gf_Document() {
#ifndef GF_PSBUILD
    setengineflag(1);
#endif
    srand(static_cast<unsigned>(gf_tickcount()));
}

Gf_Document::~Gf_Document() {
    close();
    // No FreeType library handle is ever made by this engine, so there is
    // nothing to release here.
    spare.clear();
    spare.shrink_to_fit();
}

void Gf_Document::dropowncrypt() {
    if (owncrypt && crypt) dropcrypt(crypt);
    owncrypt = false;
    crypt = nullptr;
}

void Gf_Document::clearpages() {
#ifndef GF_PSBUILD
    if (parentref) dropobj(parentref);
    parentref = nullptr;
    parentset.clear();
    parentdone = -1;
#endif
    delete[] pages;
    pages = nullptr;
    free(pairs);
    pairs = nullptr;
    if (kids) dropobj(kids);
    kids = nullptr;
    pagecount = 0;
}

int Gf_Document::openimpl(const char *source, int length, const char *password, bool repairfirst) {
    if (xref) close();
    fileid = nullptr;
    crypt = nullptr;
#ifndef GF_PSBUILD
    outlines = nullptr;
#endif
    kids = nullptr;
    cachetree = nullptr;
    if (!password) password = "";
    const bool memory = length != -1;
    Gf_Error *pending = nullptr;

    auto fail = [&](Gf_Error *e) {
        if (pending) droperror(pending);
        if (fileid) dropobj(fileid);
        fileid = nullptr;
        if (xref) {
            if (xref->crypt) dropcrypt(xref->crypt);
            xref->crypt = nullptr;
#if !GF_PSBUILD
            stopremote(xref);
#endif
            closexref(xref);
        }
        xref = nullptr;
        crypt = nullptr;
        return errorcode(e);
    };
    auto repair = [&]() {
        return memory ? repairxrefbuffer(xref, source, length) : repairxref(xref, source);
    };

    Gf_Error *e = newxref(&xref);
    if (e) {
        xref = nullptr;
        return fail(e);
    }
#ifdef GF_PSBUILD
    xref->resstore = nullptr;
#endif
    bool repaired = false;
#if !GF_PSBUILD
    const bool remote = remotesocket != INVALID_SOCKET && !memory;
    if (remote) {
        e = startremote(xref, remotesocket, source, remotelimit, remotetimeout);
        if (e) return fail(e);
    }
#else
    const bool remote = false;
#endif
    if (repairfirst) {
        e = repair();
        if (e) return fail(e);
        repaired = true;
    } else {
        e = memory ? loadxrefbuffer(xref, source, length) : loadxref(xref, source);
        // Tables whose offsets are wrong load without complaint. When they do
        // not match the file, or the catalog cannot be read through them, an
        // unencrypted file is repaired like one whose table failed to load.
        // A remote local copy holds no object until it is received, so its offsets cannot be
        // checked against it.
        bool loaded = !e, suspect = false;
        if (!e && !remote && !dictget(xref->trailer, "Encrypt") && dictget(xref->trailer, "Root")) {
            Gf_Object *r = resolveobject(dictget(xref->trailer, "Root"), xref);
            if (!Gf_Object::isdict(r)) {
                e = newerror(GF_SYNTAXERROR ": catalog not found");
            } else if (strcmp(toname(dictget(r, "Type")), "Catalog") != 0 && !dictget(r, "Pages")) {
                // A dictionary that is neither marked as the catalog nor
                // holds a page tree is some other object: repair looks for
                // the catalog as when /Root names nothing.
                e = newerror(GF_SYNTAXERROR ": catalog not found");
                suspect = true;
            } else if (!xrefoffsetsvalid(xref)) {
                e = newerror(GF_SYNTAXERROR ": cross-reference table does not match the file");
                suspect = true;
            }
            if (r) dropobj(r);
        }
        if (e) {
            if (startswith(e->msg, "ioerror")) return fail(e);
            droperror(e);
            e = repair();
            if (e && loaded && suspect) {
                // The check only suspected the table: when repair finds less,
                // the table as loaded is kept.
                droperror(e);
                closexref(xref);
                xref = nullptr;
                e = newxref(&xref);
                if (e) xref = nullptr;
                else e = memory ? loadxrefbuffer(xref, source, length) : loadxref(xref, source);
                if (e) return fail(e);
            } else if (e) {
                return fail(e);
            } else {
                repaired = true;
            }
        }
    }

    e = loadcrypt(xref);
    if (e) {
        if (repairfirst) return fail(e);
        if (fileid) dropobj(fileid);
        fileid = nullptr;
        if (xref->crypt) dropcrypt(xref->crypt);
        xref->crypt = nullptr;
#if !GF_PSBUILD
        stopremote(xref);
#endif
        closexref(xref);
        xref = nullptr;
        int code = reopen(source, length, password);
        if (code != GF_OK) {
            droperror(e);
            return code;
        }
        pending = e;
    }

    if (xref->crypt) {
        int flag = 0;
        e = authenticatepassword(xref->crypt, password, &flag);
        if (!repairfirst && flag == 1 && password[0] == 0) {
            if (e) droperror(e);
            return fail(newerror("invalid password"));
        }
        ownerflag = flag;
        if (e) return fail(e);
        crypt = xref->crypt;
        owncrypt = false;
        if (repaired) decryptrepaired(xref);
    }

    Gf_Object *root = dictget(xref->trailer, "Root");
    if (!root) return fail(newerror(GF_MISSINGROOT));
    Gf_Object *r = resolveobject(root, xref);
    if (xref->root) dropobj(xref->root);
    xref->root = nullptr;
    if (Gf_Object::isdict(r)) xref->root = r;
    else if (r) dropobj(r);

    if (Gf_Object *info = dictget(xref->trailer, "Info")) {
        Gf_Object *i = resolveobject(info, xref);
        if (xref->info) dropobj(xref->info);
        xref->info = nullptr;
        if (Gf_Object::isdict(i)) xref->info = i;
        else if (i) dropobj(i);
        if (pending) {
            e = pending;
            pending = nullptr;
            return fail(e);
        }
    }
    if (pending) droperror(pending);
    pending = nullptr;

    if (fileid) dropobj(fileid);
    fileid = nullptr;
    if (Gf_Object *id = dictget(xref->trailer, "ID")) {
        fileid = keepobj(id);
    } else {
        e = makedefaultid(&fileid);
        if (e) {
            fileid = nullptr;
            return fail(e);
        }
    }
    return GF_OK;
}

int Gf_Document::open(const char *source, int length, const char *password) {
    return openimpl(source, length, password, false);
}

int Gf_Document::reopen(const char *source, int length, const char *password) {
    return openimpl(source, length, password, true);
}

#if !GF_PSBUILD
int Gf_Document::openremote(const char *localcopy, SOCKET s, long long limit,
                            const char *password, int timeout_ms) {
    if (xref) close();
    if (s == INVALID_SOCKET || !localcopy) return GF_EFAIL;
    remotesocket = s;
    remotelimit = limit;
    remotetimeout = timeout_ms;
    int code = openimpl(localcopy, -1, password, false);
    if (code != GF_OK) remotesocket = INVALID_SOCKET;
    return code;
}
#endif

int Gf_Document::loadpages() {
    if (!xref) return GF_EFAIL;
    if (!pagetree) {
#if !GF_PSBUILD
        // The page-tree objects arrive in bulk before the tree is walked; a failed request
        // leaves them to be fetched one by one.
        if (xref->remote.flag) GetPageTree(&xref->remote);
#endif
        Gf_Error *e = loadpagetree(&pagetree, xref);
        if (e) {
            pagetree = nullptr;
            return errorcode(e);
        }
    }
    clearpages();
    kids = new Gf_Array(100);
    int count = pagetree->count;
    pages = new Gf_DocPage[count > 0 ? count : 1];
    pairs = static_cast<PagePair *>(calloc(count > 0 ? count : 1, sizeof(PagePair)));
    if (!pairs) {
        clearpages();
        return errorcode(gf_outofmem);
    }
    pagecount = count;
    for (int i = 0; i < count; i++) {
        Gf_DocPage *p = &pages[i];
        p->xref = xref;
        p->page = Gf_Object::isdict(getpagedict(pagetree, i)) ? getpagedict(pagetree, i) : nullptr;
#ifndef GF_PSBUILD
        Gf_Object *annots = resolveobject(dictget(p->page, "Annots"), xref);
        if (Gf_Object::isarray(annots)) p->annots = annots;
        else if (annots) dropobj(annots);
#endif
        p->pageref = pagetree->refs[i];
        p->context[0] = context2;
        p->context[1] = context1;
        p->context[2] = context3;
        p->doc = this;
#ifndef GF_PSBUILD
        p->index = i;
#endif
        pairs[i].num = tonum(pagetree->refs[i]);
        pairs[i].index = i;
        if (pagetree->refs[i]) {
            Gf_Error *e = arraypush(kids, pagetree->refs[i]);
            if (e) return errorcode(e);
        }
    }
    std::sort(pairs, pairs + count, [](const PagePair &a, const PagePair &b) { return a.num < b.num; });
    return GF_OK;
}

int Gf_Document::countpages() {
    if (!pagetree) {
        int code = loadpages();
        if (code != GF_OK) return code;
    }
    return pagecount;
}

Gf_DocPage *Gf_Document::getpage(int i) {
    if (!pages || i < 0 || i >= pagecount) return nullptr;
    return &pages[i];
}

int Gf_Document::setcrypt(const char *user, const char *owner, int permissions) {
    if (!xref) return GF_EFAIL;
    if (!user) user = "";
    if (!owner) owner = "";
    if (owner[0] == 0) permissions = -4;
    // The ID that keys the encryption must be a direct array whose first
    // element is a string; an indirect /ID is resolved, and anything else is
    // replaced by the default ID so the file written can be opened.
    Gf_Object *id = resolveobject(fileid, xref);
    if (!Gf_Object::isarray(id) || !Gf_Object::isstring(arrayget(id, 0))) {
        if (id) dropobj(id);
        id = nullptr;
        Gf_Error *e = makedefaultid(&id);
        if (e) return errorcode(e);
    }
    Gf_Crypt *c = nullptr;
    Gf_Error *e = newcrypt(&c, nullptr, user, owner, permissions, 128, id);
    dropobj(id);
    if (e) return errorcode(e);
    dropowncrypt();
    crypt = c;
    owncrypt = true;
    return GF_OK;
}

int Gf_Document::save(const char *path) {
    return saveto(path, nullptr);
}

int Gf_Document::savebuffer(Gf_Buffer **bufp) {
    *bufp = nullptr;
    return saveto(nullptr, bufp);
}

int Gf_Document::saveto(const char *path, Gf_Buffer **bufp) {
    if (!xref) return GF_EFAIL;
    // A loaded page tree whose kids were all unreadable gives no page to
    // stamp or to put into a rebuilt tree: saving would write a document
    // without pages, so the pages would be lost rather than saved.
    if (pagetree && pagetree->count == 0 && pagetree->skipped > 0)
        return errorcode(newerror(GF_SYNTAXERROR ": no page of the page tree can be read"));
#if !GF_PSBUILD
    // Pages whose display tree changed get their contents written anew first.
    for (int i = 0; pages && i < pagecount; i++)
        if (pages[i].dirty) pages[i].rewritecontents();
#endif
    Gf_Error *e = preloadobjstm(xref);
    if (!e) e = garbagecollect(xref);
    if (!e) e = bufp ? savexrefbuffer(xref, bufp, crypt) : savexref(xref, path, crypt);
    return errorcode(e);
}

int Gf_Document::close() {
    if (xref) {
        if (xref->crypt) {
            if (crypt == xref->crypt) crypt = nullptr;
            dropcrypt(xref->crypt);
            xref->crypt = nullptr;
        }
#ifdef GF_PSBUILD
        if (xref->resstore) {
            dropstore(xref->resstore);
            xref->resstore = nullptr;
        }
#else
        stopremote(xref);
#endif
        closexref(xref);
    }
#if !GF_PSBUILD
    remotesocket = INVALID_SOCKET;
#endif
    dropowncrypt();
    crypt = nullptr;
    if (fileid) dropobj(fileid);
    if (pagetree) droppagetree(pagetree);
    clearpages();
    xref = nullptr;
    fileid = nullptr;
    pagetree = nullptr;
    cachetree = nullptr;
    return GF_OK;
}
