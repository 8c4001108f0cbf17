// How the watermark and security steps change a PDF without ever losing it: the engine saves
// the changed document to a temporary file beside it (its name followed by ".XXXXXX", unique
// per step, so that conversions running at the same time never share one), and only a
// complete, successful save replaces the file, by an atomic rename on the same file system.
// When anything fails the file stays exactly as it was and the temporary file is removed.
#pragma once

#include <functional>
#include <string>

// The Windows temporary folder: the Windows folder followed by "\Temp".
std::string TemporaryFolder();

// Calls save with the native path of a fresh temporary file beside the file at path (a
// Windows path); when it returns 0, the temporary file replaces that file, keeping its
// permissions. Returns save's code, or -2 (input/output) when the temporary file cannot be
// made or the file cannot be replaced.
int SaveOverOutput(const std::string &path, const std::function<int(const char *)> &save);
