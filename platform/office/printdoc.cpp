#include "office/printdoc.h"

#include "office/render.h"
#include "spooler/printjob.h"
#include "win/path.h"
#include "win/winerror.h"

#include <cstdio>

namespace tessary::office {

int print_document(const char *program, const std::string &path, const std::string &printer) {
    auto fail = [&](const std::string &why) {
        fprintf(stderr, "%s: %s: %s\n", program, path.c_str(), why.c_str());
        return 1;
    };
    std::string native, why;
    if (native_path(path.c_str(), native) != ERROR_SUCCESS) return fail("not a usable path");
    if (!looks_like_document(native, Kind::Any, why)) return fail(why);
    std::string soffice = find_soffice();
    if (soffice.empty()) return fail("LibreOffice (soffice) is not installed");
    WorkFolder work;
    std::string pdf, ps = work.path() + "/job.ps";
    if (!document_to_pdf(soffice, native, work, pdf, why) || !pdf_to_postscript(pdf, ps, why))
        return fail(why);
    if (spool::submit_file(printer.c_str(), ps, why) != ERROR_SUCCESS) return fail(why);
    return 0;
}

} // namespace tessary::office
