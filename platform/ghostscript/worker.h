// The interpreter's own process, for GsSession: its messages and its main loop. The session
// forks this process for every instance, so that a job that never ends, or allocates without
// end, can be stopped (the process is killed) and limited, and so that the job runs with its
// own temporary folder in its environment.
//
// Both ends speak in frames over one socket: a type byte, a 32-bit length and the payload.
// The session sends one request and waits for its result; meanwhile the process sends the
// interpreter's output and error text, and asks for standard input, which the session answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessary::gsworker {

enum Type : char {
    // session to process
    kInit = 'I',     // the argument list, each argument ended by a NUL
    kBegin = 'B',    // gsapi_run_string_begin
    kContinue = 'C', // gsapi_run_string_continue with the payload (at most 65535 bytes)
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

std::string frame(char type, const void *data, size_t len);

struct Setup {
    int socket = -1; // the process's end
    pid_t parent = 0;
    std::string temp;        // the run's private temporary folder (TMPDIR, TEMP, working folder)
    size_t memory_limit = 0; // bytes of address space, 0 for none
};

// Runs in the forked process: creates the instance, answers its creation with a kResult, then
// serves requests until kExit or until the session's end of the socket closes. Never returns.
[[noreturn]] void run(const Setup &setup);

} // namespace tessary::gsworker
