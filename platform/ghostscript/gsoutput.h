// What Ghostscript left at its output file. pdfwrite reports success even when the disk filled
// under the file it wrote: a PDF it finished ends with "%%EOF", one cut short does not.
#pragma once

#include <string>

namespace tessary {

// true when the file at the native path ends with "%%EOF" (and line ends).
bool gs_output_complete(const std::string &native);

// true when the file system of the native folder has (almost) no room left for an ordinary
// user: less than 64 KiB, or less than needed bytes (what a failed write of that size asked
// for, its partial file removed since).
bool folder_full(const std::string &native_folder, unsigned long long needed = 0);

} // namespace tessary
