#pragma once
// The dsPIC33 configuration words that a firmware file gives, in file order.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvo {

struct ConfigEntry {
    uint8_t key = 0;   // low 8 bits of the word's program address (0xF80000 + key)
    uint8_t value = 0; // low byte of the word
};

class ConfigList {
public:
    static constexpr size_t kMaxEntries = 32;

    // The word at 0xF80000 itself (key 0) is never kept, and entries past
    // the 32nd are dropped.
    void Add(uint8_t key, uint8_t value) {
        if (key == 0 || count_ == kMaxEntries)
            return;
        entries_[count_++] = {key, value};
    }
    void Clear() { count_ = 0; }
    size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    const ConfigEntry& operator[](size_t i) const { return entries_[i]; }
    const ConfigEntry* begin() const { return entries_.data(); }
    const ConfigEntry* end() const { return entries_.data() + count_; }

private:
    std::array<ConfigEntry, kMaxEntries> entries_{};
    size_t count_ = 0;
};

} // namespace kelvo
