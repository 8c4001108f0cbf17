// The test that the captured PostScript is complete: the file holds the DSC comment "%%EOF"
// at the start of a line (the file's first byte, or after a CR or LF). The marker counts only
// there because ps2write's prologue holds the text "(%%EOF)" in its first kilobytes, so a job
// cut short anywhere after it would pass a test for the bytes alone. The file is read as a
// text-mode file is on the original platform: a byte 0x1A ends it.
#pragma once

#include <cstddef>

namespace halvex {

// Finds "%%EOF" at the start of a line in data fed in pieces; the state carries from one piece
// to the next. A byte that breaks a partial match resets the count without being compared
// with the first pattern byte, so "%%%EOF" does not match.
class EofMatcher {
  public:
    void feed(const char *data, size_t len);
    bool found() const { return found_; }

  private:
    int matched_ = 0;
    bool lineStart_ = true;
    bool found_ = false;
};

// 1 when the file (a Windows or native path) holds a "%%EOF" line before any 0x1A byte; -2
// when it does not, is empty, cannot be opened or a read fails.
int TestPostScriptFile(const char *path);

} // namespace halvex
