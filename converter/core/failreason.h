// Why the current conversion failed, in the user's words: the second line of the failure
// box. The steps of a conversion set it where they learn the cause; the first reason set in a
// conversion is kept, since later steps fail only as its consequence.
#pragma once

#include <string>

namespace halvex {

// Forgets the reason; the conversion command calls it when a conversion starts.
void ClearFailureReason();

// Keeps text as the reason unless one is set already (empty text is ignored).
void SetFailureReason(const std::string &text);

// The reason kept, "" when none.
const std::string &FailureReason();

} // namespace halvex
