#include "office/failure.h"

#include <cstdio>
#include <exception>

namespace tessary::office {

PrintFailure print_failure_from_code(int code) {
    switch (code) {
    case 0: return PrintFailure::None;
    case 3: return PrintFailure::NotDocument;
    case 4: return PrintFailure::PasswordProtected;
    case 5: return PrintFailure::Unreadable;
    case 6: return PrintFailure::TimedOut;
    case 7: return PrintFailure::NoOffice;
    case 8: return PrintFailure::NoJob;
    default: return PrintFailure::Other;
    }
}

const char *print_failure_text(PrintFailure failure, bool korean) {
    switch (failure) {
    case PrintFailure::NotDocument:
        return korean ? "지원하는 형식의 문서가 아닙니다." : "The file is not a document of a supported format.";
    case PrintFailure::PasswordProtected:
        return korean ? "암호로 보호된 문서입니다." : "The document is password-protected.";
    case PrintFailure::Unreadable:
        return korean ? "LibreOffice가 이 문서를 읽을 수 없습니다." : "LibreOffice cannot read the document.";
    case PrintFailure::TimedOut:
        return korean ? "제한 시간이 지났습니다." : "The time limit passed.";
    case PrintFailure::NoOffice:
        return korean ? "LibreOffice가 설치되어 있지 않습니다." : "LibreOffice is not installed.";
    case PrintFailure::NoJob:
        return korean ? "인쇄 프로그램이 인쇄 작업 없이 끝났습니다."
                      : "The print program ended without delivering a print job.";
    case PrintFailure::None:
    case PrintFailure::Other: break;
    }
    return "";
}

int run_print_road(const char *program, const std::string &document, const std::function<int()> &print) {
    std::string why;
    try {
        return print();
    } catch (const std::exception &e) {
        why = std::string("internal error: ") + e.what();
    } catch (...) {
        why = "internal error";
    }
    fprintf(stderr, "%s: %s: %s\n", program, document.c_str(), why.c_str());
    return (int)PrintFailure::Other;
}

} // namespace tessary::office
