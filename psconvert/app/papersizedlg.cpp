#include "papersizedlg.h"

void CPaperSizeDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_PAPER_DEFAULT, m_choice);
    DDX_Text(pDX, IDC_PAPER_WIDTH, m_width);
    DDX_Text(pDX, IDC_PAPER_HEIGHT, m_height);
}
