// The content-stream writer: regenerates a page's content stream from a display tree of
// drawing nodes (paths, text, images, shadings, XObjects, groups).
//
// The tree and every record it points at belong to whoever built it; the writer only reads
// them, except for the writer state (Gf_ContentState), into which it copies the last stroke
// state, colours and text state it wrote. Text fields are names of the page's resources,
// written after a "/". A page record reaches its tree through its loaded page (its first
// field); Gf_DocPage::rewritecontents writes the tree into one new Flate stream and points the
// page's /Contents at it. The PostScript converter's build has no content writer.
#pragma once

#if !GF_PSBUILD

#include "raster/colorspace.h"
#include "stream/buffer.h"

#include <string>
#include <vector>

struct Gf_Error;
struct Gf_Object;
class Gf_DocPage;

struct Gf_Matrix {
    double a, b, c, d, e, f;
};

// A resource record of the page (an ExtGState): the writer compares record pointers and
// writes the name.
struct Gf_ExtGState {
    int refs;
    std::string name;
};

// A colour: kind 4 is a pattern. `cs` gives the component count (and, for the static device
// spaces, the operators); csname is empty for a colour in a device space.
struct Gf_Color {
    int kind = 0;
    Gf_ColorSpace *cs = nullptr;
    double v[GF_MAXCOLORS] = {};
    std::string csname;
    std::string patname;
};

struct Gf_StrokeState {
    double linewidth = 1;
    int cap = 0;
    int join = 0;
    double miterlimit = 10;
    std::vector<double> dash; // kept, never written
};

// Codes low..high map to values value..value + (high - low).
struct Gf_Range {
    int low, high, unused, value;
};
struct Gf_RangeTable {
    Gf_RangeTable *next; // chain link; the last table of the chain is the one looked up
    int width;           // code width in bytes
    int count;
    Gf_Range *entries;
};

struct Gf_FontRecord {
    Gf_RangeTable *ranges;
};

struct Gf_TextState {
    double charspace;
    double wordspace;
    double scale; // 1.0 is 100 %
    double leading;
    signed char render;
    double rise;
    Gf_FontRecord *font;
    std::string fontname;
    double size;
};

// Node kinds.
enum {
    GF_NODE_XOBJECT = 0,
    GF_NODE_GROUP = 1,
    GF_NODE_TRANSFORM = 2,
    GF_NODE_PATH = 3,
    GF_NODE_TEXT = 4,
    GF_NODE_IMAGE = 5,
    GF_NODE_SHADE = 6,
    GF_NODE_STOP = 7,
    GF_NODE_LINK = 8,
    GF_NODE_PASS = 9,
    GF_NODE_TEXTGROUP = 10,
};

struct Gf_Tree;

struct Gf_Node {
    Gf_Node *parent = nullptr; // not read by the writer
    int kind = GF_NODE_GROUP;
    Gf_Node *first = nullptr; // first child
    Gf_Node *next = nullptr;  // next sibling
};

struct Gf_XObjectNode : Gf_Node {
    Gf_ExtGState *extgstate = nullptr;
    std::string name;
    Gf_Color stroke, fill;
};

struct Gf_TransformNode : Gf_Node {
    Gf_Matrix m = {1, 0, 0, 1, 0, 0};
};

// Path elements: an operation slot holds its code (0 move x y, 1 line x y, 2 curve x1 y1 x2
// y2 x3 y3, 3 close), followed by its coordinates, one a slot. Other codes write nothing.
union Gf_PathElement {
    int op;
    double v;
};
enum { GF_MOVETO = 0, GF_LINETO = 1, GF_CURVETO = 2, GF_CLOSEPATH = 3 };

// Paint codes 0..8: S s f f* B B* b b* n.
struct Gf_PathNode : Gf_Node {
    Gf_ExtGState *extgstate = nullptr;
    unsigned char evenodd = 0; // not read
    unsigned char clip = 0;
    int paint = 0;
    int count = 0;
    const Gf_PathElement *items = nullptr;
    Gf_StrokeState stroke;
    Gf_Color strokecolor, fillcolor;
};

struct Gf_TextElement {
    int kind; // 0: a glyph; anything else: an adjustment
    int glyph;
    double adjust;
};

struct Gf_TextNode : Gf_Node {
    Gf_ExtGState *extgstate = nullptr;
    Gf_TextState text;
    Gf_StrokeState stroke;
    Gf_Matrix tm = {1, 0, 0, 1, 0, 0};
    int count = 0;
    const Gf_TextElement *items = nullptr;
    Gf_Color strokecolor, fillcolor;
};

struct Gf_ImageRecord {
    int w = 0, h = 0;
    int extra = 0; // extra components (alpha)
    int n = 0;     // colour components
    int bpc = 8;
    int singlepair = 0;
    double decode[2 * (GF_MAXCOLORS + 1)] = {};
    int imagemask = 0;
    std::string csname;
    Gf_Buffer *samples = nullptr; // written from its start to its capacity end
};

struct Gf_ImageNode : Gf_Node {
    Gf_ImageRecord *image = nullptr;
    Gf_Color fill; // the colour of an image mask
};

struct Gf_ShadeNode : Gf_Node {
    Gf_ExtGState *extgstate = nullptr;
    std::string name;
};

struct Gf_LinkNode : Gf_Node {
    Gf_Tree *tree = nullptr;
};

struct Gf_Tree {
    int refs = 1;
    Gf_Node *root = nullptr;
};

// The writer state: what was last written.
struct Gf_ContentState {
    Gf_ExtGState *extgstate = nullptr; // compared, never changed by the writer
    double linewidth = 0;
    int cap = 0, join = 0;
    double miterlimit = 0;
    Gf_Color stroke, fill;
    Gf_TextState text = {};
};

// What a page loader holds of a page: its display tree, and the writer state a regeneration
// starts from (null: a fresh one).
struct Gf_LoadedPage {
    Gf_Tree *tree = nullptr;
    Gf_ContentState *state = nullptr;
};

// Defaults: no spacing, 100 % scale, no font, size -1.
void inittextstate(Gf_TextState *ts);
// The code of value v in the last table of the chain, or -1 when no entry holds it.
int lookupcode(const Gf_RangeTable *table, int v);

// Writes the tree into `text` after "/DeviceRGB cs\n". The page's old content (oldcontents,
// the unresolved /Contents value) is opened and released unread; an indirect value that cannot
// be fetched is returned as the error.
Gf_Error *writecontenttree(std::string &text, Gf_ContentState *state, Gf_DocPage *page,
                           Gf_Tree *tree, Gf_Object *oldcontents);
// Writes one node (a leaf, or a group with its children); 0, or the first non-zero result.
// The matrix is handed down unchanged. Deep trees are walked without deep recursion.
int writenode(std::string &text, Gf_ContentState *state, Gf_Node *node, Gf_Matrix ctm);

int writexobject(std::string &text, Gf_ContentState *state, Gf_XObjectNode *node);
int writetransform(std::string &text, Gf_ContentState *state, Gf_TransformNode *node);
int writepath(std::string &text, Gf_ContentState *state, Gf_PathNode *node);
int writetext(std::string &text, Gf_ContentState *state, Gf_TextNode *node);
int writeinlineimage(std::string &text, Gf_ContentState *state, Gf_ImageNode *node);
int writeshade(std::string &text, Gf_ContentState *state, Gf_ShadeNode *node);
void writetextstate(std::string &text, Gf_ContentState *state, const Gf_TextState *ts);
void writestrokestate(std::string &text, Gf_ContentState *state, const Gf_StrokeState *ss);
void writecolors(std::string &text, Gf_ContentState *state, const Gf_Color *stroke,
                 const Gf_Color *fill);

#endif
