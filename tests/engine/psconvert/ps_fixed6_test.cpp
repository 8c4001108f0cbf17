// The "%f" formatter writes exactly what snprintf writes.
#include "fixed6.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string printf6(double v) {
    char buf[512];
    snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

std::string ours(double v) {
    std::string s;
    appendfixed6(&s, v);
    return s;
}

TEST(Fixed6, EdgesMatchPrintf) {
    const double cases[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.0000005, 0.0000015, 0.0000025, -0.0000005,
                            1e-7, -1e-7, 4e-7, 6e-7, 1e-300, -1e-300, 5e-324, 0.1, 0.3, 2.675, 1.0000005,
                            123456.7890125, 999999.9999995, 999999.99999951, 1e11, 99999999999.9999995,
                            1e12, -1e12, 1e15, 1e300, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::nan(""), 6.123233995736766e-17,
                            -6.123233995736766e-17, 52.332290, 35.264848};
    for (double v : cases) EXPECT_EQ(ours(v), printf6(v)) << v;
}

TEST(Fixed6, HalfwayCasesRoundToEven) {
    // Values that are exactly half a millionth above a multiple of a millionth, where the
    // exact binary value decides: k / 2^21 has at most 21 binary digits after the point.
    for (int k = -100000; k <= 100000; k++) {
        double v = k / 2097152.0;
        ASSERT_EQ(ours(v), printf6(v)) << v;
    }
}

TEST(Fixed6, RandomValuesMatchPrintf) {
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> coord(-5000, 5000);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int i = 0; i < 200000; i++) {
        double v = coord(gen);
        ASSERT_EQ(ours(v), printf6(v)) << v;
        double w = std::ldexp(coord(gen), exponent(gen));
        ASSERT_EQ(ours(w), printf6(w)) << w;
    }
}

} // namespace
