// Ravlin's dialogs, menu and strings, in English and in Korean.
#include "resource.h"

#include "afx/resource.h"
#include "afx/winuser.h"

using afx::Ctl;
using afx::Popup;
using afx::Resources;
using afx::Separator;

namespace {

const DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The main dialog's texts, English or Korean.
struct MainTexts {
    const char *close, *stop, *closeAfter, *processed, *fileName, *log;
};

afx::DialogTemplate main_dialog(const char *font, int points, const MainTexts &t) {
    return {IDD_RAVLIN_DIALOG,
            "Ravlin",
            font,
            points,
            250,
            84,
            kDialogStyle | WS_MINIMIZEBOX,
            IDR_MENU,
            {
                {-1, Ctl::Static, t.fileName, 7, 9, 44, 9},
                {IDC_FILENAME, Ctl::Static, "", 53, 9, 190, 9},
                {-1, Ctl::Static, t.processed, 7, 23, 44, 9},
                {IDC_PROCESSED, Ctl::StaticRight, "", 53, 23, 40, 9},
                {-1, Ctl::Static, "KB", 96, 23, 20, 9},
                {IDC_PROGRESS, Ctl::Progress, "", 7, 38, 236, 14},
                {IDC_CLOSE_AFTER, Ctl::AutoCheckBox, t.closeAfter, 7, 62, 110, 10, WS_TABSTOP},
                {IDC_STOP, Ctl::PushButton, t.stop, 137, 60, 50, 14, WS_TABSTOP},
                {IDC_CLOSE, Ctl::DefPushButton, t.close, 193, 60, 50, 14, WS_TABSTOP},
                {-1, Ctl::Static, t.log, 7, 86, 60, 9, 0, true},
                {IDC_LOG, Ctl::Edit, "", 7, 96, 236, 60,
                 ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, true},
            }};
}

struct SettingsTexts {
    const char *ok, *cancel;
    const char *qualityTitle, *qualityLabel;
    const char *paperTitle, *paperDefault, *paperCustom, *width, *height;
    const char *configTitle, *libFolder, *fontFolder, *browse;
    const char *aboutTitle;
};

std::vector<afx::DialogTemplate> settings_dialogs(const char *font, int points,
                                                  const SettingsTexts &t) {
    return {
        {IDD_QUALITY,
         t.qualityTitle,
         font,
         points,
         186,
         58,
         kDialogStyle,
         0,
         {
             {-1, Ctl::Static, t.qualityLabel, 7, 12, 40, 9},
             {IDC_QUALITY, Ctl::ComboBox, "", 50, 10, 129, 80,
              CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP},
             {IDOK, Ctl::DefPushButton, t.ok, 75, 37, 50, 14, WS_TABSTOP},
             {IDCANCEL, Ctl::PushButton, t.cancel, 129, 37, 50, 14, WS_TABSTOP},
         }},
        {IDD_PAPERSIZE,
         t.paperTitle,
         font,
         points,
         186,
         92,
         kDialogStyle,
         0,
         {
             {IDC_PAPER_DEFAULT, Ctl::AutoRadioButton, t.paperDefault, 7, 8, 150, 10,
              WS_GROUP | WS_TABSTOP},
             {IDC_PAPER_CUSTOM, Ctl::AutoRadioButton, t.paperCustom, 7, 22, 150, 10},
             {-1, Ctl::Static, t.width, 20, 40, 30, 9, WS_GROUP},
             {IDC_PAPER_WIDTH, Ctl::Edit, "", 52, 38, 40, 12, ES_AUTOHSCROLL | WS_TABSTOP},
             {-1, Ctl::Static, "mm", 96, 40, 16, 9},
             {-1, Ctl::Static, t.height, 20, 56, 30, 9},
             {IDC_PAPER_HEIGHT, Ctl::Edit, "", 52, 54, 40, 12, ES_AUTOHSCROLL | WS_TABSTOP},
             {-1, Ctl::Static, "mm", 96, 56, 16, 9},
             {IDOK, Ctl::DefPushButton, t.ok, 75, 72, 50, 14, WS_TABSTOP},
             {IDCANCEL, Ctl::PushButton, t.cancel, 129, 72, 50, 14, WS_TABSTOP},
         }},
        {IDD_CONFIG,
         t.configTitle,
         font,
         points,
         236,
         94,
         kDialogStyle,
         0,
         {
             {-1, Ctl::Static, t.libFolder, 7, 7, 150, 9},
             {IDC_LIBFOLDER, Ctl::Edit, "", 7, 18, 170, 12, ES_READONLY | ES_AUTOHSCROLL},
             {IDC_BROWSE_LIB, Ctl::PushButton, t.browse, 181, 17, 48, 14, WS_TABSTOP},
             {-1, Ctl::Static, t.fontFolder, 7, 38, 150, 9},
             {IDC_FONTFOLDER, Ctl::Edit, "", 7, 49, 170, 12, ES_READONLY | ES_AUTOHSCROLL},
             {IDC_BROWSE_FONT, Ctl::PushButton, t.browse, 181, 48, 48, 14, WS_TABSTOP},
             {IDOK, Ctl::DefPushButton, t.ok, 125, 73, 50, 14, WS_TABSTOP},
             {IDCANCEL, Ctl::PushButton, t.cancel, 179, 73, 50, 14, WS_TABSTOP},
         }},
        {IDD_ABOUTBOX,
         t.aboutTitle,
         font,
         points,
         200,
         56,
         kDialogStyle,
         0,
         {
             {-1, Ctl::Picture, "", 11, 14, 20, 20},
             {IDC_VERSION, Ctl::Static, "Ravlin Version 1.0", 40, 12, 150, 9},
             {-1, Ctl::Static, "Tessary Orvale", 40, 25, 150, 9},
             {IDOK, Ctl::DefPushButton, t.ok, 143, 36, 50, 14, WS_GROUP | WS_TABSTOP},
         }},
    };
}

std::vector<afx::DialogTemplate> all_dialogs(const char *font, int points, const MainTexts &m,
                                             const SettingsTexts &s) {
    std::vector<afx::DialogTemplate> d = settings_dialogs(font, points, s);
    d.insert(d.begin(), main_dialog(font, points, m));
    return d;
}

} // namespace

void RavlinResources() {
    static const Resources kEnglish(
    LANG_ENGLISH,
    all_dialogs("MS Sans Serif", 8,
                {"Close", "Stop", "Close after Process", "Processed :", "File Name :",
                 "Log Message :"},
                {"OK", "Cancel", "Quality Setting", "Quality :", "Paper Settings",
                 "Use Default PostScript", "Custom", "Width:", "Height:", "Config", "Lib Folder",
                 "PostScript Font Folder", "Browse...", "About Tessary Orvale"}),
    {{IDR_MENU,
      {Popup("PDF convert", {{"Ravlin Convert", ID_CONVERT}}),
       Popup("&Settings", {{"&Quality Settings", ID_QUALITY_SETTINGS},
                           {"Paper Settings", ID_PAPER_SETTINGS},
                           Separator(),
                           {"&Configuration", ID_CONFIGURATION}}),
       Popup("About", {{"Tessary Orvale", IDM_ABOUTBOX}})}}},
    {
        {IDS_ABOUTBOX, "About Tessary Orvale..."},
        {IDS_NO_PDF, "There is not the PDF file."},
        {IDS_BAD_PDF, "The PDF file is not correct."},
        {IDS_WATERMARK_FAILED, "The watermark could not be added: the PDF file was written without it."},
        {IDS_WATERMARK_DISK_FULL,
         "The disk is full: the watermark could not be added, and the PDF file was written without "
         "it."},
        {IDS_SECURITY_FAILED,
         "The PDF file could not be encrypted, so it was not written; an earlier file of its name "
         "is left as it was."},
        {IDS_INPUT_UNREADABLE, "The PostScript file cannot be read:\n%s"},
        {IDS_GS_FAILED, "Ghostscript could not convert the PostScript (code %d).\n%s"},
        {IDS_OUTPUT_IS_SOURCE,
         "The PDF file would overwrite the PostScript input:\n%s\nName the PDF file first, "
         "before the switches."},
        {IDS_BUSY, "A conversion is running. Wait until it has finished, or stop it first."},
        {IDS_GS_START_FAILED,
         "Ghostscript could not start the conversion (code %d). Check the configuration of its "
         "folders.\n%s"},
        {IDS_STDIN_UNREADABLE, "The PostScript cannot be read from the standard input."},
        {IDS_BAD_PERMISSION,
         "The permission string \"%s\" is too short: it needs at least three characters."},
        {IDS_OUTPUT_NO_NAME, "The name of the PDF file cannot be used:\n%s"},
        {IDS_OUTPUT_IS_FOLDER, "The name of the PDF file is a folder:\n%s"},
        {IDS_OUTPUT_IS_LINK,
         "The name of the PDF file is a symbolic link, which Ravlin neither follows nor "
         "replaces:\n%s\nName the file itself."},
        {IDS_OUTPUT_READ_ONLY, "The PDF file is read-only and cannot be replaced:\n%s"},
        {IDS_FOLDER_MISSING, "The folder of the PDF file does not exist:\n%s"},
        {IDS_FOLDER_NOT_WRITABLE, "The folder of the PDF file cannot be written:\n%s"},
        {IDS_FOLDER_NOT_UTF8,
         "Ghostscript cannot write into the folder of the PDF file, whose name is not UTF-8 "
         "text:\n%s"},
        {IDS_DISK_FULL, "The disk is full: the PDF file cannot be written in\n%s"},
        {IDS_GS_TIMED_OUT, "Ghostscript did not finish within %s; the conversion was stopped."},
        {IDS_GS_LOST, "Ghostscript ended abnormally; the conversion was stopped.\n%s"},
        {IDS_GS_INCOMPLETE, "The PDF file that Ghostscript wrote is incomplete."},
        {IDS_OUTPUT_NOT_REPLACED, "The PDF file could not be put in place:\n%s (%s)"},
        {IDS_NO_VIEWER, "No program was found to open the PDF file:\n%s"},
        {IDS_UNKNOWN_ARGUMENT, "Unknown argument: %s\n\n%s"},
        {IDS_NO_SOURCE,
         "No PostScript was given. Name it with /source IN.ps, or send it to the standard "
         "input: Ravlin OUT.pdf < IN.ps"},
        {IDS_WM_NOT_NUMBER, "Watermark value %d is not a number: %s"},
        {IDS_WM_SIZE, "The watermark size must be more than 0 points (it is %d)."},
        {IDS_WM_TEXT_CODEPAGE, "The watermark text holds characters that the ANSI code page (%u) lacks:\n%s"},
        {IDS_WM_FACE_CODEPAGE, "The watermark face name holds characters that the ANSI code page (%u) lacks:\n%s"},
        {IDS_WM_TEXT_ENCODING, "The watermark text is not valid %s text."},
        {IDS_WM_FACE_ENCODING, "The watermark face name is not valid %s text."},
        {IDS_USAGE,
         "Usage: Ravlin OUT.pdf [/source IN.ps] [/quality N] [/showpdf] [/emailpdf]\n"
         "              [/security USER OWNER PERMS X]\n"
         "              [/watermark TEXT FACE COLOUR SIZE ANGLE MX MY SPACING STYLE OPACITY POSITION]\n"
         "Without /source the PostScript is read from the standard input."},
        {IDS_WRITE_FAILED, "The PDF file could not be written in\n%s"},
        {IDS_MACHINE_NOT_WRITABLE,
         "The machine folder, where Ravlin records its work, cannot be written:\n%s (%s)"},
        {IDS_OUTPUT_TOO_LONG,
         "The name of the PDF file is too long for the file system (a name may have 255 bytes, "
         "a path 4,095):\n%s"},
        // The framework's mail messages.
        {61840, "Unable to load mail system support."},
        {61841, "Mail system DLL is invalid."},
        {61842, "Send Mail failed to send message."},
    });

    static const Resources kKorean(
    LANG_KOREAN,
    all_dialogs("굴림", 9,
                {"종료", "작업 취소", "처리후 자동 종료", "진행 :", "파일명 :", "로그 :"},
                {"확인", "취소", "품질 설정", "품질 :", "용지 설정", "PostScript 기본값 사용",
                 "사용자 지정", "가로", "세로", "환경 설정", "라이브러리 폴더",
                 "PostScript 폰트 폴더", "...", "Tessary 정보"}),
    {{IDR_MENU,
      {Popup("PDF 변환", {{"Ravlin 변환", ID_CONVERT}}),
       Popup("설정 (&S)", {{"품질 (&Q)", ID_QUALITY_SETTINGS},
                           {"용지 설정", ID_PAPER_SETTINGS},
                           Separator(),
                           {"환경 설정 (&C)", ID_CONFIGURATION}}),
       Popup("About", {{"Tessary 정보", IDM_ABOUTBOX}})}}},
    {
        {IDS_ABOUTBOX, "About Tessary..."},
        {IDS_NO_PDF, "PDF 파일이 존재하지 않습니다."},
        {IDS_BAD_PDF, "올바른 PDF 파일이 아닙니다."},
        {IDS_WATERMARK_FAILED, "워터마크를 넣지 못했습니다. PDF 파일은 워터마크 없이 저장했습니다."},
        {IDS_WATERMARK_DISK_FULL,
         "디스크가 가득 차서 워터마크를 넣지 못했습니다. PDF 파일은 워터마크 없이 저장했습니다."},
        {IDS_SECURITY_FAILED,
         "PDF 파일을 암호화하지 못해 저장하지 않았습니다. 같은 이름의 이전 파일은 그대로 "
         "두었습니다."},
        {IDS_INPUT_UNREADABLE, "PostScript 파일을 읽을 수 없습니다:\n%s"},
        {IDS_GS_FAILED, "Ghostscript가 PostScript를 변환하지 못했습니다 (코드 %d).\n%s"},
        {IDS_OUTPUT_IS_SOURCE,
         "PDF 파일이 PostScript 입력 파일을 덮어쓰게 됩니다:\n%s\nPDF 파일 이름을 스위치보다 "
         "먼저 지정하십시오."},
        {IDS_BUSY, "변환 중입니다. 끝날 때까지 기다리거나 먼저 작업을 취소하십시오."},
        {IDS_GS_START_FAILED,
         "Ghostscript가 변환을 시작하지 못했습니다 (코드 %d). Ghostscript 폴더 설정을 "
         "확인하십시오.\n%s"},
        {IDS_STDIN_UNREADABLE, "표준 입력에서 PostScript를 읽을 수 없습니다."},
        {IDS_BAD_PERMISSION, "권한 문자열 \"%s\"이(가) 너무 짧습니다: 세 글자 이상이어야 합니다."},
        {IDS_OUTPUT_NO_NAME, "PDF 파일 이름을 쓸 수 없습니다:\n%s"},
        {IDS_OUTPUT_IS_FOLDER, "PDF 파일 이름이 폴더입니다:\n%s"},
        {IDS_OUTPUT_IS_LINK,
         "PDF 파일 이름이 심볼릭 링크입니다. Ravlin은 링크를 따라가지도 바꾸지도 않습니다:\n%s\n"
         "파일 자체의 이름을 지정하십시오."},
        {IDS_OUTPUT_READ_ONLY, "PDF 파일이 읽기 전용이라 바꿀 수 없습니다:\n%s"},
        {IDS_FOLDER_MISSING, "PDF 파일의 폴더가 없습니다:\n%s"},
        {IDS_FOLDER_NOT_WRITABLE, "PDF 파일의 폴더에 쓸 수 없습니다:\n%s"},
        {IDS_FOLDER_NOT_UTF8,
         "PDF 파일의 폴더 이름이 UTF-8 문자열이 아니어서 Ghostscript가 쓸 수 없습니다:\n%s"},
        {IDS_DISK_FULL, "디스크가 가득 차서 PDF 파일을 쓸 수 없습니다:\n%s"},
        {IDS_GS_TIMED_OUT, "Ghostscript가 %s 안에 끝나지 않아 변환을 중단했습니다."},
        {IDS_GS_LOST, "Ghostscript가 비정상적으로 끝나 변환을 중단했습니다.\n%s"},
        {IDS_GS_INCOMPLETE, "Ghostscript가 쓴 PDF 파일이 완전하지 않습니다."},
        {IDS_OUTPUT_NOT_REPLACED, "PDF 파일을 제자리에 둘 수 없습니다:\n%s (%s)"},
        {IDS_NO_VIEWER, "PDF 파일을 열 프로그램이 없습니다:\n%s"},
        {IDS_UNKNOWN_ARGUMENT, "알 수 없는 인수입니다: %s\n\n%s"},
        {IDS_NO_SOURCE,
         "PostScript가 주어지지 않았습니다. /source IN.ps로 지정하거나 표준 입력으로 "
         "보내십시오: Ravlin OUT.pdf < IN.ps"},
        {IDS_WM_NOT_NUMBER, "워터마크의 %d번째 값이 숫자가 아닙니다: %s"},
        {IDS_WM_SIZE, "워터마크 크기는 0포인트보다 커야 합니다 (지금 %d)."},
        {IDS_WM_TEXT_CODEPAGE, "워터마크 문자열에 ANSI 코드 페이지(%u)에 없는 문자가 있습니다:\n%s"},
        {IDS_WM_FACE_CODEPAGE, "워터마크 글꼴 이름에 ANSI 코드 페이지(%u)에 없는 문자가 있습니다:\n%s"},
        {IDS_WM_TEXT_ENCODING, "워터마크 문자열이 올바른 %s 문자열이 아닙니다."},
        {IDS_WM_FACE_ENCODING, "워터마크 글꼴 이름이 올바른 %s 문자열이 아닙니다."},
        {IDS_USAGE,
         "사용법: Ravlin OUT.pdf [/source IN.ps] [/quality N] [/showpdf] [/emailpdf]\n"
         "              [/security USER OWNER PERMS X]\n"
         "              [/watermark TEXT FACE COLOUR SIZE ANGLE MX MY SPACING STYLE OPACITY POSITION]\n"
         "/source가 없으면 PostScript를 표준 입력에서 읽습니다."},
        {IDS_WRITE_FAILED, "PDF 파일을 쓸 수 없습니다:\n%s"},
        {IDS_MACHINE_NOT_WRITABLE, "Ravlin이 작업을 기록하는 머신 폴더에 쓸 수 없습니다:\n%s (%s)"},
        {IDS_OUTPUT_TOO_LONG,
         "PDF 파일 이름이 파일 시스템에 비해 너무 깁니다 (이름은 255바이트, 경로는 4,095바이트까지):\n%s"},
    });
}
