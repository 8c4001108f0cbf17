// Running an outside tool (LibreOffice, Ghostscript) to its end with a time-out. The tool runs
// in a process group of its own, with no input and its two outputs collected together; when
// it runs past the time-out, or once it has ended, the whole group is ended, so no helper
// process it started stays behind.
#pragma once

#include <string>
#include <vector>

namespace tessary {

struct ToolResult {
    bool started = false;   // false: the program could not be run (see output)
    bool timed_out = false; // ended by the time-out
    int exit_code = -1;     // the exit status, 128 + signal, or -1 when not started
    std::string output;     // standard output and error, at most 64 KiB of it
};

// argv[0] is a native path or a name on PATH; directory (native, may be empty) is the
// current directory of the tool.
ToolResult run_tool(const std::vector<std::string> &argv, unsigned timeout_ms,
                    const std::string &directory = "");

} // namespace tessary
