// The operators of a PDF content stream, each with its operands and the bytes it spans, so
// that a stream can be copied with some of its operators replaced.
#pragma once

#include "office/pdfsyntax.h"

#include <string_view>
#include <vector>

namespace tessary::office::pdf {

struct Op {
    std::string name;        // the operator; "BI" for a whole inline image
    std::vector<Value> args; // its operands (for "BI": one dictionary, the image's entries)
    size_t begin = 0, end = 0; // the bytes of the operands and the operator
};

// The operators of the content; false when the content is damaged (a token that cannot be
// read, a string or an inline image cut short, more than limit operators).
bool parse_content(std::string_view data, std::vector<Op> &ops, size_t limit = (size_t)1 << 22);

} // namespace tessary::office::pdf
