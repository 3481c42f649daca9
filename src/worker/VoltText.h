#pragma once
// Voltages for the debug list: two decimals and " [В]", with the decimal
// separator of the system's locale (as the operator's desktop shows numbers).
#include <string>
#include <string_view>

namespace kelvo {

// The LC_NUMERIC decimal separator of the environment's locale; "." when the
// locale cannot be loaded.
std::string LocaleDecimalSeparator();

// "3.30 [В]" for 3.2967 with separator ".".
std::string VoltText(double volts, std::string_view separator);

} // namespace kelvo
