// Office documents made by the tests: a flat-XML OpenDocument file written here, turned into
// the asked format by LibreOffice (a private profile, no display).
#pragma once

#include "testutil.h"

#include <string>

namespace convertertest {

inline const char kTextLine[] = "Tessary converter sample 한글 문서 변환";

enum class DocKind { Text, Sheet, Slides };

// The flat-XML source of a document of the kind holding line (and, for text, more paragraphs),
// on the given number of pages (text: a page break before each further page; slides: one
// slide a page; a sheet has one page).
inline std::string FlatXml(DocKind kind, const std::string &line, int paragraphs = 1,
                           int pages = 1) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.";
    switch (kind) {
    case DocKind::Text: {
        std::string body;
        for (int page = 0; page < pages; ++page)
            for (int i = 0; i < paragraphs; ++i)
                body += std::string(page && !i ? "<text:p text:style-name=\"PB\">" : "<text:p>") +
                        line + (i ? " " + std::to_string(i) : "") +
                        (page ? " (" + std::to_string(page + 1) + ")" : "") + "</text:p>";
        return head +
               "text\"><office:automatic-styles><style:style style:name=\"PB\" "
               "style:family=\"paragraph\"><style:paragraph-properties fo:break-before=\"page\"/>"
               "</style:style></office:automatic-styles><office:body><office:text>" +
               body + "</office:text></office:body></office:document>\n";
    }
    case DocKind::Sheet:
        return head +
               "spreadsheet\"><office:body><office:spreadsheet><table:table table:name=\"S\">"
               "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
               line +
               "</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet>"
               "</office:body></office:document>\n";
    case DocKind::Slides: {
        std::string slides;
        for (int page = 0; page < pages; ++page)
            slides += "<draw:page draw:name=\"p" + std::to_string(page + 1) +
                      "\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"22cm\" "
                      "svg:height=\"3cm\"><draw:text-box><text:p>" +
                      line + "</text:p></draw:text-box></draw:frame></draw:page>";
        return head + "presentation\"><office:body><office:presentation>" + slides +
               "</office:presentation></office:body></office:document>\n";
    }
    }
    return "";
}

inline DocKind KindOf(const std::string &ext) {
    if (ext == "xls" || ext == "xlsx" || ext == "ods") return DocKind::Sheet;
    if (ext == "ppt" || ext == "pptx" || ext == "odp") return DocKind::Slides;
    return DocKind::Text;
}

// Writes dir/name.<ext> (a document of that format) and returns its path; "" on failure.
inline std::string MakeDocument(const std::string &dir, const std::string &name,
                                const std::string &ext, const std::string &line = kTextLine,
                                int paragraphs = 1, int pages = 1) {
    DocKind kind = KindOf(ext);
    const char *flat = kind == DocKind::Text ? ".fodt" : kind == DocKind::Sheet ? ".fods" : ".fodp";
    std::string src = dir + "/" + name + flat;
    testutil::writefile(src, FlatXml(kind, line, paragraphs, pages));
    auto r = testutil::run({"soffice", "-env:UserInstallation=file://" + dir + "/.lo-profile",
                            "--headless", "--convert-to", ext, "--outdir", dir, src});
    std::string out = dir + "/" + name + "." + ext;
    return testutil::fileexists(out) ? out : "";
}

} // namespace convertertest
