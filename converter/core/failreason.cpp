#include "core/failreason.h"

namespace halvex {

namespace {

std::string g_reason;
std::vector<std::string> g_notices, g_notes;

void Add(std::vector<std::string> &list, const std::string &text) {
    if (!text.empty()) list.push_back(text);
}

std::vector<std::string> Take(std::vector<std::string> &list) {
    std::vector<std::string> taken;
    taken.swap(list);
    return taken;
}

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

void AddNotice(const std::string &text) { Add(g_notices, text); }

std::vector<std::string> TakeNotices() { return Take(g_notices); }

void AddOutcomeNote(const std::string &text) { Add(g_notes, text); }

std::vector<std::string> TakeOutcomeNotes() { return Take(g_notes); }

} // namespace halvex
