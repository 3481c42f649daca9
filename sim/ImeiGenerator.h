#pragma once
// IMEIs for the boards that pass: a fixed type allocation code, a serial
// number that starts at a seeded value and counts up, and a Luhn check digit.
#include <cstdint>
#include <string>

namespace kelvo {

class ImeiGenerator {
public:
    explicit ImeiGenerator(uint64_t seed);

    std::string Next();
    uint32_t Serial() const { return serial_; }
    void SetSerial(uint32_t serial) { serial_ = serial % 1000000; }

    // Check digit for the first 14 digits; LuhnValid checks all 15.
    static char LuhnDigit(const std::string& first14);
    static bool LuhnValid(const std::string& imei);

private:
    uint32_t serial_;
};

} // namespace kelvo
