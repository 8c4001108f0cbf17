// The Ghostscript argument list of one conversion, in the program's own terms: Windows paths,
// the output path with every "%" written "%%" (the escape of Ghostscript's output-file syntax),
// built by the pdfwrite builder both programs share (ghostscript/gsargs.h), with Ravlin's order
// and its quality presets. The Ghostscript session turns its paths native when it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GsJob {
    std::string libFolder;  // "GSLibPath" of the converter key
    std::string fontFolder; // "GSFontPath"
    std::string outputPath;
    int32_t quality = 1;     // preset 0..4; any other value is "other"
    int32_t paperChoice = 0; // 0 the PostScript's own size, anything else custom
    int32_t paperWidth = 0;  // millimetres
    int32_t paperHeight = 0;
};

// Millimetres to points, rounded half up and truncated toward zero; saturates at the int range.
int32_t MillimetresToPoints(int32_t mm);

std::vector<std::string> GsArgumentList(const GsJob &job);
