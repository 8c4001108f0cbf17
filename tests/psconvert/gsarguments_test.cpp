#include "gsarguments.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

const Args kCommon = {"Tessary",
                      "-IC:\\gs\\lib;C:\\gs\\fonts",
                      "-sOutputFile=C:\\out\\a.pdf",
                      "-dNOPAUSE",
                      "-sGenericResourceDir=C:\\gs\\Resource\\",
                      "-dAutoRotatePages=/All",
                      "-sDEVICE=pdfwrite"};

Args with(Args head, const Args &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Args preset(const char *settings, const char *color, const char *mono, const char *gray) {
    return {settings,
            "-dEmbedAllFonts=true",
            "-dORIENT1=true",
            "-r72",
            std::string("-dColorImageResolution=") + color,
            std::string("-dMonoImageResolution=") + mono,
            std::string("-dGrayImageResolution=") + gray};
}

TEST(GsArguments, PresetsAndPaper) {
    struct Case {
        int quality, paper, w, h;
        Args expected;
    } cases[] = {
        {0, 0, 0, 0, kCommon},
        {0, 1, 210, 297, with(kCommon, {"-dDEVICEWIDTHPOINTS=595", "-dDEVICEHEIGHTPOINTS=842"})},
        {1, 0, 0, 0, with(kCommon, preset("-dPDFSETTINGS=/ebook", "150", "300", "150"))},
        {2, 1, 210, 297,
         with(with(kCommon, preset("-dPDFSETTINGS=/ebook", "96", "300", "96")),
              {"-dDEVICEWIDTHPOINTS=595", "-dDEVICEHEIGHTPOINTS=842"})},
        {3, 0, 0, 0, with(kCommon, preset("-dPDFSETTINGS=/prepress", "300", "1200", "300"))},
        {4, 0, 0, 0, with(kCommon, preset("-dPDFSETTINGS=/printer", "300", "1200", "300"))},
        {7, 0, 0, 0, with(kCommon, preset("-dPDFSETTINGS=/default", "96", "300", "96"))},
        {-1, 0, 0, 0, with(kCommon, preset("-dPDFSETTINGS=/default", "96", "300", "96"))},
        // Any non-zero paper choice is custom; a zero size is passed as it is.
        {0, 2, 0, 0, with(kCommon, {"-dDEVICEWIDTHPOINTS=0", "-dDEVICEHEIGHTPOINTS=0"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " paper " + std::to_string(c.paper));
        GsJob job{"C:\\gs\\lib", "C:\\gs\\fonts", "C:\\out\\a.pdf", c.quality, c.paper, c.w, c.h};
        EXPECT_EQ(GsArgumentList(job), c.expected);
    }
}

TEST(GsArguments, PathTexts) {
    struct Case {
        const char *output, *fonts;
        const char *outputArg, *resourceArg;
    } cases[] = {
        {"C:\\100%\\a.pdf", "C:\\gs\\fonts", "-sOutputFile=C:\\100%%\\a.pdf",
         "-sGenericResourceDir=C:\\gs\\Resource\\"},
        {"a%d.pdf", "C:\\fonts\\fonts", "-sOutputFile=a%%d.pdf",
         "-sGenericResourceDir=C:\\Resource\\\\Resource\\"},
        {"x.pdf", "C:\\gs\\Fonts", "-sOutputFile=x.pdf", "-sGenericResourceDir=C:\\gs\\Fonts"},
        {"x.pdf", "", "-sOutputFile=x.pdf", "-sGenericResourceDir="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        Args a = GsArgumentList({"L", c.fonts, c.output, 0, 0, 0, 0});
        EXPECT_EQ(a[2], c.outputArg);
        EXPECT_EQ(a[4], c.resourceArg);
    }
}

TEST(GsArguments, Points) {
    struct Case {
        int mm, points;
    } cases[] = {{210, 595}, {297, 842}, {0, 0}, {1, 3}, {-10, -27}, {2000000000, INT32_MAX}};
    for (const Case &c : cases) EXPECT_EQ(MillimetresToPoints(c.mm), c.points) << c.mm;
}

} // namespace
