// A print program's road ends with a failure, not an abort, whatever escapes it.
#include "office/failure.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using tessary::office::PrintFailure;

TEST(PrintRoadTest, AnEscapingExceptionIsAFailureAndUnwindsTheRoad) {
    struct Case {
        std::function<int()> road;
        int status;
        std::string err;
    } cases[] = {
        {[] { return 4; }, 4, ""},
        {[] () -> int { throw std::out_of_range("basic_string::substr"); }, (int)PrintFailure::Other,
         "officeprint: a.doc: internal error: basic_string::substr\n"},
        {[] () -> int { throw 3; }, (int)PrintFailure::Other, "officeprint: a.doc: internal error\n"},
    };
    for (const auto &c : cases) {
        bool released = false;
        testing::internal::CaptureStderr();
        int status = tessary::office::run_print_road("officeprint", "a.doc", [&] {
            struct Work { // what a road holds: its work folder, its runs
                bool &released;
                ~Work() { released = true; }
            } work{released};
            return c.road();
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_TRUE(released);
    }
}

} // namespace
