// The document converter's dialogs, menu, strings and pictures. They exist in Korean only;
// users of another language see the same texts.
#include "resource.h"

#include "afx/afxwin.h"

namespace {

#include "../res/pictures.inc"

using afx::Ctl;

// The maker's web address of the About box.
const char kMakerSite[] = "https://www.corvane.example/";

const afx::Resources korean(
    LANG_KOREAN,
    {
        {IDD_HALVEX_DIALOG,
         "Tessary Lumora",
         "굴림",
         9,
         310,
         245,
         WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         IDR_MAINMENU,
         {
             {IDC_BANNER, Ctl::Picture, "#155", 7, 7, 296, 67}, // bitmap IDB_BANNER
             {-1, Ctl::GroupBox, "", 7, 77, 293, 161},
             {-1, Ctl::Static, "변환할 문서 :", 13, 89, 164, 8},
             {IDC_SOURCE_PATH, Ctl::Edit, "", 12, 102, 248, 14, ES_READONLY | ES_AUTOHSCROLL},
             {IDC_BROWSE_SOURCE, Ctl::PushButton, "...", 263, 101, 32, 15},
             {-1, Ctl::Static, "저장할 PDF 파일명 :", 12, 127, 72, 10},
             {IDC_PDF_PATH, Ctl::Edit, "", 12, 140, 214, 14, ES_READONLY | ES_AUTOHSCROLL},
             {IDC_BROWSE_PDF, Ctl::PushButton, "...", 230, 140, 31, 15},
             {IDC_VIEW_PDF, Ctl::PushButton, "보기", 264, 140, 31, 15},
             {-1, Ctl::GroupBox, "보안 옵션", 12, 162, 223, 70},
             {-1, Ctl::Static, "열기 :", 21, 179, 19, 10},
             {IDC_OPEN_PASSWORD, Ctl::Edit, "", 41, 176, 70, 13, ES_PASSWORD | ES_AUTOHSCROLL},
             {-1, Ctl::Static, "수정하기 :", 123, 179, 33, 10},
             {IDC_MODIFY_PASSWORD, Ctl::Edit, "", 157, 176, 70, 13, ES_PASSWORD | ES_AUTOHSCROLL},
             {IDC_ALLOW_PRINT, Ctl::AutoCheckBox, "프린트허가", 22, 198, 90, 11, WS_DISABLED},
             {IDC_ALLOW_MODIFY, Ctl::AutoCheckBox, "내용 수정 허가", 142, 198, 67, 11, WS_DISABLED},
             {IDC_ALLOW_COPY, Ctl::AutoCheckBox, "텍스트 또는 그래픽 복사 허가", 22, 215, 103, 11,
              WS_DISABLED},
             {IDC_ALLOW_ANNOTATE, Ctl::AutoCheckBox, "주석 수정 허가", 142, 215, 71, 11,
              WS_DISABLED},
             {IDC_START_JOB, Ctl::PushButton, "작업시작", 240, 166, 55, 66},
             {IDOK, Ctl::DefPushButton, "닫기", 238, 17, 48, 22, 0, true},
             {IDC_VIEW_SOURCE, Ctl::PushButton, "보기", 272, 47, 31, 16, WS_DISABLED, true},
         }},
        {IDD_HWPVIEWER,
         "한/글 뷰어 경로",
         "굴림",
         9,
         226,
         60,
         WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         0,
         {
             {IDOK, Ctl::DefPushButton, "확인", 115, 39, 50, 14},
             {IDCANCEL, Ctl::PushButton, "취소", 169, 39, 50, 14},
             {-1, Ctl::Static, "한/글 2002 뷰어 경로:", 7, 12, 70, 9},
             {-1, Ctl::Static, "(한/글 97 사용자)", 7, 24, 64, 8},
             {IDC_VIEWER_PATH, Ctl::Edit, "", 81, 11, 107, 12, ES_AUTOHSCROLL},
             {IDC_BROWSE_VIEWER, Ctl::PushButton, "...", 191, 9, 28, 15},
         }},
        {IDD_ABOUTBOX,
         "Tessary Lumora",
         "굴림",
         9,
         219,
         162,
         WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         0,
         {
             {-1, Ctl::Picture, "#156", 11, 14, 20, 20}, // icon IDR_MAINFRAME
             {-1, Ctl::Static, "Tessary Lumora 1.0", 40, 16, 119, 8},
             {IDOK, Ctl::DefPushButton, "확인", 137, 141, 50, 14},
             {-1, Ctl::Static, "PDF 문서를 빠르고 쉽게 만들어 줍니다.", 12, 62, 195, 20},
             {-1, Ctl::Static, "누구나 무료로 사용할 수 있습니다.", 12, 90, 195, 20},
             {-1, Ctl::Static, "만든 문서의 모든 페이지 오른쪽 아래에 작은 그림이 들어갑니다.", 12,
              118, 195, 21},
             {IDC_LINK, Ctl::PushButton, kMakerSite, 38, 42, 114, 15},
         }},
    },
    {{IDR_MAINMENU,
      {afx::Popup("파일", {{"작업시작", (UINT)ID_MENU_START_JOB}, {"닫기", (UINT)ID_MENU_CLOSE}}),
       afx::Popup("설정", {{"한/글 뷰어 경로", (UINT)ID_HWP_VIEWER_PATH}}),
       afx::Popup("제품정보", {{"Tessary Lumora은?", (UINT)IDM_ABOUTBOX}})}}},
    {{IDS_ABOUTBOX, "Halvex 정보(&A)..."}},
    {{IDB_BANNER, kBannerPng, sizeof kBannerPng}, {IDR_MAINFRAME, kIconPng, sizeof kIconPng}});

} // namespace

const char *MakerSite() {
    return kMakerSite;
}
