#pragma once
// Faults on demand: each rule names a fault kind, the command it applies to
// (or every command), how many times and how likely.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvo {

enum class FaultKind { NoReply, ShortReply, BadChecksum, WrongCode, ExtraBytes, Delay, Drop, Reset };
constexpr size_t kFaultKindCount = 8;

struct FaultRule {
    FaultKind kind = FaultKind::NoReply;
    int code = -1;      // the request code it applies to; -1 for every command
    uint32_t count = 1; // how many times it may strike; 0 for no limit
    double rate = 1.0;  // chance per matching request
};

const char* FaultKindName(FaultKind kind);
std::optional<FaultKind> FaultKindFromName(const std::string& name);

class FaultInjector {
public:
    explicit FaultInjector(uint64_t seed) : random_(seed ^ 0x5DEECE66Dull) {}

    void Add(const FaultRule& rule) { rules_.push_back(rule); }
    void Clear() { rules_.clear(); }
    size_t RuleCount() const { return rules_.size(); }
    // The fault to apply to a request with this code, if any rule strikes.
    std::optional<FaultKind> Pick(uint8_t code);

private:
    std::vector<FaultRule> rules_;
    std::mt19937_64 random_;
};

} // namespace kelvo
