#include "cmdline.h"

#include "decimal.h"

#include <cstring>
#include <string>
#include <strings.h>

bool IsNumberText(const char *text) {
    if (!text) return false;
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (blank(*text)) ++text;
    if (*text == '-' || *text == '+') ++text;
    int digits = 0;
    while (*text >= '0' && *text <= '9') ++text, ++digits;
    if (*text == '.') {
        ++text;
        while (*text >= '0' && *text <= '9') ++text, ++digits;
    }
    while (blank(*text)) ++text;
    return digits > 0 && *text == 0;
}

void CMyCommandLineInfo::ParseParam(const char *pszParam, BOOL bFlag, BOOL bLast) {
    // A native absolute path ("/home/me/a.pdf") reaches here as a switch without its first
    // "/"; no switch name holds a separator, so such an argument is the path it was.
    std::string text;
    if (bFlag && pszParam && std::strpbrk(pszParam, "/\\")) {
        text = std::string("/") + pszParam;
        pszParam = text.c_str();
        bFlag = FALSE;
    }
    // A negative number ("-45", "-.5") is a value, not a switch: no switch name starts with a
    // digit or a point.
    if (bFlag && pszParam &&
        ((pszParam[0] >= '0' && pszParam[0] <= '9') ||
         (pszParam[0] == '.' && pszParam[1] >= '0' && pszParam[1] <= '9'))) {
        text = std::string("-") + pszParam;
        pszParam = text.c_str();
        bFlag = FALSE;
    }
    bool output = !bFlag && m_strFileName.IsEmpty();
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
        } else if (strcmp(pszParam, "?") == 0 || strcasecmp(pszParam, "h") == 0 ||
                   strcasecmp(pszParam, "-help") == 0 || strcasecmp(pszParam, "help") == 0) {
            m_help = true;
        } else if (m_unknown.empty()) {
            m_unknown = std::string("/") + pszParam;
        }
        return;
    }
    bool taken = output;
    if (m_sourceGiven && m_sourcePath.IsEmpty()) {
        m_sourcePath = pszParam;
        taken = true;
    }
    if (m_qualityGiven && m_qualityText.IsEmpty()) {
        m_qualityText = pszParam;
        return;
    }
    if (m_securityGiven && m_securityCount < 4) {
        CString *values[] = {&m_userPassword, &m_ownerPassword, &m_permission, &m_fourthSecurity};
        *values[m_securityCount++] = pszParam;
        return;
    }
    if (m_watermarkGiven && m_watermark.valueCount < 11) {
        TakeWatermarkValue(pszParam);
        return;
    }
    if (!taken && m_unknown.empty()) m_unknown = pszParam;
}

void CMyCommandLineInfo::TakeWatermarkValue(const char *value) {
    WatermarkSettings &w = m_watermark;
    int32_t n = DecimalValue(value);
    int position = ++w.valueCount;
    if (position >= 3 && !IsNumberText(value) && m_badNumberPosition == 0) {
        m_badNumberPosition = position;
        m_badNumber = value;
    }
    switch (position) {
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
