// The print hand-off record that the virtual printer's port monitor reads: under the document
// converter key, "Ask Name" (0 while the program's own print runs), "Tick Count" and
// "PSFileName", the file the monitor writes the job into.
#pragma once

#include <string>

namespace halvex {

inline constexpr char kConverterKey[] = "SOFTWARE\\Corvane\\Tessary Vexa";

// The job file: "temp.ps" in the Windows folder.
std::string MakeJobFilePath();

// "Ask Name" 0, "Tick Count" now, "PSFileName" (stored without its terminating NUL), and
// "Owner Process", this program as "pid:start": the virtual printer's monitor takes only a job
// that this program or a process it started prints (a real monitor ignores the value).
void WriteHandOffRecord(const std::string &jobFile);

// "Ask Name" 1.
void CloseHandOffRecord();

} // namespace halvex
