// The content-stream writer: trees built here, compared with the exact content text, and a
// regenerated page judged by qpdf and pdftoppm.
#include "document/content.h"
#include "document/document.h"
#include "enginetest.h"
#include "file/streamobj.h"
#include "pdfbuild.h"
#include "ppm.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

Gf_Color rgb(double r, double g, double b) {
    Gf_Color c;
    c.cs = gf_devicergb;
    c.v[0] = r, c.v[1] = g, c.v[2] = b;
    return c;
}

std::vector<Gf_PathElement> rectangle(double x, double y, double w, double h) {
    std::vector<Gf_PathElement> e;
    auto op = [&](int o) { Gf_PathElement p; p.op = o; e.push_back(p); };
    auto at = [&](double v) { Gf_PathElement p; p.v = v; e.push_back(p); };
    op(GF_MOVETO), at(x), at(y);
    op(GF_LINETO), at(x + w), at(y);
    op(GF_LINETO), at(x + w), at(y + h);
    op(GF_LINETO), at(x), at(y + h);
    op(GF_CLOSEPATH);
    return e;
}

std::string written(Gf_Node *root) {
    std::string text;
    Gf_ContentState state;
    Gf_Tree tree;
    tree.root = root;
    EXPECT_EQ(writecontenttree(text, &state, nullptr, &tree, nullptr), nullptr);
    return text;
}

// Links nodes into a group's children, in order.
template <class... N> void children(Gf_Node *group, N *...kids) {
    Gf_Node *list[] = {kids...};
    group->first = list[0];
    for (size_t i = 0; i + 1 < sizeof...(kids); i++) list[i]->next = list[i + 1];
}

TEST(ContentWriter, GroupWithTransformAndFilledPath) {
    Gf_ExtGState gs = {1, "GS1"};
    Gf_Node group;
    Gf_TransformNode cm;
    cm.kind = GF_NODE_TRANSFORM;
    cm.m = {2, 0, 0, 2, 10, 20};
    Gf_PathNode path;
    path.kind = GF_NODE_PATH;
    path.extgstate = &gs;
    path.paint = 2;
    auto r = rectangle(0, 0, 5, 5);
    path.items = r.data();
    path.count = (int)r.size();
    path.fillcolor = rgb(0.5, 1, 0);
    path.strokecolor = rgb(0, 0, 0);
    children(&group, &cm, &path);
    EXPECT_EQ(written(&group),
              "/DeviceRGB cs\n"
              "q \n"
              "2.000000 0.000000 0.000000 2.000000 10.000000 20.000000 cm \n"
              "/GS1 gs\n"
              "1.000000 w 0 J 0 j 10.000000 M "
              "0.500000 1 0  rg 0 0 0  RG "
              "0.000000 0.000000 m \n5.000000 0.000000 l \n5.000000 5.000000 l \n"
              "0.000000 5.000000 l \nh \n"
              "f \n"
              "Q \n");
}

TEST(ContentWriter, WhatEachNodeKindWrites) {
    Gf_ShadeNode shade;
    shade.kind = GF_NODE_SHADE;
    shade.name = "Sh1";
    Gf_ShadeNode sibling;
    sibling.kind = GF_NODE_SHADE;
    sibling.name = "NotMe";
    shade.next = &sibling; // a leaf root: its siblings are not visited

    Gf_Node pass;
    pass.kind = GF_NODE_PASS;
    Gf_ShadeNode first, second;
    first.kind = second.kind = GF_NODE_SHADE;
    first.name = "First";
    second.name = "Second";
    children(&pass, &first, &second);

    Gf_Tree linked;
    Gf_ShadeNode target;
    target.kind = GF_NODE_SHADE;
    target.name = "Linked";
    linked.root = &target;
    Gf_LinkNode link;
    link.kind = GF_NODE_LINK;
    link.tree = &linked;

    Gf_Node stop;
    stop.kind = GF_NODE_STOP;
    Gf_Node unknown;
    unknown.kind = 42;

    Gf_XObjectNode xo;
    xo.kind = GF_NODE_XOBJECT;
    xo.name = "Im0";
    xo.fill.cs = gf_devicegray;
    xo.fill.v[0] = 0.25;
    xo.stroke.cs = gf_devicecmyk;
    xo.stroke.v[3] = 1;

    Gf_XObjectNode named; // colours in named spaces and patterns
    named.kind = GF_NODE_XOBJECT;
    named.name = "X";
    named.fill.kind = 4;
    named.fill.patname = "P0";
    named.stroke.kind = 4;
    named.stroke.patname = "P1";
    Gf_XObjectNode sep;
    sep.kind = GF_NODE_XOBJECT;
    sep.name = "Y";
    sep.fill.csname = "CS0";
    sep.fill.cs = gf_devicecmyk;
    sep.fill.v[0] = 0.5;
    sep.stroke.kind = 4;
    sep.stroke.csname = "CS1";
    sep.stroke.patname = "P2";
    Gf_XObjectNode lost; // a colour in no device space and without a name writes nothing
    lost.kind = GF_NODE_XOBJECT;
    lost.name = "Z";
    lost.fill.cs = gf_lab;
    lost.stroke.cs = nullptr;

    struct Case {
        const char *what;
        Gf_Node *root;
        std::string text;
    } cases[] = {
        {"leaf root", &shade, "/Sh1 sh\n"},
        {"pass node", &pass, "/First sh\n"},
        {"link node", &link, "/Linked sh\n"},
        {"stop node", &stop, ""},
        {"unknown kind", &unknown, ""},
        {"no node", nullptr, ""},
        {"device colours", &xo, "/DeviceGray gs\n0.250000 g 0.000000 0.000000 0.000000 1.000000 K /Im0 Do \n"},
        {"patterns", &named, "/Pattern cs /P0 scn / CS /P1 SCN /X Do \n"},
        {"named spaces", &sep,
         "/CS0 cs 0.500000 0.000000 0.000000 0.000000 sc /CS1 CS /P2 SCN /Y Do \n"},
        {"no operator", &lost, "/Z Do \n"},
    };
    Gf_ExtGState gray = {1, "DeviceGray"};
    xo.extgstate = &gray;
    for (const auto &c : cases) EXPECT_EQ(written(c.root), "/DeviceRGB cs\n" + c.text) << c.what;
}

TEST(ContentWriter, TextCodesAndState) {
    Gf_Range wide[] = {{0x100, 0x1FF, 0, 1}, {0x20, 0x7E, 0, 1000}};
    Gf_RangeTable older = {nullptr, 2, 0, nullptr}; // the font's table: its width counts
    Gf_RangeTable two = {nullptr, 2, 2, wide};
    older.next = &two; // the last table of the chain is the one looked up
    Gf_FontRecord font = {&older};
    Gf_Range narrow[] = {{0x41, 0x5A, 0, 1}};
    Gf_RangeTable one = {nullptr, 1, 1, narrow};
    Gf_FontRecord font1 = {&one};

    Gf_Node bt;
    bt.kind = GF_NODE_TEXTGROUP;
    Gf_TextNode t;
    t.kind = GF_NODE_TEXT;
    inittextstate(&t.text);
    t.text.font = &font;
    t.text.fontname = "F1";
    t.text.size = 12;
    Gf_TextElement items[] = {{0, 1, 0}, {1, 0, -250.5}, {0, 1003, 0}, {0, 5000, 0}};
    t.items = items;
    t.count = 4;
    t.fillcolor = rgb(0, 0, 1);
    t.strokecolor = rgb(0, 0, 0);
    children(&bt, &t);
    std::string prefix = "/DeviceRGB cs\nBT\n1.000000 w 0 J 0 j 10.000000 M 0 0 1  rg 0 0 0  RG "
                         "0.000000 Tc 0.000000 Tw 100.000000 Tz 0.000000 TL 0 Tr 0.000000 Ts /F1 "
                         "12.000000 Tf\n1.000000 0.000000 0.000000 1.000000 0.000000 0.000000 Tm ";
    // 5000 has no code: skipped.
    EXPECT_EQ(written(&bt), prefix + "[<0100>-250.50000 <0023>] TJ\nET\n");
    t.text.font = &font1;
    Gf_TextElement one_byte[] = {{0, 3, 0}, {0, 27, 0}};
    t.items = one_byte;
    t.count = 2;
    EXPECT_EQ(written(&bt), prefix + "[<43>] TJ\nET\n");

    struct Lookup {
        int v, code;
    } lookups[] = {{1, 0x100}, {256, 0x1FF}, {257, -1}, {1000, 0x20}, {1094, 0x7E}, {1095, -1}, {0, -1}};
    for (auto l : lookups) EXPECT_EQ(lookupcode(&older, l.v), l.code) << l.v;
    EXPECT_EQ(lookupcode(nullptr, 5), -1);
    Gf_RangeTable empty = {nullptr, 2, 0, nullptr};
    EXPECT_EQ(lookupcode(&empty, 5), -1);
}

TEST(ContentWriter, InlineImageMaskIsWrittenInvertedAndKeptAsStored) {
    Gf_Buffer *buf = nullptr;
    const unsigned char bits[] = {0x0F, 0xF0};
    ASSERT_EQ(newbufferfrom(&buf, bits, 2), nullptr);
    Gf_ImageRecord im;
    im.w = 8, im.h = 2, im.n = 1, im.bpc = 1, im.imagemask = 1, im.singlepair = 1;
    im.decode[0] = 0, im.decode[1] = 1;
    im.samples = buf;
    Gf_ImageNode node;
    node.kind = GF_NODE_IMAGE;
    node.image = &im;
    node.fill = rgb(1, 0, 0);
    std::string text = written(&node);
    EXPECT_EQ(text, std::string("/DeviceRGB cs\n1 0 0  rg BI\n/W 8\n/H 2\n/BPC 1\n/D [0.000000 "
                                "1.000000]\n/IM true\nID\n") +
                        "\xF0\x0F" + "\nEI\n");
    EXPECT_EQ(buf->bp[0], 0x0F);
    EXPECT_EQ(buf->bp[1], 0xF0);

    // An image that is no mask: every decode pair, its space, the samples as they are.
    im.imagemask = 0;
    im.n = 3, im.extra = 0, im.singlepair = 0, im.bpc = 8, im.w = 1, im.h = 1;
    im.csname = "DeviceRGB";
    for (int i = 0; i < 6; i++) im.decode[i] = i % 2;
    EXPECT_EQ(written(&node), std::string("/DeviceRGB cs\nBI\n/W 1\n/H 1\n/BPC 8\n/D [ 0.000000 "
                                          "1.000000 0.000000 1.000000 0.000000 1.000000 ]\n/CS "
                                          "/DeviceRGB\nID\n\x0F\xF0\nEI\n"));
    dropbuffer(buf);
}

TEST(ContentWriter, DeepTreesDoNotOverflowTheStack) {
    const int depth = 300000;
    std::vector<Gf_Node> groups(depth);
    for (int i = 0; i + 1 < depth; i++) groups[i].first = &groups[i + 1];
    Gf_ShadeNode leaf;
    leaf.kind = GF_NODE_SHADE;
    leaf.name = "S";
    groups[depth - 1].first = &leaf;
    std::string text = written(&groups[0]);
    std::string q, Q;
    for (int i = 0; i < depth; i++) q += "q \n", Q += "Q \n";
    EXPECT_EQ(text, "/DeviceRGB cs\n" + q + "/S sh\n" + Q);
}

// A page whose dirty flag is set gets its contents from its tree at save.
TEST(ContentWriter, RegeneratedPageRendersAsTheTreeSays) {
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftoppm");
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.pdf"), testutil::makepages(2));
    Gf_Document doc;
    ASSERT_EQ(doc.open(dir.file("in.pdf").c_str(), -1, ""), 0);
    ASSERT_EQ(doc.loadpages(), 0);

    // A red 200 x 100 rectangle at (100, 300), scaled from a 100 x 50 path.
    Gf_Node group;
    Gf_TransformNode cm;
    cm.kind = GF_NODE_TRANSFORM;
    cm.m = {2, 0, 0, 2, 100, 300};
    Gf_PathNode path;
    path.kind = GF_NODE_PATH;
    path.paint = 2;
    auto r = rectangle(0, 0, 100, 50);
    path.items = r.data();
    path.count = (int)r.size();
    path.fillcolor = rgb(1, 0, 0);
    path.strokecolor = rgb(0, 0, 0);
    children(&group, &cm, &path);
    Gf_Tree tree;
    tree.root = &group;
    Gf_LoadedPage loaded;
    loaded.tree = &tree;
    Gf_DocPage *page = doc.getpage(0);
    page->displaylist = &loaded;
    page->dirty = 1;
    ASSERT_EQ(doc.save(dir.file("out.pdf").c_str()), 0);
    EXPECT_EQ(page->dirty, 0);
    page->displaylist = nullptr;

    auto check = testutil::run({"qpdf", "--check", dir.file("out.pdf")});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // 72 dpi: one pixel a point, y counted from the top of the 792-point page.
    testutil::Image img = testutil::renderpage(dir.file("out.pdf"), 1, 72);
    ASSERT_TRUE(img.ok());
    EXPECT_TRUE(testutil::near(img.at(200, 792 - 350), 0xFF0000));
    EXPECT_TRUE(testutil::near(img.at(110, 792 - 310), 0xFF0000));
    EXPECT_TRUE(testutil::near(img.at(90, 792 - 350), 0xFFFFFF));
    EXPECT_TRUE(testutil::near(img.at(200, 792 - 410), 0xFFFFFF));
    EXPECT_TRUE(testutil::near(img.at(80, 792 - 700 - 10), 0xFFFFFF)); // the old text is gone
    // The second page was not dirty and keeps its own content.
    auto text = testutil::run({"pdftotext", "-f", "2", "-l", "2", dir.file("out.pdf"), "-"});
    EXPECT_NE(text.out.find("Page 2"), std::string::npos);
}

} // namespace
