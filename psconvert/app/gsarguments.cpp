#include "gsarguments.h"

#include <cmath>
#include <cstdio>

namespace {

std::string replace_all(std::string text, const std::string &what, const std::string &with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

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
    std::vector<std::string> args = {
        "Tessary",
        "-I" + job.libFolder + ";" + job.fontFolder,
        "-sOutputFile=" + replace_all(job.outputPath, "%", "%%"),
        "-dNOPAUSE",
        "-sGenericResourceDir=" + replace_all(job.fontFolder, "fonts", "Resource\\"),
        "-dAutoRotatePages=/All",
        "-sDEVICE=pdfwrite",
    };
    if (job.quality != 0) {
        const Preset &p = job.quality >= 1 && job.quality <= 4 ? kPresets[job.quality - 1] : kOther;
        args.push_back(p.settings);
        args.push_back("-dEmbedAllFonts=true");
        args.push_back("-dORIENT1=true");
        args.push_back("-r72");
        args.push_back(std::string("-dColorImageResolution=") + p.color);
        args.push_back(std::string("-dMonoImageResolution=") + p.mono);
        args.push_back(std::string("-dGrayImageResolution=") + p.gray);
    }
    if (job.paperChoice != 0) {
        args.push_back(format_int("-dDEVICEWIDTHPOINTS=%d", MillimetresToPoints(job.paperWidth)));
        args.push_back(format_int("-dDEVICEHEIGHTPOINTS=%d", MillimetresToPoints(job.paperHeight)));
    }
    return args;
}
