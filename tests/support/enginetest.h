// Helpers for tests that link the engine.
#pragma once

#include "object/error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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

// What fn writes on standard error (the descriptor, so C and C++ writers alike).
template <class Fn> std::string stderrof(Fn fn) {
    fflush(stderr);
    FILE *tmp = tmpfile();
    int saved = dup(2);
    dup2(fileno(tmp), 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    rewind(tmp);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    fclose(tmp);
    return out;
}

} // namespace testutil
