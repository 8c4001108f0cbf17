#include "qualitydlg.h"

const char *const kQualityNames[5] = {"CAD FILE", "eBook Quality(High)", "eBook Quality(Medium)",
                                      "Press Ready", "Print Quality"};

void CQualityDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_QUALITY, m_list);
}

BOOL CQualityDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (const char *name : kQualityNames) m_list.AddString(name);
    m_list.SetCurSel(m_selection >= 0 && m_selection <= 4 ? m_selection : -1);
    return TRUE;
}

void CQualityDlg::OnOK() {
    int sel = m_list.GetCurSel();
    m_selection = sel == CB_ERR ? -1 : sel;
    CDialog::OnOK();
}
