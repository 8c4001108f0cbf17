#include "syntax/textutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(Strsep, SplitsOnEveryDelimiter) {
    char line[] = "0000000017 00000 n ";
    char *p = line;
    std::vector<std::string> parts;
    while (char *t = gf_strsep(&p, " "))
        parts.push_back(t);
    EXPECT_EQ(parts, (std::vector<std::string>{"0000000017", "00000", "n", ""}));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(gf_strsep(&p, " "), nullptr);

    char two[] = "a,b;;c";
    p = two;
    EXPECT_STREQ(gf_strsep(&p, ",;"), "a");
    EXPECT_STREQ(gf_strsep(&p, ",;"), "b");
    EXPECT_STREQ(gf_strsep(&p, ",;"), "");
    EXPECT_STREQ(gf_strsep(&p, ",;"), "c");
    EXPECT_EQ(p, nullptr);
}

TEST(Strtod, Conversions) {
    struct {
        const char *text;
        double value;
        int used;
    } cases[] = {
        {"12", 12, 2},     {"  -3.5x", -3.5, 6}, {"+.25", 0.25, 4},
        {"1.2.3", 1.2, 3}, {"7.", 7, 2},         {"\t\n0.1", 0.1, 5},
        {"1e5", 1, 1},     {"-0", -0.0, 2},      {"1234.5678", 1234.5678, 9},
    };
    for (auto &c : cases) {
        char *end = nullptr;
        errno = 0;
        EXPECT_EQ(gf_strtod(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.used) << c.text;
        EXPECT_EQ(errno, 0) << c.text;
    }
    EXPECT_TRUE(std::signbit(gf_strtod("-0.0", nullptr)));
}

TEST(Strtod, NoDigits) {
    for (const char *t : {"", "-", ".", "+.", " x", "--1"}) {
        char *end = nullptr;
        errno = 0;
        EXPECT_EQ(gf_strtod(t, &end), 0.0) << t;
        EXPECT_EQ(end, t) << t;
        EXPECT_EQ(errno, ERANGE) << t;
    }
}

TEST(Strtod, LongInputs) {
    // Many fraction digits still give the nearest value.
    std::string tiny = "0." + std::string(1500, '0') + "1";
    std::string third = "0." + std::string(1500, '3');
    errno = 0;
    EXPECT_EQ(gf_strtod(tiny.c_str(), nullptr), 0.0);
    EXPECT_DOUBLE_EQ(gf_strtod(third.c_str(), nullptr), 1.0 / 3);
    std::string huge(400, '9');
    errno = 0;
    EXPECT_EQ(gf_strtod(huge.c_str(), nullptr), HUGE_VAL);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(gf_strtod(("-" + huge + ".5").c_str(), nullptr), -HUGE_VAL);
}

TEST(Atoi, ConvertsAndSaturates) {
    struct {
        const char *text;
        int value;
    } cases[] = {
        {"42", 42},
        {"-17", -17},
        {"+8", 8},
        {"+-5", 0},
        {"-", 0},
        {"12abc", 12},
        {"", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MIN},
        {"-2147483648", INT_MIN},
        {"4294967292", -4}, // the unsigned form of a permission word
        {"-99999999999999999999999", 0},
        {"99999999999999999999999", -1},
        {"007", 7},
    };
    for (auto &c : cases)
        EXPECT_EQ(gf_atoi(c.text), c.value) << c.text;
}

} // namespace
