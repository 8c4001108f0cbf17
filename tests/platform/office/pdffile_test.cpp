#include "pdfbuild.h"

#include "office/pdffile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using tessary::office::pdf::File;

namespace {

// The file with an incremental update after it: a cross-reference section of the entries
// given (number, offset; offset 0 frees the object) and its trailer.
std::string with_update(const testutil::PdfFile &base, const std::vector<std::pair<int, long>> &entries) {
    std::string text = base.text, xref = std::to_string(base.text.size());
    text += "xref\n";
    for (auto &[number, offset] : entries) {
        char line[64];
        snprintf(line, sizeof line, "%d 1\n%010ld 00000 %c \n", number, offset, offset ? 'n' : 'f');
        text += line;
    }
    int size = (int)base.offsets.size() + 1;
    for (auto &e : entries) size = std::max(size, e.first + 1);
    return text + "trailer\n<</Size " + std::to_string(size) + "/Root 1 0 R/Prev " + std::to_string(base.xrefoffset) +
           ">>\nstartxref\n" + xref + "\n%%EOF\n";
}

TEST(PdfFile, NumbersAreTheObjectsInUseOfTheNewestSections) {
    testutil::PdfFile base = testutil::makepdf({"<</Type/Catalog/Pages 3 0 R>>", "(freed later)", "<</Type/Pages/Kids[]/Count 0>>"});
    File file;
    ASSERT_TRUE(file.load(with_update(base, {{2, 0}, {4, base.offsets[1]}})));
    EXPECT_EQ(file.numbers(), (std::vector<int>{1, 3, 4}));
}

TEST(PdfFile, OffsetsThatLeadToOneLongStretchAgainAndAgainEndTheReading) {
    // Hundreds of objects whose offsets all lead into one long string: each read of one goes
    // through the string, until the reads add up to far more than the file.
    testutil::PdfFile base = testutil::makepdf({"<</Type/Catalog>>", "(" + std::string(256 << 10, 'x') + ")"});
    long string_at = base.offsets[1] + (long)std::string("2 0 obj\n").size();
    std::vector<std::pair<int, long>> entries;
    for (int number = 3; number < 303; ++number) entries.push_back({number, string_at});
    File file;
    ASSERT_TRUE(file.load(with_update(base, entries)));
    EXPECT_FALSE(file.exhausted());
    for (int number = 3; number < 303; ++number) EXPECT_EQ(file.object(number), nullptr);
    EXPECT_TRUE(file.exhausted());
    EXPECT_EQ(file.object(1), nullptr); // sound, but no longer read

    // A file as programs write it, read whole, is far from that.
    File pages;
    ASSERT_TRUE(pages.load(testutil::makepages(200)));
    for (int number : pages.numbers()) EXPECT_NE(pages.object(number), nullptr) << number;
    EXPECT_FALSE(pages.exhausted());
}

} // namespace
