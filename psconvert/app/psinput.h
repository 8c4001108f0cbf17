// The PostScript input of one conversion: the file of "/source" or of the Convert command, or
// the program's standard input. A regular file is opened as the dialog always opened it
// (shared read, through the file layer and its share modes). A stream (standard input, a pipe,
// a FIFO, a device) is read only as far as it has data: a read waits at most as long as it is
// asked to, so a source that never writes, or never ends, holds the one thread no longer than
// a timer tick, and a run without a window can end at its time limit. A FIFO without a writer
// is opened without waiting for one.
#pragma once

#include "win/windef.h"

#include <cstddef>
#include <cstdint>
#include <string>

class PsInput {
  public:
    enum : int { kEnd = 0, kNothingYet = -1, kFailed = -2 };

    PsInput() = default;
    ~PsInput() { Close(); }
    PsInput(const PsInput &) = delete;
    PsInput &operator=(const PsInput &) = delete;

    // Opens the input named by a Windows path. ERROR_SUCCESS, or the Windows error of the open
    // (the error of the file layer for a regular file). A folder is not an input.
    DWORD OpenFile(const std::string &path);
    // Takes the program's standard input (a copy of its descriptor, so that closing the input
    // leaves the stream open); false when it is not open.
    bool OpenStandardInput();

    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE || fd_ >= 0; }
    // The size the system reports: the file's, 0 for a stream.
    uint32_t Size() const { return size_; }

    // Up to n bytes into buf: their count, kEnd at the end of the input, kNothingYet when
    // nothing came within wait_ms milliseconds (0: no wait), kFailed when the read failed.
    int Read(char *buf, size_t n, int wait_ms);

    void Close();

  private:
    bool OpenStream(int fd);

    HANDLE file_ = INVALID_HANDLE_VALUE; // a regular file
    int fd_ = -1;                        // a stream
    uint32_t size_ = 0;
};
