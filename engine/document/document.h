// Gf_Document: the engine's public face. A caller opens a PDF (by name or from
// memory, with a password, repairing when needed), lists its pages, changes
// them, optionally sets encryption, saves and closes:
//
//   construct; open; loadpages / countpages; getpage + page operations;
//   setcrypt (optional); save; close; destroy.
//
// Every method that can fail returns a document code: 0 success, -1 any other
// failure, -2 input/output, -3 syntax or range, -4 font, -5 invalid password,
// -6 unsupported encryption, -7 permission denied. Engine errors are turned
// into codes by errorcode; the text of the last one stays readable through
// lasterrortext.
#pragma once

#include "file/pagetree.h"
#include "file/xref.h"
#include "object/object.h"

#include <vector>

struct Gf_Crypt;
class Gf_Document;

enum {
    GF_OK = 0,
    GF_EFAIL = -1,
    GF_EIO = -2,
    GF_ESYNTAX = -3,
    GF_EFONT = -4,
    GF_EPASSWORD = -5,
    GF_EUNSUPPORTED = -6,
    GF_EPERMISSION = -7,
};

// The code of an engine error (0 for none); releases the error.
int errorcode(Gf_Error *e);

// The message of the last error that errorcode turned into a code on this
// thread, so that a caller can say why a document method failed; "" when
// there was none since clearlasterror. Failures found without an engine
// error (a missing open, a picture that does not load) leave it unchanged.
const char *lasterrortext();
void clearlasterror();

// Fetches every object held in an object stream into the table's cache, so
// the writer writes them as ordinary objects.
Gf_Error *preloadobjstm(Gf_Xref *xref);

#ifndef GF_PSBUILD
// The PostScript converter's build has no image stamping and no catalog rebuild.

// Image information filled by getimageinfo.
struct Gf_ImageInfo {
    int width;
    int height;
    int xdpi;
    int ydpi;
    int bpp;
};

// 0, or -1 when the picture cannot be loaded.
int getimageinfo(const char *path, Gf_ImageInfo *info);

// Adds a Flate-compressed stream object: text is a dictionary expression with
// one "%d" that receives the compressed length. Returns the new dictionary
// (one reference for the caller) or null on failure.
Gf_Object *addflatestream(Gf_Xref *xref, const char *text, const void *data, int length,
                          int *num, int *gen);
#endif

// Appends the content stream `overlay` (a reference) to the page's /Contents
// so that it is drawn in the graphics state the page starts with: the page's
// existing content is enclosed by a new stream holding "q" before it and one
// holding "Q" after it, with as many "Q" as close the "q" the content leaves
// open. Every stamping of a page goes through here. The page dictionary is
// changed in place; recording it in the table is the caller's.
Gf_Error *enclosepagecontent(Gf_Xref *xref, Gf_Object *page, Gf_Object *overlay);

#ifdef GF_PSBUILD
struct Gf_LoadedPage;

// What a page record's holder points to: an array (made with new[]) of entries, each owning
// its block.
struct Gf_PageHolderEntry {
    void *block = nullptr; // owned, freed with free()
    void *word = nullptr;  // not used
    ~Gf_PageHolderEntry();
};
struct Gf_PageHolder {
    Gf_PageHolderEntry *entries = nullptr; // owned, made with new[]
};

// The per-page record that loadpages builds in the PostScript converter's build. The page
// dictionary and reference are borrowed from the page tree. The loaded page, block and holder
// belong to a renderer this program does not contain: nothing sets them, and the record
// releases them when it is destroyed.
class Gf_DocPage {
  public:
    Gf_LoadedPage *loadedpage = nullptr; // owned, released with droppage
    Gf_Object *page = nullptr;    // borrowed page dictionary
    Gf_Object *pageref = nullptr; // borrowed Gf_Indirect
    Gf_Xref *xref = nullptr;      // borrowed
    void *context[3] = {nullptr, nullptr, nullptr};
    Gf_Document *doc = nullptr;
    std::vector<void *> entries; // never filled
    void *block = nullptr;            // owned, freed with free()
    Gf_PageHolder *holder = nullptr;  // owned

    Gf_DocPage() = default;
    ~Gf_DocPage();
    Gf_DocPage(const Gf_DocPage &) = delete;
    Gf_DocPage &operator=(const Gf_DocPage &) = delete;

    // The page box (CropBox, else MediaBox) in the page's own units; 0 or -1.
    int getpagebox(double *x0, double *y0, double *x1, double *y1);
    // Releases the loaded page, the block and the holder, and clears them.
    void releaseobjects();
    // Draws `text` (ANSI code page, at most 511 characters; longer texts are cut) as glyph
    // outlines of face `faceName` at `size` points, `spacing` hundredths of a point apart,
    // `angle` degrees counter-clockwise, in colour red/green/blue (0..255), filled or stroked
    // `strokeWidth` wide, with `opacity` 0..1, placed by position 0..10 and the margins in the
    // displayed frame. Adds the watermark stream, its ExtGState and a "q " prefix stream; the
    // page's own content is enclosed so that no state it leaves reaches the watermark. A
    // document code.
    int stamptext(const char *text, const char *faceName, bool bold, bool italic, double size, double spacing,
                  double angle, short red, short green, short blue, double strokeWidth, bool fill,
                  double opacity, int position, double marginX, double marginY);
};
#else
// The per-page record that loadpages builds. The page dictionary and
// reference are borrowed from the page tree; Annots is owned.
class Gf_DocPage {
  public:
    void *displaylist = nullptr;
    Gf_Object *annots = nullptr;   // owned, an array or null
    Gf_Object *page = nullptr;     // borrowed page dictionary
    Gf_Object *pageref = nullptr;  // borrowed Gf_Indirect
    Gf_Xref *xref = nullptr;       // borrowed
    void *context[3] = {nullptr, nullptr, nullptr};
    Gf_Document *doc = nullptr;
    int index = 0;
    unsigned char dirty = 0;

    Gf_DocPage() = default;
    ~Gf_DocPage();
    Gf_DocPage(const Gf_DocPage &) = delete;
    Gf_DocPage &operator=(const Gf_DocPage &) = delete;

    // The page box (CropBox, else MediaBox) in the page's own units, which
    // are those its content and a stamp use whatever /UserUnit says; 0 or -1.
    int getpagebox(double *x0, double *y0, double *x1, double *y1);
    // Draws image XObject (num, gen) named `name` at w x h points, placed by
    // position 0..10 in the displayed frame; a document code.
    int stampimage(int num, int gen, const char *name, double w, double h, int reserved1,
                   int reserved2, double opacity, int position, double marginX, double marginY);
#if !GF_PSBUILD
    // Regenerates /Contents from the display tree of the loaded page that displaylist points
    // at (a Gf_LoadedPage, document/content.h) into one new Flate stream; clears dirty. The old
    // content stays when the new stream cannot be made.
    void rewritecontents();
#endif
};
#endif

class Gf_Document {
  public:
    Gf_Document();
    ~Gf_Document();
    Gf_Document(const Gf_Document &) = delete;
    Gf_Document &operator=(const Gf_Document &) = delete;

    // length -1: source is a file name; otherwise length bytes of PDF.
    int open(const char *source, int length, const char *password);
    // Like open, but always rebuilds the table by repair first.
    int reopen(const char *source, int length, const char *password);
#if !GF_PSBUILD
    // Opens the file `localcopy` in the remote fetch mode: objects are received over the
    // connected socket `s` into the local copy before they are read (page-tree objects in bulk
    // at loadpages), and the copy need hold nothing but the file's header and cross-reference
    // data at first. The peer may write below `limit` bytes only; each wait on the socket lasts
    // at most timeout_ms (0: the default). The mode stays on until close; the socket stays the
    // caller's.
    int openremote(const char *localcopy, SOCKET s, long long limit, const char *password,
                   int timeout_ms = 0);
#endif
    int loadpages();
    int countpages();
    // Record i; valid after a successful loadpages, for 0 <= i < countpages().
    Gf_DocPage *getpage(int i);
    int setcrypt(const char *user, const char *owner, int permissions);
    int save(const char *path);
    // The same save written into a new buffer (*bufp, one reference for the
    // caller) instead of a file.
    int savebuffer(Gf_Buffer **bufp);
    int close();

#ifndef GF_PSBUILD
    // Replaces the page tree by one flat /Pages node and writes a new catalog
    // and trailer; needs open and loadpages.
    int rebuildcatalog();
    // Adds the picture as an image XObject (with a soft mask for GIF and PNG
    // transparency); returns its number, generation and a fresh resource name.
    int addimagexobject(const char *path, int *num, int *gen, char name[13]);
#endif

    Gf_Xref *xref = nullptr;
    void *context1 = nullptr;
    Gf_PageTree *pagetree = nullptr;
    Gf_Object *fileid = nullptr;
    Gf_Crypt *crypt = nullptr;
#ifndef GF_PSBUILD
    Gf_Object *outlines = nullptr;
#endif
    Gf_Object *kids = nullptr;
    void *context2 = nullptr;
    void *context3 = nullptr;
    Gf_DocPage *pages = nullptr;
    void *cachetree = nullptr;
    int pagecount = 0;
    int ownerflag = 0;
    struct PagePair {
        int num;
        int index;
    };
    PagePair *pairs = nullptr;
    std::vector<void *> spare;

  private:
    int saveto(const char *path, Gf_Buffer **bufp);
#ifndef GF_PSBUILD
    // The reference that every page's /Parent holds after a rebuild. Each
    // rebuild points it at the new /Pages node, so pages already holding it
    // (and already recorded) need no new entry: the flat tree stays linear in
    // the page count however often it is rebuilt.
    Gf_Object *parentref = nullptr;
    struct ParentSlot {
        Gf_Object *page = nullptr; // the page object of this Kids slot
        int entry = -1;            // index of its /Parent entry (entries never move)
    };
    std::vector<ParentSlot> parentset; // per Kids slot: pages holding parentref
    // When every slot held parentref at the end of the last rebuild, the
    // table's replacement count then; -1 otherwise. If nothing was replaced
    // since, the next rebuild has no page to visit.
    long parentdone = -1;
#endif
    int openimpl(const char *source, int length, const char *password, bool repairfirst);
#if !GF_PSBUILD
    // The remote mode that openremote asked for, applied to every table open makes.
    SOCKET remotesocket = INVALID_SOCKET;
    long long remotelimit = 0;
    int remotetimeout = 0;
#endif
    void clearpages();
    void dropowncrypt();
    bool owncrypt = false; // the crypt was made by setcrypt and is ours to release
};

#ifndef GF_PSBUILD
// Joins the outline roots of `list` into one new /Outlines dictionary.
Gf_Error *chainoutlines(Gf_Xref *xref, Gf_Object *list, int *num, int *gen);
#endif

// Draws a 12-letter resource name from the standard generator; name[12] = 0.
void makeresourcename(char name[13]);

// Milliseconds of a monotonic clock, as the seed of the resource names.
unsigned long gf_tickcount();
