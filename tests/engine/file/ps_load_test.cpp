// The PostScript converter's build: "startxref" searched in the last 1024 bytes only, a CR
// after a subsection header read as the first byte of the first entry, and the table's store
// with its warning.
#include "enginetest.h"
#include "file/load.h"

#include "pdfbuild.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

using testutil::stderrof;

std::string loaderror(const std::string &pdf, Gf_Xref **keep = nullptr) {
    Gf_Xref *x = nullptr;
    EXPECT_EQ(newxref(&x), nullptr);
    Gf_Error *e = loadxrefbuffer(x, pdf.data(), static_cast<int>(pdf.size()));
    std::string m = e ? e->msg : "";
    if (e) droperror(e);
    if (keep) *keep = x;
    else closexref(x);
    return m;
}

// A 2000-byte file whose "startxref" begins `back` bytes before its end (padding after it
// in a comment).
std::string withstartxref(int back) {
    auto pdf = testutil::makepdf({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"});
    std::string text = pdf.text;
    size_t sx = text.rfind("startxref");
    std::string tail = text.substr(sx); // "startxref\nN\n%%EOF\n"
    std::string head = text.substr(0, sx);
    // Pad before startxref to reach the size, and after %%EOF so it lies `back` from the end.
    int after = back - static_cast<int>(tail.size());
    std::string pad(static_cast<size_t>(after - 1), ' ');
    std::string body = head;
    body.append(static_cast<size_t>(2000 - back - static_cast<int>(body.size()) - 2), ' ');
    body += "\n%";
    return body + tail + "%" + pad.substr(1) + "\n";
}

TEST(PsLoad, StartxrefInTheLast1024BytesOnly) {
    struct {
        int back;
        std::string err;
    } cases[] = {{1000, ""}, {1500, "syntaxerror: could not find startxref"}};
    for (auto &c : cases) {
        std::string pdf = withstartxref(c.back);
        ASSERT_EQ(pdf.size(), 2000u);
        ASSERT_EQ(pdf.rfind("startxref"), 2000u - c.back);
        EXPECT_EQ(loaderror(pdf), c.err) << c.back;
    }
}

TEST(PsLoad, CarriageReturnAfterSubsectionHeaderIsKept) {
    auto pdf = testutil::makepdf({"<</Type/Catalog>>", "7"});
    std::string text = pdf.text;
    size_t header = text.find("0 3\n", pdf.xrefoffset);
    ASSERT_NE(header, std::string::npos);
    text.insert(header + 4, "\r");
    // The table moved nothing before it, but the startxref number still names "xref".
    Gf_Xref *x = nullptr;
    ASSERT_EQ(loaderror(text, &x), "");
    // Entries are read from one byte earlier than they stand: entry k begins at the CR + 20k.
    const size_t first = header + 4;
    for (int k = 1; k < 3; k++) {
        int want = atoi(text.substr(first + 20 * k, 10).c_str());
        EXPECT_EQ(x->table[k].ofs, want) << k;
        EXPECT_NE(x->table[k].ofs, static_cast<int>(pdf.offsets[k - 1])) << k;
    }
    closexref(x);
}

TEST(PsXref, StoreFieldAndItsWarning) {
    Gf_Xref *x = nullptr;
    ASSERT_EQ(newxref(&x), nullptr);
    EXPECT_EQ(x->resstore, nullptr);
    EXPECT_EQ(stderrof([&] { closexref(x); }), "");
    ASSERT_EQ(newxref(&x), nullptr);
    int token = 0;
    x->resstore = reinterpret_cast<Gf_Store *>(&token); // never dereferenced by closexref
    EXPECT_EQ(stderrof([&] { closexref(x); }), "warning: someone forgot to empty the store before freeing xref!\n");
}

} // namespace
