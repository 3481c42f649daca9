#pragma once
// What a board sends as its IMEI is taken only as 15 decimal digits: anything
// else (a modem that answered garbage, line breaks, bytes of another code
// page) must not reach a label, the settings or a log as it came.
#include <string>
#include <string_view>

namespace kelvo {

// Exactly 15 characters '0' to '9'.
bool IsBoardImei(std::string_view text);

// The text in one printable line for the operator and the logs: printable
// ASCII as it is, any other byte as \xNN.
std::string PrintableImei(std::string_view text);

} // namespace kelvo
