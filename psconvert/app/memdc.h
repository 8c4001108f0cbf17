// CMemDC: an off-screen device context for painting without flicker. Drawing goes to a bitmap
// of the target's clip-box size, in the target's own coordinates; destroying the CMemDC copies
// the picture to the target in one step. For a printer context it draws on the target itself.
#pragma once

#include "afx/gdi.h"

class CMemDC : public CDC {
  public:
    explicit CMemDC(CDC *pDC);
    ~CMemDC() override;
    CMemDC(const CMemDC &) = delete;
    CMemDC &operator=(const CMemDC &) = delete;

    CMemDC *operator->() { return this; }
    operator CMemDC *() { return this; }

  private:
    CBitmap m_bitmap;
    CBitmap *m_oldBitmap = nullptr;
    CDC *m_pDC;
    CRect m_rect;
    BOOL m_bMemDC;
};
