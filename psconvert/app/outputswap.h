// How the watermark and security steps change the output PDF without ever losing it: the engine
// saves the changed document to a temporary file of its own in the Windows temporary folder
// (C:\Windows\Temp, a unique "tmpout-XXXXXX.pdf" per step, so that conversions running at the
// same time never share one), and only a complete, successful save replaces the output, by an
// atomic rename. When anything fails the output stays exactly as it was and the temporary file
// is removed.
#pragma once

#include <functional>
#include <string>

// The folder of the temporary files: the Windows folder followed by "\Temp".
std::string TemporaryFolder();

// Calls save with the native path of a fresh temporary file; when it returns 0, the file
// replaces the output (a Windows path). Returns save's code, or -2 (input/output) when the
// temporary file cannot be made or the output cannot be replaced.
int SaveOverOutput(const std::string &outputPath, const std::function<int(const char *)> &save);
