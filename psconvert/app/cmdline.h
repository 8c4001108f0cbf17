// Ravlin's command line: the output PDF first, then switches with their values.
//
//   Ravlin OUT.pdf [/source IN.ps] [/quality N] [/security USER OWNER PERMS X]
//          [/watermark TEXT FACE COLOUR SIZE ANGLE MX MY SPACING STYLE OPACITY POSITION]
//          [/showpdf] [/emailpdf] [/hft]
//
// Switches start with "-" or "/" and match whole, ignoring case. An argument that starts with
// "/" and holds another separator is a native absolute path, not a switch, and one that is a
// number after its "-" or "/" ("-45", "-.5") is a value. A value goes, in this order,
// to a "source" still waiting for its path (and then on to the next rule as well), to a
// "quality" still waiting for its value, to "security" while it has fewer than four values, and
// to "watermark" while it has fewer than eleven. What the parser cannot place is kept for a
// message: the first unknown switch or surplus value, and the first watermark number that is
// not a number. "/?", "-h" and "--help" ask for the usage text.
#pragma once

#include "afx/app.h"
#include "watermarksettings.h"

#include <cstdint>
#include <string>

class CMyCommandLineInfo : public CCommandLineInfo {
  public:
    void ParseParam(const char *pszParam, BOOL bFlag, BOOL bLast) override;

    int32_t m_qualityGiven = 0;
    int32_t m_securityGiven = 0;
    int32_t m_email = 0;
    int32_t m_show = 0;
    int32_t m_watermarkGiven = 0;
    int32_t m_hft = 0; // seen, and read by nobody
    int32_t m_sourceGiven = 0;
    WatermarkSettings m_watermark;
    CString m_sourcePath;
    CString m_qualityText;
    CString m_userPassword;
    CString m_ownerPassword;
    CString m_permission;
    CString m_fourthSecurity; // kept and handed on; nothing uses it
    int32_t m_securityCount = 0;

    bool m_help = false;
    std::string m_unknown;       // the first argument nothing took, as typed
    int m_badNumberPosition = 0; // the first watermark value (3 to 11) that is not a number
    std::string m_badNumber;

  private:
    void TakeWatermarkValue(const char *value);
};

// true for a decimal number as the command line takes one: blanks around, an optional sign,
// digits with an optional fraction, or a fraction alone (".5").
bool IsNumberText(const char *text);
