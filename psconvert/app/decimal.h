// Decimal text to integer as the C run time's atoi reads it: leading blanks skipped, an
// optional sign, then digits up to the first other character; no digits gives 0. Values
// beyond the 32-bit range saturate instead of overflowing.
#pragma once

#include <cstdint>

int32_t DecimalValue(const char *text);
