// CPathDialog: the folder picker over the shell's browse-for-folder window. It adds an edit box
// above the folder tree in which a folder can be typed; OK accepts the typed or selected folder
// only when it is valid, asking first whether a missing folder should be created (see
// ConfirmFolder). Only folders on a drive (a letter, ":" and "\") can be chosen.
#pragma once

#include "afx/dialog.h"
#include "afx/shlobj.h"
#include "folderrules.h"

class CPathDialog;

// Takes over the browse window's OK button and the typed folder's changes.
class CPathDialogSub : public CWnd {
  public:
    CPathDialog *m_picker = nullptr;

  protected:
    afx_msg void OnBrowseOK();
    afx_msg void OnEditChange();
    DECLARE_MESSAGE_MAP()
};

class CPathDialog {
  public:
    CPathDialog(LPCSTR caption, LPCSTR title, LPCSTR initialFolder, CWnd *pParent);
    virtual ~CPathDialog() = default;
    // 1 when a folder was confirmed, else -1.
    virtual INT_PTR DoModal();
    CString GetPathName() const { return CString(m_path); }

    static int CALLBACK_OnBrowseEvent(HWND hwnd, UINT event, LPARAM data, LPARAM self);
    int OnBrowseEvent(HWND hwnd, UINT event, LPARAM data);

    CString m_caption;
    CString m_initialFolder;
    bool m_hasCaption = false;
    bool m_hasInitialFolder = false;
    char m_path[MAX_PATH] = {};
    CString m_title;
    BROWSEINFOA m_browse{};
    HWND m_browseWindow = nullptr;
    CWnd *m_owner = nullptr;
    int m_confirmed = 0;
    CPathDialogSub m_sub;
};

#define IDC_BROWSE_TREE 14145
#define IDC_BROWSE_STATUS 14147
#define IDC_BROWSE_EDIT 14148

// 0 accepted (the folder exists, perhaps just created), -1 the user declined its creation,
// 1 invalid, 2 it could not be created; the invalid and not-created cases show a message.
int ConfirmFolder(const char *path);
