// Helpers for tests that link the engine.
#pragma once

#include "object/error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testutil {

// The message of an engine error ("" for none); releases the error.
inline std::string errtext(Gf_Error *e) {
    std::string m = e ? e->msg : "";
    droperror(e);
    return m;
}

// Switches the debug log to the given categories and captures standard
// output until text() is called.
struct LogCapture {
    explicit LogCapture(const char *cats) {
        setenv("VODID", cats, 1);
        resetdebuglog();
        testing::internal::CaptureStdout();
    }
    std::string text() {
        std::string s = testing::internal::GetCapturedStdout();
        unsetenv("VODID");
        resetdebuglog();
        return s;
    }
};

} // namespace testutil
