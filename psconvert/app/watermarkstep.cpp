#include "watermarkstep.h"

#include "outputswap.h"

#include "document/document.h"
#include "textstamp.h"
#include "win/path.h"

WatermarkArguments WatermarkArgumentsOf(const WatermarkSettings &w) {
    WatermarkArguments a;
    a.red = (short)(w.color & 0xFF);
    a.green = (short)((w.color >> 8) & 0xFF);
    a.blue = (short)((w.color >> 16) & 0xFF);
    a.bold = w.style == 1 || w.style == 3;
    a.italic = w.style == 2 || w.style == 3;
    // Levels outside 0 to 5 would write /ca and /CA outside 0..1, which no graphics state may
    // hold: they count as the nearest level.
    int32_t level = w.opacityLevel < 0 ? 0 : w.opacityLevel > 5 ? 5 : w.opacityLevel;
    a.opacity = (5 - level) * 0.2;
    a.placement = w.position + 1;
    return a;
}

int StampWatermark(const std::string &outputPath, const WatermarkSettings &w) {
    std::string native;
    if (tessary::native_path(outputPath.c_str(), native) != 0) return GF_EIO;
    WatermarkArguments a = WatermarkArgumentsOf(w);
    Gf_Document doc;
    int code = doc.open(native.c_str(), -1, "");
    // Pages of one size and rotation share one watermark stream, and all pages one ExtGState
    // and one prefix: the outlines are stored once, not once a page.
    Gf_TextStampShare share;
    if (code == 0) {
        int count = doc.countpages();
        if (count < 0) code = count;
        for (int i = 0; code == 0 && i < count; ++i) {
            Gf_DocPage *page = doc.getpage(i);
            if (!page) {
                code = GF_EFAIL;
                break;
            }
            code = stamptextshared(page, &share, w.text.c_str(), w.faceName.c_str(), a.bold,
                                   a.italic, w.size, w.spacing, w.angle, a.red, a.green, a.blue,
                                   1.0, true, a.opacity, a.placement, w.marginX, w.marginY);
        }
    }
    // A watermark missing on some pages is no result: the output stays unstamped instead.
    if (code == 0) code = SaveOverOutput(outputPath, [&](const char *temp) { return doc.save(temp); });
    doc.close();
    return code;
}
