// Gf_PageTree: the pages of a document as a flat list, in the depth-first,
// left-to-right order of the /Kids arrays under the catalog's /Pages node.
//
// Loading copies the inheritable attributes (Resources, MediaBox, CropBox,
// Rotate) into every page dictionary that lacks them. The page dictionaries
// are the table's cached objects and are changed in place, so a file saved
// afterwards carries the inherited keys on every page; dropping the tree does
// not undo that.
//
// The pages are those the walk finds: /Count only sizes the first slots, so a
// wrong count neither drops pages nor leaves empty ones, and a kid that cannot
// be read is skipped without dropping its siblings.
//
// Invariants: refs and dicts each have `count` slots, count == walked; slot i
// is page i (a ref slot is null when page i was reached without an indirect
// reference). The tree owns one reference to every non-null slot;
// getpagedict hands out borrowed pointers.
//
// Errors: the static out-of-memory error, the error of putting an inherited
// key, GF_SYNTAXERROR ": page tree node reached twice" for a /Kids array that
// leads back to a node already walked (an ancestor or a shared subtree), and
// GF_SYNTAXERROR ": page tree nested too deep" beyond GF_PAGETREE_MAXDEPTH
// levels. A missing catalog or /Pages node gives a tree of no pages.
#pragma once

#include "file/xref.h"

// The deepest nesting of Pages nodes the walk follows.
constexpr int GF_PAGETREE_MAXDEPTH = 256;

struct Gf_PageTree {
    int count;          // pages found by the walk
    int walked;         // pages collected so far (equal to count once loaded)
    int skipped;        // kids that could not be read as a page or a Pages node
    Gf_Indirect **refs; // count slots: the reference each page was reached by
    Gf_Dict **dicts;    // count slots: each page's dictionary
};

// A normalised rectangle: x0 <= x1 and y0 <= y1.
struct Gf_Rect {
    double x0, y0, x1, y1;
};

// Loads the tree named by the table's trailer. On failure everything built
// is released and *treep is not written.
Gf_Error *loadpagetree(Gf_PageTree **treep, Gf_Xref *xref);

// Page i's dictionary (borrowed), or null when i is out of range or the slot
// is empty.
Gf_Dict *getpagedict(Gf_PageTree *tree, int i);

// Releases every slot and the tree; null is allowed.
void droppagetree(Gf_PageTree *tree);

// Sets *r from the first four numbers of an array (a missing or non-numeric
// element counts 0), ordered so that x0 <= x1 and y0 <= y1. Returns r.
Gf_Rect *torect(Gf_Rect *r, Gf_Object *array);
