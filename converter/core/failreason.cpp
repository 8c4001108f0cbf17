#include "core/failreason.h"

namespace halvex {

namespace {
std::string g_reason;
std::vector<std::string> g_notices, g_notes;
} // namespace

void ClearFailureReason() {
    g_reason.clear();
    g_notices.clear();
    g_notes.clear();
}

void SetFailureReason(const std::string &text) {
    if (g_reason.empty()) g_reason = text;
}

const std::string &FailureReason() { return g_reason; }

void AddNotice(const std::string &text) {
    if (!text.empty()) g_notices.push_back(text);
}

std::vector<std::string> TakeNotices() {
    std::vector<std::string> notices;
    notices.swap(g_notices);
    return notices;
}

void AddOutcomeNote(const std::string &text) {
    if (!text.empty()) g_notes.push_back(text);
}

std::vector<std::string> TakeOutcomeNotes() {
    std::vector<std::string> notes;
    notes.swap(g_notes);
    return notes;
}

} // namespace halvex
