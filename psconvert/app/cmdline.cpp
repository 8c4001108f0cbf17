#include "cmdline.h"

#include "decimal.h"

#include <cstring>
#include <string>
#include <strings.h>

void CMyCommandLineInfo::ParseParam(const char *pszParam, BOOL bFlag, BOOL bLast) {
    // A native absolute path ("/home/me/a.pdf") reaches here as a switch without its first
    // "/"; no switch name holds a separator, so such an argument is the path it was.
    std::string path;
    if (bFlag && pszParam && std::strpbrk(pszParam, "/\\")) {
        path = std::string("/") + pszParam;
        pszParam = path.c_str();
        bFlag = FALSE;
    }
    // The base takes the first plain argument as the output path, before anything below.
    CCommandLineInfo::ParseParam(pszParam, bFlag, bLast);
    if (!pszParam) return;
    if (bFlag) {
        if (strcasecmp(pszParam, "showpdf") == 0) {
            m_show = 1;
        } else if (strcasecmp(pszParam, "emailpdf") == 0) {
            m_email = 1;
        } else if (strcasecmp(pszParam, "quality") == 0) {
            m_qualityGiven = 1;
        } else if (strcasecmp(pszParam, "security") == 0) {
            m_securityGiven = 1;
            m_securityCount = 0;
        } else if (strcasecmp(pszParam, "watermark") == 0) {
            m_watermarkGiven = 1;
            m_watermark.valueCount = 0;
        } else if (strcasecmp(pszParam, "hft") == 0) {
            m_hft = 1;
        } else if (strcasecmp(pszParam, "source") == 0) {
            m_sourceGiven = 1;
        }
        return;
    }
    if (m_sourceGiven && m_sourcePath.IsEmpty()) m_sourcePath = pszParam;
    if (m_qualityGiven && m_qualityText.IsEmpty()) {
        m_qualityText = pszParam;
        return;
    }
    if (m_securityGiven && m_securityCount < 4) {
        CString *values[] = {&m_userPassword, &m_ownerPassword, &m_permission, &m_fourthSecurity};
        *values[m_securityCount++] = pszParam;
        return;
    }
    if (m_watermarkGiven && m_watermark.valueCount < 11) TakeWatermarkValue(pszParam);
}

void CMyCommandLineInfo::TakeWatermarkValue(const char *value) {
    WatermarkSettings &w = m_watermark;
    int32_t n = DecimalValue(value);
    switch (++w.valueCount) {
    case 1: w.text = value; break;
    case 2: w.faceName = value; break;
    case 3: w.color = n; break;
    case 4: w.size = n; break;
    case 5: w.angle = n; break;
    case 6: w.marginX = n; break;
    case 7: w.marginY = n; break;
    case 8: w.spacing = (float)n; break;
    case 9: w.style = n; break;
    case 10: w.opacityLevel = n; break;
    case 11: w.position = n; break;
    }
}
