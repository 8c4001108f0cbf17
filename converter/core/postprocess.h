// The two rewrites of the PDF with the engine: the stamp picture "mark.gif" (from the GSLibPath
// folder) in the lower right corner of every page, and the standard security handler. Paths
// are Windows or native paths; each step reads input and writes output.
#pragma once

#include <string>

namespace halvex {

// 0, or the first failing engine call's document code; -1 when the picture cannot be read or
// anything escapes the engine.
int StampPages(const std::string &input, const std::string &output);

// 0, or the first failing engine call's document code; -1 when anything escapes the engine.
int EncryptPdf(const std::string &input, const std::string &output, const std::string &user,
               const std::string &owner, int permissions);

} // namespace halvex
