#include "office/printdoc.h"

#include "office/render.h"
#include "spooler/printjob.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cstdio>

namespace tessary::office {

int print_document(const char *program, const std::string &path, const std::string &printer) {
    auto fail = [&](PrintFailure kind, const std::string &why) {
        fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), why.c_str());
        return (int)kind;
    };
    std::string native, why;
    if (native_path(path.c_str(), native) != ERROR_SUCCESS) return fail(PrintFailure::Other, "not a usable path");
    PrintFailure kind = examine_document(native, Kind::Any, why);
    if (kind != PrintFailure::None) return fail(kind, why);
    std::string soffice = find_soffice();
    if (soffice.empty()) return fail(PrintFailure::NoOffice, "LibreOffice (soffice) is not installed");
    WorkFolder work;
    Failure failure;
    std::string pdf, ps = work.path() + "/job.ps";
    if (!document_to_pdf(soffice, native, work, pdf, failure) || !pdf_to_postscript(pdf, ps, failure))
        return fail(failure.kind, failure.detail);
    if (spool::submit_file(printer.c_str(), ps, why) != ERROR_SUCCESS) return fail(PrintFailure::Other, why);
    return 0;
}

} // namespace tessary::office
