#include "gsarguments.h"

#include "ghostscript/gsargs.h"

#include <cmath>
#include <cstdio>

namespace {

std::string format_int(const char *fmt, int32_t v) {
    char buf[64];
    snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

struct Preset {
    const char *settings;
    const char *color, *mono, *gray;
};

const Preset kPresets[] = {
    {"-dPDFSETTINGS=/ebook", "150", "300", "150"},     // 1 eBook Quality(High)
    {"-dPDFSETTINGS=/ebook", "96", "300", "96"},       // 2 eBook Quality(Medium)
    {"-dPDFSETTINGS=/prepress", "300", "1200", "300"}, // 3 Press Ready
    {"-dPDFSETTINGS=/printer", "300", "1200", "300"},  // 4 Print Quality
};
const Preset kOther = {"-dPDFSETTINGS=/default", "96", "300", "96"};

} // namespace

int32_t MillimetresToPoints(int32_t mm) {
    double points = mm * 72.0 / 25.4 + 0.5;
    if (points >= 2147483647.0) return INT32_MAX;
    if (points <= -2147483648.0) return INT32_MIN;
    return (int32_t)std::trunc(points);
}

std::vector<std::string> GsArgumentList(const GsJob &job) {
    tessary::GsPdfJob gs;
    gs.program = "Tessary";
    gs.lib_folder = job.libFolder;
    gs.font_folder = job.fontFolder;
    gs.output = job.outputPath;
    gs.output_first = true;
    std::vector<std::string> &more = gs.settings;
    if (job.quality != 0) {
        const Preset &p = job.quality >= 1 && job.quality <= 4 ? kPresets[job.quality - 1] : kOther;
        more.push_back(p.settings);
        more.push_back("-dEmbedAllFonts=true");
        more.push_back("-dORIENT1=true");
        more.push_back("-r72");
        more.push_back(std::string("-dColorImageResolution=") + p.color);
        more.push_back(std::string("-dMonoImageResolution=") + p.mono);
        more.push_back(std::string("-dGrayImageResolution=") + p.gray);
    }
    if (job.paperChoice != 0) {
        more.push_back(format_int("-dDEVICEWIDTHPOINTS=%d", MillimetresToPoints(job.paperWidth)));
        more.push_back(format_int("-dDEVICEHEIGHTPOINTS=%d", MillimetresToPoints(job.paperHeight)));
    }
    return tessary::gs_pdfwrite_arguments(gs);
}
