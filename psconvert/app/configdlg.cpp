#include "configdlg.h"

#include "pathdialog.h"

BEGIN_MESSAGE_MAP(CConfigDlg, CDialog)
    ON_BN_CLICKED(IDC_BROWSE_FONT, &CConfigDlg::OnBrowseFontFolder)
    ON_BN_CLICKED(IDC_BROWSE_LIB, &CConfigDlg::OnBrowseLibFolder)
END_MESSAGE_MAP()

void CConfigDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FONTFOLDER, m_fontFolder);
    DDX_Text(pDX, IDC_LIBFOLDER, m_libFolder);
}

void CConfigDlg::OnBrowseFontFolder() {
    CPathDialog picker("Config", "Setup Font Folder.", m_fontFolder, nullptr);
    if (picker.DoModal() == 1) {
        m_fontFolder = picker.GetPathName();
        UpdateData(FALSE);
    }
}

void CConfigDlg::OnBrowseLibFolder() {
    CPathDialog picker("Config", "Setup Lib Folder.", m_libFolder, nullptr);
    if (picker.DoModal() == 1) {
        m_libFolder = picker.GetPathName();
        UpdateData(FALSE);
    }
}
