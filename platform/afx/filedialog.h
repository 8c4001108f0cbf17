// CFileDialog: the common open and save dialogs. In a window it is a file chooser; headless it
// takes the next "file" answer of the script, or is cancelled.
#pragma once

#include "afx/dialog.h"

#include <string>
#include <vector>

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000

class CFileDialog : public CDialog {
  public:
    // The filter is "Text|patterns|Text|patterns||" with patterns separated by ";". The
    // default extension (without its dot) is added to a chosen name that has none.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                         CWnd *pParentWnd = nullptr);
    // IDOK when a file was chosen, IDCANCEL otherwise.
    INT_PTR DoModal() override;
    // The chosen file as a Windows path (a Linux path /a/b is Z:\a\b).
    CString GetPathName() const;
    CString GetFileName() const;  // name with extension
    CString GetFileTitle() const; // name without extension
    CString GetFileExt() const;
    CString GetFolderPath() const;

    struct Filter {
        std::string text;
        std::vector<std::string> patterns;
    };
    BOOL m_bOpenFileDialog;
    DWORD m_dwFlags;
    CString m_strDefExt;
    CString m_strFileName; // initial name, then the chosen path
    std::vector<Filter> m_filters;
};
