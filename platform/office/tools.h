// What the office stand-in's parts share for running LibreOffice, Ghostscript and qpdf.
#pragma once

#include "process/run.h"

#include <string>
#include <vector>

namespace tessary::office::tools {

// Runs a tool to its end within the time limit (tool_timeout_ms), with its temporary files
// in the folder temp (TMPDIR), which goes with the work; directory as run_tool takes it.
ToolResult run(std::vector<std::string> argv, const std::string &temp, const std::string &directory = "");

// Whether the run started and ended in time with status 0.
inline bool succeeded(const ToolResult &r) { return r.started && !r.timed_out && r.exit_code == 0; }

// Ghostscript's output-file argument for a path ("%" doubled: Ghostscript reads it as a
// page-number format).
std::string gs_output(const std::string &path);

// True when the file starts with "%PDF-".
bool is_pdf(const std::string &path);


} // namespace tessary::office::tools
