/*
 * Builds the values a label is filled with from the IMEI, the kit number, the settings and today's
 * date, and turns report variable names into text. ExpandLabelText and BarcodeData both resolve
 * each name through LabelVariableValue.
 */
#include "labels/engine/LabelValues.h"

#include "labels/LabelTemplates.h"
#include "settings/Settings.h"

#include <cstdio>
#include <ctime>

namespace kelvo {
namespace {

std::string TwoDigits(int v) {
    char buf[16];
    // A 16-byte buffer holds any int; for example 7 becomes "07", while 123 stays "123".
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string FourDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", v);
    return buf;
}

// Only spaces are trimmed; tabs and newlines are kept.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

LabelValues MakeLabelValues(std::string imei, std::string kitNumber) {
    LabelValues v;
    v.imei = std::move(imei);
    v.kitNumber = std::move(kitNumber);
    // With no settings open, or an empty MainPO setting, po stays empty.
    if (IniFile != nullptr) {
        const std::string mainPo = ReadText(*IniFile, Keys::MainPO);
        if (!mainPo.empty())
            v.po = TemplateDisplayName(mainPo);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, which the next lines correct for.
    localtime_r(&now, &local);
    v.year = local.tm_year + 1900;
    v.month = local.tm_mon + 1;
    v.day = local.tm_mday;
    return v;
}

std::string LabelVariableValue(const LabelValues& values, std::string_view name) {
    if (name == "IMEI")
        return values.imei;
    if (name == "NCOMP")
        return values.kitNumber;
    if (name == "PO")
        return values.po;
    if (name == "YEAR")
        return FourDigits(values.year);
    if (name == "MONTH")
        return TwoDigits(values.month);
    if (name == "DATE")
        return TwoDigits(values.day);
    // Names are case-sensitive, and an unknown or empty name gives the empty text.
    return {};
}

std::string ExpandLabelText(std::string_view text, const LabelValues& values) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('[', i);
        // The ']' is only searched for after the '['. For example "A[X]B[C" gives "A", then X's
        // value, then "B[C" unchanged, and "[[IMEI]" looks up the name "[IMEI", which gives the
        // empty text.
        const size_t close = open == std::string_view::npos ? open : text.find(']', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        out += LabelVariableValue(values, text.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    return out;
}

std::string BarcodeData(std::string_view text, std::string_view expression, const LabelValues& values) {
    std::string_view e = Trim(expression);
    if (e.empty())
        return ExpandLabelText(text, values);
    // A quoted literal is returned as it stands, with no placeholder expansion; a lone quote is
    // shorter than two characters and is looked up as a variable name.
    if (e.size() >= 2 && e.front() == '\'' && e.back() == '\'')
        return std::string(e.substr(1, e.size() - 2));
    if (e.size() >= 2 && ((e.front() == '<' && e.back() == '>') || (e.front() == '[' && e.back() == ']')))
        e = e.substr(1, e.size() - 2);
    return LabelVariableValue(values, e);
}

} // namespace kelvo
