#include "document/content.h"

#if !GF_PSBUILD

#include "document/document.h"
#include "file/streamobj.h"
#include "file/xref.h"
#include "object/error.h"
#include "syntax/packobj.h"
#include "syntax/textutil.h"

#include <cmath>
#include <cstdio>

namespace {

void extgstaterule(std::string &text, Gf_ContentState *state, Gf_ExtGState *gs) {
    if (gs != state->extgstate) gf_appendf(text, "/%s gs\n", gs ? gs->name.c_str() : "");
}

int components(const Gf_Color *c) {
    int n = c->cs ? c->cs->n : 0;
    return n < 0 ? 0 : n > GF_MAXCOLORS ? GF_MAXCOLORS : n;
}

// One colour with the non-stroking (fill) or stroking operators.
void writecolor(std::string &text, const Gf_Color *c, bool fill) {
    const char *space = fill ? "cs" : "CS";
    if (c->kind == 4) {
        if (c->csname.empty() && fill)
            gf_appendf(text, "/Pattern cs /%s scn ", c->patname.c_str());
        else
            gf_appendf(text, "/%s %s /%s %s ", c->csname.c_str(), space, c->patname.c_str(),
                    fill ? "scn" : "SCN");
        return;
    }
    if (!c->csname.empty()) {
        gf_appendf(text, "/%s %s ", c->csname.c_str(), space);
        for (int i = 0; i < components(c); i++) gf_appendf(text, "%f ", c->v[i]);
        text += fill ? "sc " : "SC ";
        return;
    }
    if (c->cs == gf_devicegray) {
        gf_appendf(text, fill ? "%f g " : "%f G ", c->v[0]);
    } else if (c->cs == gf_devicergb) {
        for (int i = 0; i < 3; i++) {
            double v = c->v[i];
            if (std::trunc(v + 0.5) == v && std::fabs(v) < 2147483647.0)
                gf_appendf(text, "%d ", static_cast<int>(v));
            else
                gf_appendf(text, "%f ", v);
        }
        text += fill ? " rg " : " RG ";
    } else if (c->cs == gf_devicecmyk) {
        gf_appendf(text, fill ? "%f %f %f %f k " : "%f %f %f %f K ", c->v[0], c->v[1], c->v[2],
                c->v[3]);
    }
    // A colour in no device space and without a name has no operator: nothing is written.
}

void copycolor(Gf_Color &to, const Gf_Color *from) {
    if (from && &to != from) to = *from;
}

void writeelements(std::string &text, const Gf_PathNode *node) {
    const Gf_PathElement *e = node->items;
    int n = e ? node->count : 0;
    for (int i = 0; i < n;) {
        int op = e[i++].op;
        int need = op == GF_MOVETO || op == GF_LINETO ? 2 : op == GF_CURVETO ? 6 : 0;
        if (i + need > n) break; // an operation cut short by the end of the array
        const Gf_PathElement *v = e + i;
        switch (op) {
        case GF_MOVETO:
            gf_appendf(text, "%f %f m \n", v[0].v, v[1].v);
            break;
        case GF_LINETO:
            gf_appendf(text, "%f %f l \n", v[0].v, v[1].v);
            break;
        case GF_CURVETO:
            gf_appendf(text, "%f %f %f %f %f %f c \n", v[0].v, v[1].v, v[2].v, v[3].v, v[4].v,
                    v[5].v);
            break;
        case GF_CLOSEPATH:
            text += "h \n";
            break;
        default:
            break;
        }
        i += need;
    }
}

// One leaf node; groups are walked by writenode.
int writeleaf(std::string &text, Gf_ContentState *state, Gf_Node *node) {
    switch (node->kind) {
    case GF_NODE_XOBJECT:
        return writexobject(text, state, static_cast<Gf_XObjectNode *>(node));
    case GF_NODE_TRANSFORM:
        return writetransform(text, state, static_cast<Gf_TransformNode *>(node));
    case GF_NODE_PATH:
        return writepath(text, state, static_cast<Gf_PathNode *>(node));
    case GF_NODE_TEXT:
        return writetext(text, state, static_cast<Gf_TextNode *>(node));
    case GF_NODE_IMAGE:
        return writeinlineimage(text, state, static_cast<Gf_ImageNode *>(node));
    case GF_NODE_SHADE:
        return writeshade(text, state, static_cast<Gf_ShadeNode *>(node));
    default:
        return 0;
    }
}

} // namespace

void inittextstate(Gf_TextState *ts) {
    ts->charspace = 0;
    ts->wordspace = 0;
    ts->scale = 1.0;
    ts->leading = 0;
    ts->render = 0;
    ts->rise = 0;
    ts->font = nullptr;
    ts->fontname.clear();
    ts->size = -1.0;
}

int lookupcode(const Gf_RangeTable *table, int v) {
    if (!table) return -1;
    while (table->next) table = table->next;
    if (table->count <= 0 || !table->entries) return -1;
    const Gf_Range *r = table->entries;
    for (int i = 0; i + 1 < table->count; i++) {
        long long lo = r[i].value, hi = static_cast<long long>(r[i].value) + r[i].high - r[i].low;
        if (lo <= v && v <= hi) return r[i].low + (v - r[i].value);
    }
    const Gf_Range &last = r[table->count - 1];
    long long code = last.low + (static_cast<long long>(v) - last.value);
    return code >= last.low && code <= last.high ? static_cast<int>(code) : -1;
}

void writestrokestate(std::string &text, Gf_ContentState *state, const Gf_StrokeState *ss) {
    gf_appendf(text, "%f w ", ss->linewidth);
    gf_appendf(text, "%d J ", ss->cap);
    gf_appendf(text, "%d j ", ss->join);
    gf_appendf(text, "%f M ", ss->miterlimit);
    state->linewidth = ss->linewidth;
    state->cap = ss->cap;
    state->join = ss->join;
    state->miterlimit = ss->miterlimit;
}

void writecolors(std::string &text, Gf_ContentState *state, const Gf_Color *stroke,
                 const Gf_Color *fill) {
    if (fill) writecolor(text, fill, true);
    if (stroke) writecolor(text, stroke, false);
    copycolor(state->fill, fill);
    copycolor(state->stroke, stroke);
}

void writetextstate(std::string &text, Gf_ContentState *state, const Gf_TextState *ts) {
    gf_appendf(text, "%f Tc ", ts->charspace);
    gf_appendf(text, "%f Tw ", ts->wordspace);
    gf_appendf(text, "%f Tz ", ts->scale * 100);
    gf_appendf(text, "%f TL ", ts->leading);
    gf_appendf(text, "%d Tr ", ts->render);
    gf_appendf(text, "%f Ts ", ts->rise);
    gf_appendf(text, "/%s %f Tf\n", ts->fontname.c_str(), ts->size);
    state->text = *ts;
}

int writexobject(std::string &text, Gf_ContentState *state, Gf_XObjectNode *node) {
    extgstaterule(text, state, node->extgstate);
    writecolors(text, state, &node->stroke, &node->fill);
    gf_appendf(text, "/%s Do \n", node->name.c_str());
    return 0;
}

int writetransform(std::string &text, Gf_ContentState *, Gf_TransformNode *node) {
    const Gf_Matrix &m = node->m;
    gf_appendf(text, "%f %f %f %f %f %f cm \n", m.a, m.b, m.c, m.d, m.e, m.f);
    return 0;
}

int writepath(std::string &text, Gf_ContentState *state, Gf_PathNode *node) {
    static const char *const paint[] = {"S \n",  "s \n",  "f \n",  "f* \n", "B \n",
                                        "B* \n", "b \n",  "b* \n", "n \n"};
    extgstaterule(text, state, node->extgstate);
    writestrokestate(text, state, &node->stroke);
    writecolors(text, state, &node->strokecolor, &node->fillcolor);
    writeelements(text, node);
    if (node->clip) text += "W \n";
    if (node->paint >= 0 && node->paint <= 8) text += paint[node->paint];
    return 0;
}

int writetext(std::string &text, Gf_ContentState *state, Gf_TextNode *node) {
    extgstaterule(text, state, node->extgstate);
    writestrokestate(text, state, &node->stroke);
    writecolors(text, state, &node->strokecolor, &node->fillcolor);
    writetextstate(text, state, &node->text);
    const Gf_Matrix &m = node->tm;
    gf_appendf(text, "%.6f %.6f %.6f %.6f %.6f %.6f Tm ", m.a, m.b, m.c, m.d, m.e, m.f);
    text += "[";
    const Gf_RangeTable *ranges = node->text.font ? node->text.font->ranges : nullptr;
    int n = node->items ? node->count : 0;
    for (int i = 0; i < n; i++) {
        const Gf_TextElement &e = node->items[i];
        if (e.kind != 0) {
            gf_appendf(text, "%.5f ", e.adjust);
            continue;
        }
        // A glyph that the font's ranges give no code is skipped.
        int code = lookupcode(ranges, e.glyph);
        if (code < 0) continue;
        if (ranges && ranges->width > 1)
            gf_appendf(text, "<%04X>", code & 0xFFFF);
        else
            gf_appendf(text, "<%02X>", code & 0xFF);
    }
    text += "] TJ\n";
    return 0;
}

int writeinlineimage(std::string &text, Gf_ContentState *state, Gf_ImageNode *node) {
    const Gf_ImageRecord *im = node->image;
    if (!im) return 0;
    bool mask = im->n == 1 && im->imagemask == 1;
    if (mask) {
        Gf_Color stroke = state->stroke;
        writecolors(text, state, &stroke, &node->fill);
    }
    text += "BI\n";
    gf_appendf(text, "/W %d\n", im->w);
    gf_appendf(text, "/H %d\n", im->h);
    gf_appendf(text, "/BPC %d\n", im->bpc);
    if (im->singlepair) {
        gf_appendf(text, "/D [%f %f]\n", im->decode[0], im->decode[1]);
    } else {
        text += "/D [ ";
        long long count = 2LL * (static_cast<long long>(im->n) + im->extra);
        const long long cap = sizeof im->decode / sizeof im->decode[0];
        if (count > cap) count = cap;
        for (long long i = 0; i < count; i++) gf_appendf(text, "%f ", im->decode[i]);
        text += "]\n";
    }
    if (!im->csname.empty()) gf_appendf(text, "/CS /%s\n", im->csname.c_str());
    if (mask) text += "/IM true\n";
    text += "ID\n";
    if (im->samples && im->samples->bp && im->samples->ep > im->samples->bp) {
        const unsigned char *p = im->samples->bp;
        size_t len = static_cast<size_t>(im->samples->ep - im->samples->bp);
        if (mask) {
            // A mask's samples are written inverted; the stored samples stay as they are.
            size_t at = text.size();
            text.append(reinterpret_cast<const char *>(p), len);
            for (size_t i = 0; i < len; i++) text[at + i] = static_cast<char>(~p[i]);
        } else {
            text.append(reinterpret_cast<const char *>(p), len);
        }
    }
    text += "\nEI\n";
    return 0;
}

int writeshade(std::string &text, Gf_ContentState *state, Gf_ShadeNode *node) {
    extgstaterule(text, state, node->extgstate);
    gf_appendf(text, "/%s sh\n", node->name.c_str());
    return 0;
}

int writenode(std::string &text, Gf_ContentState *state, Gf_Node *node, Gf_Matrix) {
    // The groups still open, each with the next child to visit: a deep tree is walked
    // without deep recursion.
    struct Open {
        Gf_Node *next;
        int kind;
    };
    std::vector<Open> open;
    Gf_Node *cur = node;
    for (;;) {
        // Links continue with the linked tree's root, passes with their first child.
        while (cur && (cur->kind == GF_NODE_LINK || cur->kind == GF_NODE_PASS)) {
            if (cur->kind == GF_NODE_LINK) {
                Gf_Tree *t = static_cast<Gf_LinkNode *>(cur)->tree;
                cur = t ? t->root : nullptr;
            } else {
                cur = cur->first;
            }
        }
        if (cur && cur->kind == GF_NODE_GROUP) {
            text += "q \n";
            open.push_back({cur->first, GF_NODE_GROUP});
        } else if (cur && cur->kind == GF_NODE_TEXTGROUP) {
            inittextstate(&state->text);
            text += "BT\n";
            open.push_back({cur->first, GF_NODE_TEXTGROUP});
        } else if (cur) {
            int r = writeleaf(text, state, cur);
            if (r) return r;
        }
        // The next child of the innermost open group, closing the groups that are done.
        cur = nullptr;
        while (!cur) {
            if (open.empty()) return 0;
            Open &g = open.back();
            if (g.next) {
                cur = g.next;
                g.next = g.next->next;
            } else {
                text += g.kind == GF_NODE_GROUP ? "Q \n" : "ET\n";
                open.pop_back();
            }
        }
    }
}

Gf_Error *writecontenttree(std::string &text, Gf_ContentState *state, Gf_DocPage *page,
                           Gf_Tree *tree, Gf_Object *old) {
    text += "/DeviceRGB cs\n";
    Gf_Xref *xref = page ? page->xref : nullptr;
    Gf_Stream *stm = nullptr;
    Gf_Buffer *buf = nullptr;
    if (xref && Gf_Object::isindirect(old)) {
        Gf_Object *obj = nullptr;
        Gf_Error *e = fetchindirect(&obj, xref, old);
        if (e) return e;
        Gf_Error *oe = nullptr;
        if (Gf_Object::isarray(obj) && arraylen(obj) == 1)
            oe = openstreamref(&stm, xref, arrayget(obj, 0));
        else if (Gf_Object::isarray(obj))
            oe = openstreamarray(&buf, &stm, xref, obj);
        else
            oe = openstream(&stm, xref, tonum(old), togen(old));
        dropobj(obj);
        // The old content is read by nobody: a stream that cannot be opened does not keep the
        // tree from being written.
        if (oe) droperror(oe);
    } else if (xref && Gf_Object::isarray(old)) {
        Gf_Error *oe = arraylen(old) == 1
                           ? openstream(&stm, xref, tonum(arrayget(old, 0)), togen(arrayget(old, 0)))
                           : openstreamarray(&buf, &stm, xref, old);
        if (oe) droperror(oe);
    }
    if (tree && tree->root) writenode(text, state, tree->root, Gf_Matrix{1, 0, 0, 1, 0, 0});
    if (stm) dropstream(stm);
    if (buf) dropbuffer(buf);
    return nullptr;
}

void Gf_DocPage::rewritecontents() {
    dirty = 0;
    if (!xref || !page) return;
    std::string text;
    auto *loaded = static_cast<Gf_LoadedPage *>(displaylist);
    Gf_ContentState fresh;
    Gf_ContentState *state = loaded && loaded->state ? loaded->state : &fresh;
    Gf_Error *e = writecontenttree(text, state, this, loaded ? loaded->tree : nullptr,
                                   dictget(page, "Contents"));
    if (e) {
        // The old content could not be fetched: the page keeps it rather than losing its
        // drawing to an empty stream.
        droperror(e);
        return;
    }
    const char *dicttext = "<<  /Length %d  /Filter /FlateDecode>>";
    int num = 0, gen = 0;
    e = allocobj(xref, &num, &gen);
    if (e) {
        droperror(e);
        return;
    }
    Gf_Object *dict = addflatestream(xref, dicttext, text.data(), static_cast<int>(text.size()),
                                     &num, &gen);
    if (!dict) return; // nothing stored: /Contents stays as it was
    dropobj(dict);
    Gf_Object *ref = nullptr;
    e = packobj(&ref, "%r", num, gen);
    if (e) {
        droperror(e);
        return;
    }
    droperror(dictputkey(page, "Contents", ref));
    dropobj(ref);
}

#endif
