// Why the current conversion failed, in the user's words: the second line of the failure
// box. The steps of a conversion set it where they learn the cause; the first reason set in a
// conversion is kept, since later steps fail only as its consequence.
//
// Beside it, the notices: messages that a step wants the user to see besides the outcome (the
// office program that is not installed, an HWP font list that could not be put back). The
// core shows no window itself; the dialog shows them, in order, before the final message.
#pragma once

#include <string>
#include <vector>

namespace halvex {

// Forgets the reason, the notices and the notes; the conversion command calls it when a
// conversion starts.
void ClearFailureReason();

// Keeps text as the reason unless one is set already (empty text is ignored).
void SetFailureReason(const std::string &text);

// The reason kept, "" when none.
const std::string &FailureReason();

// Adds a notice (empty text is ignored).
void AddNotice(const std::string &text);

// The notices added since the last call (or the last clear), which are then forgotten.
std::vector<std::string> TakeNotices();

// Adds a note on what the end of a conversion could not put back (the default printer), told
// with the outcome: after the reason in the failure box, or as a notice after a success.
void AddOutcomeNote(const std::string &text);

// The notes added since the last call (or the last clear), which are then forgotten.
std::vector<std::string> TakeOutcomeNotes();

} // namespace halvex
