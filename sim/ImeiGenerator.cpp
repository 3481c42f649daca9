/*
 * Builds 15-digit IMEIs from a fixed eight-digit code, a six-digit serial and a Luhn check digit,
 * which LuhnValid recomputes to check a whole IMEI.
 */
#include "ImeiGenerator.h"

#include <cstdio>

namespace kelvo {

namespace {
constexpr const char* kTypeCode = "35847611";
}

ImeiGenerator::ImeiGenerator(uint64_t seed)
    : serial_(static_cast<uint32_t>((seed * 2654435761u) % 900000u + 100000u)) {}

std::string ImeiGenerator::Next() {
    char body[16];
    std::snprintf(body, sizeof body, "%s%06u", kTypeCode, static_cast<unsigned>(serial_));
    // 999999 wraps to 0, printed next time as 000000.
    serial_ = (serial_ + 1) % 1000000;
    std::string imei(body);
    imei.push_back(LuhnDigit(imei));
    return imei;
}

char ImeiGenerator::LuhnDigit(const std::string& first14) {
    int sum = 0;
    for (size_t i = 0; i < first14.size(); ++i) {
        int d = first14[i] - '0';
        // Odd indices are doubled; e.g. thirteen zeros then a 1 give sum 2 and check digit 8.
        if (i % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool ImeiGenerator::LuhnValid(const std::string& imei) {
    if (imei.size() != 15)
        return false;
    for (char c : imei) {
        if (c < '0' || c > '9')
            return false;
    }
    return LuhnDigit(imei.substr(0, 14)) == imei[14];
}

} // namespace kelvo
