#include "pdfbuild.h"

#include <zlib.h>

namespace testutil {

std::string pdfstream(const std::string &dict, const std::string &data) {
    return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
           "\nendstream";
}

std::string deflate(const std::string &data) {
    uLongf n = compressBound(data.size());
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &n,
              reinterpret_cast<const Bytef *>(data.data()), data.size(), 6);
    out.resize(n);
    return out;
}

PdfFile makepdf(const std::vector<std::string> &bodies, const std::string &trailer,
                const std::string &header) {
    PdfFile f;
    f.text = header;
    for (size_t i = 0; i < bodies.size(); i++) {
        f.offsets.push_back((long)f.text.size());
        f.text += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    f.xrefoffset = (long)f.text.size();
    f.text += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (long ofs : f.offsets) {
        snprintf(line, sizeof line, "%010ld 00000 n \n", ofs);
        f.text += line;
    }
    f.text += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + trailer + ">>\nstartxref\n" +
              std::to_string(f.xrefoffset) + "\n%%EOF\n";
    return f;
}

std::string makepages(int n, const std::string &mediabox) {
    std::vector<std::string> bodies;
    std::string kids;
    for (int i = 0; i < n; i++) kids += std::to_string(4 + 2 * i) + " 0 R ";
    bodies.push_back("<</Type/Catalog/Pages 2 0 R>>");
    bodies.push_back("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(n) +
                     "/MediaBox" + mediabox + ">>");
    bodies.push_back("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    for (int i = 0; i < n; i++) {
        bodies.push_back("<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 3 0 R>>>>/Contents " +
                         std::to_string(5 + 2 * i) + " 0 R>>");
        bodies.push_back(pdfstream("", "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) +
                                           ") Tj ET"));
    }
    return makepdf(bodies).text;
}

} // namespace testutil
