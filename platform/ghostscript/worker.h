// The interpreter's own process, for GsSession: the program tessary-gs (worker/tessary-gs.cpp),
// its messages, and how the session finds and starts it. The session starts it for every
// instance, so that a job that never ends, or allocates without end, can be stopped (the
// process is killed) and limited, and so that the job runs with its own temporary folder.
//
// It is started as a program of its own, spawned and exec'd, never a fork of the program that
// goes on running its code: a fork would take along a lock that another thread of the program
// holds at that moment, and everything in the program's memory, the job's passwords among it.
// The spawned process gets its socket, the feed area, an empty standard input and output, and
// the program's standard error, and nothing else: every other descriptor is closed before the
// exec.
//
// Both ends speak in frames over one socket: a type byte, a 32-bit length and the payload.
// The session sends one request and waits for its result; meanwhile the process sends the
// interpreter's output and error text, and asks for standard input, which the session answers.
// The PostScript itself goes through the feed area, a memory file of two halves of kFeedFrame
// bytes that both map: the session fills a half before a kContinue, which names only the half
// and the length, so that a job the interpreter reads fast is not held up by copies through
// the socket, and the session can fill one half while the interpreter works on the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tessary::gsworker {

enum Type : char {
    // session to process
    kInit = 'I',     // the argument list, each argument ended by a NUL
    kBegin = 'B',    // gsapi_run_string_begin
    kContinue = 'C', // uint32 half, uint32 n: the first n bytes (at most kFeedFrame) of that
                     // half of the feed area to gsapi_run_string_continue, in pieces of at most
                     // 65535 bytes, up to the first that fails or quits; after a failure or a
                     // quit nothing more is passed, and every later kContinue answers the same
    kEnd = 'F',      // gsapi_run_string_end
    kExit = 'X',     // gsapi_exit (when initialised) and gsapi_delete_instance; the process ends
    kInput = 'n',    // the answer to kWantInput: the bytes for standard input
    // process to session
    kResult = 'R',   // two int32: the call's code and the interpreter's exit code
    kOut = 'O',      // text for the output callback
    kErr = 'E',      // text for the error callback
    kWantInput = 'N' // int32: the most bytes standard input may take
};

constexpr size_t kHeader = 5;
constexpr uint32_t kMaxPayload = 1u << 24;
// The library takes at most 65535 bytes a call; one request carries up to 16 such pieces, so
// that a job the interpreter reads fast is not held up by a round trip for every piece.
// Descriptors of the process: 3 the socket, 4 the feed area (which it maps and closes).
constexpr size_t kPiece = 65535;
constexpr size_t kFeedFrame = 16 * kPiece;
constexpr size_t kFeedArea = 2 * kFeedFrame;
constexpr int kSocketFd = 3, kFeedAreaFd = 4;

std::string frame(char type, const void *data, size_t len);

// The program to start: tessary-gs in folder (the running program's own folder, where an
// installation puts the programs side by side) when it is there, otherwise the one this build
// made. "" when neither is a regular, executable file.
std::string program(const std::string &folder);

// The folder of the running program.
std::string own_folder();

// Starts the program for a run whose private temporary folder is temp, with memory bytes of
// address space (0: no limit), in a process group of its own, handing it feed_area (a memory
// file of kFeedArea bytes). The pid and the session's end of the socket (close-on-exec); false
// when it cannot be started (errno says why).
bool start(const std::string &temp, size_t memory, int feed_area, pid_t &pid, int &socket);

} // namespace tessary::gsworker
