#include "core/reasons.h"

#include "core/failreason.h"

#include <cstdlib>
#include <cstring>
#include <exception>

namespace halvex {

bool KoreanUser() {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = getenv(name);
        if (v && *v) return strncmp(v, "ko", 2) == 0;
    }
    return false;
}

namespace {

struct Text {
    Why why;
    const char *korean, *english; // "%s" marks the detail
};

const Text kTexts[] = {
    {Why::PrintNotStarted, "이 문서를 인쇄할 프로그램을 시작할 수 없습니다: %s",
     "No program could be started to print %s."},
    {Why::ViewerNotStarted, "한/글 뷰어를 시작할 수 없습니다: %s",
     "The HWP viewer could not be started: %s"},
    {Why::ViewerPathQuote, "한/글 뷰어 경로에 큰따옴표(\")가 있어 실행할 수 없습니다.",
     "The HWP viewer's path holds a double quote (\"), so it cannot be run."},
    {Why::NoJobInTime, "인쇄 작업이 제한 시간 안에 오지 않았습니다.",
     "No print job came within the time limit."},
    {Why::NoPostScript, "인쇄된 PostScript가 없습니다.", "No PostScript was printed."},
    {Why::IncompletePostScript, "인쇄된 PostScript가 완전하지 않습니다 (%%%%EOF 줄이 없습니다).",
     "The printed PostScript is incomplete (it has no %%%%EOF line)."},
    {Why::NoRoomForJob, "디스크가 가득 차서 인쇄된 PostScript를 %s 에 쓸 수 없습니다.",
     "The disk is full: the printed PostScript cannot be written in %s."},
    {Why::JobNotKept, "인쇄된 PostScript를 %s 에 쓸 수 없습니다.",
     "The printed PostScript cannot be written in %s."},
    {Why::NameForOffice, "이 이름은 Word나 Excel에 그대로 전달할 수 없습니다: %s",
     "This name cannot be passed to Word or Excel unchanged: %s"},
    {Why::FolderForGhostscript, "이 폴더 이름은 Ghostscript에 그대로 전달할 수 없습니다: %s",
     "This folder's name cannot be passed to Ghostscript unchanged: %s"},
    {Why::WorkFile, "작업 파일을 만들 수 없습니다: %s", "No work file can be made in %s."},
    {Why::Ghostscript, "Ghostscript가 PDF를 만들지 못했습니다.", "Ghostscript made no PDF."},
    {Why::StampImage, "도장 그림을 읽을 수 없습니다: %s", "The stamp picture cannot be read: %s"},
    {Why::Stamp, "PDF에 도장을 찍지 못했습니다 (문서 코드 %s).",
     "The stamp could not be placed (document code %s)."},
    {Why::Encrypt, "PDF를 암호화하지 못했습니다 (문서 코드 %s).",
     "The PDF could not be encrypted (document code %s)."},
    {Why::Replace, "'%s' 파일을 바꿀 수 없습니다.", "'%s' cannot be replaced."},
    {Why::NoRoomForWork, "디스크가 가득 차서 %s 에 작업 파일을 만들 수 없습니다.",
     "The disk is full: no work file can be made in %s."},
    {Why::NameTooLong, "PDF 파일 이름이 너무 깁니다: %s", "The PDF file's name is too long: %s"},
    {Why::MachineRootReadOnly, "머신 루트 폴더 %s 에 쓸 수 없습니다.",
     "The machine root %s cannot be written."},
    {Why::MachineRootFull, "머신 루트 %s 가 있는 디스크가 가득 찼습니다.",
     "The disk of the machine root %s is full."},
    {Why::Unexpected, "예기치 않은 오류가 발생했습니다: %s", "An unexpected error occurred: %s"},
    {Why::FontListKept,
     "한/글 글꼴 목록을 원래대로 되돌리지 못했습니다. 원래 목록은 %s 에 있습니다.",
     "The HWP word processor's font list could not be put back; the original list is %s"},
    {Why::MachineFile, "'%s' 을(를) 쓸 수 없습니다 (보통 파일이 아니거나 열 수 없습니다). 지운 뒤 다시 시도하십시오.",
     "'%s' cannot be used (it is not a regular file, or cannot be opened); remove it and try again."},
    {Why::PrinterNotBack,
     "기본 프린터를 되돌리지 못했습니다 (원래 프린터: %s). Tessary Vexa가 아직 기본 프린터입니다.",
     "The default printer could not be put back (it was %s): Tessary Vexa is still the default printer."},
};

// Replaces the one "%s" with the detail and "%%" with "%".
std::string Fill(const char *format, const std::string &detail) {
    std::string out;
    for (const char *p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += detail;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

std::string ReasonText(Why why, const std::string &detail) {
    bool korean = KoreanUser();
    for (const Text &t : kTexts)
        if (t.why == why) return Fill(korean ? t.korean : t.english, detail);
    return "";
}

void SetFailure(Why why, const std::string &detail) {
    SetFailureReason(ReasonText(why, detail));
}

void SetUnexpectedFailure() {
    try {
        throw;
    } catch (const std::exception &e) {
        SetFailure(Why::Unexpected, e.what());
    } catch (...) {
        SetFailure(Why::Unexpected, KoreanUser() ? "내용을 알 수 없는 오류" : "an error without a description");
    }
}

} // namespace halvex
