// Builds small PDF files for tests: objects numbered from 1 in the order
// given, a classic cross-reference table with correct offsets, and a trailer.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// "<<dict/Length n>>stream\n" data "\nendstream"; dict is the text between
// the angle brackets, without /Length.
std::string pdfstream(const std::string &dict, const std::string &data);

// Zlib-compressed data, for /FlateDecode streams.
std::string deflate(const std::string &data);

struct PdfFile {
    std::string text;               // the whole file
    std::vector<long> offsets;      // offsets[i] is where object i + 1 begins
    long xrefoffset = 0;            // where "xref" begins
};

// Object i + 1 gets body bodies[i]. trailer is the text inside the trailer
// dictionary besides /Size (for example "/Root 1 0 R").
PdfFile makepdf(const std::vector<std::string> &bodies, const std::string &trailer = "/Root 1 0 R",
                const std::string &header = "%PDF-1.4\n");

// A document of n pages, each with a content stream that draws its number;
// object 1 is the catalog, 2 the page tree.
std::string makepages(int n, const std::string &mediabox = "[0 0 612 792]");

} // namespace testutil
