/*
 * Maps fault names to kinds and picks the fault for a request code. The rules are scanned in the
 * order they were added, and the first one that matches and strikes wins. A counted rule is
 * removed once its count runs out.
 */
#include "FaultInjector.h"

namespace kelvo {

namespace {
constexpr std::array<const char*, kFaultKindCount> kNames = {"noreply", "short", "badcs", "wrongcode",
                                                             "extra",   "delay", "drop",  "reset"};
}

const char* FaultKindName(FaultKind kind) {
    // kNames must stay in the same order as FaultKind.
    return kNames[static_cast<size_t>(kind)];
}

std::optional<FaultKind> FaultKindFromName(const std::string& name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i])
            return static_cast<FaultKind>(i);
    }
    return std::nullopt;
}

std::optional<FaultKind> FaultInjector::Pick(uint8_t code) {
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (it->code >= 0 && it->code != code)
            continue;
        // A sample is drawn only for matching rules whose rate is below 1; a miss moves on to
        // later rules.
        if (it->rate < 1.0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= it->rate)
            continue;
        FaultKind kind = it->kind;
        if (it->count > 0 && --it->count == 0)
            rules_.erase(it);
        return kind;
    }
    return std::nullopt;
}

} // namespace kelvo
