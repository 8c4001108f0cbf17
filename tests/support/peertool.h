// The image decoders are judged against outside programs that the test
// command installs; a missing one is a failure, not a reason to skip.
#pragma once

#include "testutil.h"

#include <gtest/gtest.h>

#define NEED_TOOL(name)                                                                            \
    ASSERT_TRUE(testutil::havetool(name))                                                          \
        << "needs " << (name) << " on PATH (scripts/test.sh installs it)"
