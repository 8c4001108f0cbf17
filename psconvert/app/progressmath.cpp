#include "progressmath.h"

int ProgressPosition(int32_t bytesRead, uint32_t inputSize) {
    if (inputSize == 0) return 0;
    double pos = (double)(uint32_t)bytesRead / (double)inputSize * 300.0;
    return pos < 300.0 ? (int)pos : 300;
}

CString ProcessedText(int32_t bytesRead) {
    CString text;
    text.Format("%d", bytesRead / 1024);
    return text;
}
