#include "core/failreason.h"

namespace halvex {

namespace {
std::string g_reason;
}

void ClearFailureReason() { g_reason.clear(); }

void SetFailureReason(const std::string &text) {
    if (g_reason.empty()) g_reason = text;
}

const std::string &FailureReason() { return g_reason; }

} // namespace halvex
