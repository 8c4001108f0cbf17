// The conversion's progress: the bar's position (0..300) and the processed kilobytes.
#pragma once

#include "afx/cstring.h"

#include <cstdint>

// bytes read / input size x 300, truncated; 0 while the size is unknown (0, a pipe), and never
// beyond 300.
int ProgressPosition(int32_t bytesRead, uint32_t inputSize);

// bytes read / 1024 as "%d".
CString ProcessedText(int32_t bytesRead);
