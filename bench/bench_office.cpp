// Times the Word automation road on one .docx of 20 pages: CoCreateInstance("Word.Application"),
// Documents.Open and Document.PrintOut into a PostScript file, Quit; beside it, in the same
// run, `soffice --headless --convert-to pdf` alone on the same file with a fresh profile (as
// each server instance has). Prints the median of each over the rounds and their ratio.
//
//   bench_office [ROUNDS]        (default 3; needs LibreOffice and Ghostscript)
//   bench_office --print-pdf PDF PS
//                                the print stand-in's second half alone: LibreOffice's PDF
//                                to PostScript (bench/vexa.py times it as a stage)
//   bench_office --glyph-text PDF
//                                the cost of the fonts' text in that print: one line with the
//                                seconds of marking the PDF's fonts, of adding the maps to the
//                                PostScript, and of the whole print (bench/recall.py sums them)
#include "com/associations.h"
#include "com/client.h"
#include "com/oleauto.h"
#include "office/glyphtext.h"
#include "office/render.h"
#include "process/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using tessary::com::InvokeInOrder;
using tessary::com::MissingArg;
using tessary::com::ShortArg;
using tessary::com::TextArg;

// One print through Word automation; true on success.
bool print_with_word(const std::string &docx, const std::string &ps) {
    CLSID clsid;
    IDispatch *app = nullptr;
    if (FAILED(CLSIDFromProgID(L"Word.Application", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, (void **)&app)))
        return false;
    VARIANT vFalse = ShortArg(0), vTrue = ShortArg(1), vMissing = MissingArg(), docs, doc;
    VariantInit(&docs);
    VariantInit(&doc);
    VARIANT src = TextArg(docx), out = TextArg(ps);
    bool ok = SUCCEEDED(InvokeInOrder(app, 23, DISPATCH_PROPERTYPUT, {vFalse}, nullptr)) &&
              SUCCEEDED(InvokeInOrder(app, 6, DISPATCH_PROPERTYGET, {}, &docs));
    if (ok) {
        std::vector<VARIANT> a = {src, vMissing, vFalse};
        a.resize(11, vMissing);
        a.push_back(vTrue);
        ok = SUCCEEDED(InvokeInOrder(docs.pdispVal, 15, DISPATCH_METHOD, a, &doc));
    }
    if (ok) {
        std::vector<VARIANT> a = {vFalse, vMissing, vMissing, out};
        a.resize(18, vMissing);
        ok = SUCCEEDED(InvokeInOrder(doc.pdispVal, 444, DISPATCH_METHOD, a, nullptr));
    }
    InvokeInOrder(app, 1105, DISPATCH_METHOD, {vFalse, vMissing, vMissing}, nullptr);
    VariantClear(&doc);
    VariantClear(&docs);
    VariantClear(&src);
    VariantClear(&out);
    app->Release();
    return ok;
}

std::string twenty_pages_fodt() {
    std::string body;
    for (int page = 1; page <= 20; ++page) {
        body += "<text:p text:style-name=\"" + std::string(page == 1 ? "P0" : "P1") + "\">Page " +
                std::to_string(page) + "</text:p>";
        for (int line = 0; line < 30; ++line)
            body += "<text:p>Line " + std::to_string(line) +
                    " of a page of text, long enough to fill the width of the page once.</text:p>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:automatic-styles><style:style style:name=\"P0\" style:family=\"paragraph\"/>"
           "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties "
           "fo:break-before=\"page\"/></style:style></office:automatic-styles>"
           "<office:body><office:text>" +
           body + "</office:text></office:body></office:document>\n";
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--print-pdf") {
        std::string templ = std::filesystem::temp_directory_path() / "bench-office-XXXXXX";
        if (!mkdtemp(templ.data())) return 1;
        setenv("TESSARY_MACHINE", (templ + "/machine").c_str(), 1);
        tessary::office::Failure failure;
        bool ok = tessary::office::pdf_to_postscript(argv[2], argv[3], failure);
        if (!ok) fprintf(stderr, "bench_office: %s\n", failure.detail.c_str());
        tessary::run_tool({"rm", "-rf", templ}, 60000);
        return ok ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--glyph-text") {
        std::string templ = std::filesystem::temp_directory_path() / "bench-office-XXXXXX";
        if (!mkdtemp(templ.data())) return 1;
        setenv("TESSARY_MACHINE", (templ + "/machine").c_str(), 1);
        tessary::office::Failure failure;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = tessary::office::pdf_to_postscript(argv[2], templ + "/print.ps", failure);
        double print = seconds_since(t0);
        tessary::office::GlyphText text;
        t0 = std::chrono::steady_clock::now();
        bool marked = text.mark_fonts(argv[2], templ + "/marked.pdf");
        double mark = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        if (ok && marked) text.add_to_postscript(templ + "/print.ps", templ + "/text.ps");
        double add = seconds_since(t0);
        if (ok) printf("mark %.4f add %.4f print %.4f\n", mark, add, print);
        else fprintf(stderr, "bench_office: %s\n", failure.detail.c_str());
        tessary::run_tool({"rm", "-rf", templ}, 60000);
        return ok ? 0 : 1;
    }
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::string templ = std::filesystem::temp_directory_path() / "bench-office-XXXXXX";
    if (!mkdtemp(templ.data())) return 1;
    const std::string dir = templ;
    setenv("TESSARY_MACHINE", (dir + "/machine").c_str(), 1);
    const std::string soffice = tessary::office::find_soffice();
    if (soffice.empty()) {
        fprintf(stderr, "bench_office: LibreOffice (soffice) is not installed\n");
        return 1;
    }
    tessary::office::write_default_associations(dir);
    CoInitialize(nullptr);

    std::ofstream(dir + "/pages.fodt") << twenty_pages_fodt();
    auto made = tessary::run_tool({soffice, "-env:UserInstallation=file://" + dir + "/p0",
                                   "--headless", "--convert-to", "docx", "--outdir", dir,
                                   dir + "/pages.fodt"},
                                  180000);
    const std::string docx = dir + "/pages.docx";
    if (!std::ifstream(docx)) {
        fprintf(stderr, "bench_office: the test document could not be made\n%s", made.output.c_str());
        return 1;
    }

    std::vector<double> word, convert;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        if (!print_with_word(docx, dir + "/out.ps")) {
            fprintf(stderr, "bench_office: the automation print failed\n");
            return 1;
        }
        word.push_back(seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        std::string profile = "file://" + dir + "/profile" + std::to_string(r);
        tessary::run_tool({soffice, "-env:UserInstallation=" + profile, "--headless",
                           "--convert-to", "pdf", "--outdir", dir + "/pdf", docx},
                          180000);
        convert.push_back(seconds_since(t0));
    }
    std::ifstream in(dir + "/out.ps");
    std::string line;
    int pages = 0;
    while (std::getline(in, line))
        if (line.rfind("%%Page: ", 0) == 0) ++pages;
    printf("20-page .docx, %d rounds, medians:\n", rounds);
    printf("  Documents.Open + PrintOut (PostScript, %d pages): %.2f s\n", pages, median(word));
    printf("  soffice --headless --convert-to pdf alone:       %.2f s\n", median(convert));
    printf("  ratio: %.2f\n", median(word) / median(convert));
    CoUninitialize();
    tessary::run_tool({"rm", "-rf", dir}, 60000);
    return 0;
}
