#pragma once
// The values a label is filled with, and the report variables they answer.
#include <string>
#include <string_view>

namespace kelvo {

struct LabelValues {
    std::string imei;
    std::string kitNumber; // used as given: normally "%06d" of the kit number
    std::string po;        // main firmware file name without folder and extension
    int year = 0, month = 0, day = 0;
};

// Values with today's local date and the "PO" of the program's settings
// (empty when no settings are open).
LabelValues MakeLabelValues(std::string imei, std::string kitNumber);

// The value of a report variable; names are compared exactly and any other
// name gives the empty text.
std::string LabelVariableValue(const LabelValues& values, std::string_view name);

// Replaces every [NAME] in text by the variable's value. A '[' without its
// closing ']' stays as it is.
std::string ExpandLabelText(std::string_view text, const LabelValues& values);

// The data of a barcode object: its expression when it has one (a variable
// name, alone or in <> or [] brackets, or a quoted literal), else its text
// with [NAME] placeholders expanded.
std::string BarcodeData(std::string_view text, std::string_view expression, const LabelValues& values);

} // namespace kelvo
