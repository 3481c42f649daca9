/*
 * Tests how label values fill in text. Bracketed variable names are expanded, and a barcode's data
 * is taken from its expression or its text. The values built from the current date and the main
 * firmware setting are checked too.
 */
#include "labels/engine/LabelValues.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kelvo {
namespace {

// Fixed values, so every expected string below is known in advance.
LabelValues Sample() {
    LabelValues v;
    v.imei = "356938035643809";
    v.kitNumber = "000041";
    v.po = "obd_main_v2";
    v.year = 2026;
    v.month = 3;
    v.day = 5;
    return v;
}

// The cases show that names are case-sensitive. Unknown, empty or space-padded names expand to
// nothing, an unclosed "[" stays literal, and a stray "]" is copied as it is.
TEST(LabelValuesTest, PlaceholdersExpandToTheVariables) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[IMEI] [NCOMP]", "356938035643809 000041"},
        {"[DATE].[MONTH].[YEAR]", "05.03.2026"},
        {"ПО: [PO]", "ПО: obd_main_v2"},
        {"[imei]|[FOO]|[]|[ IMEI]", "|||"},
        {"no placeholders", "no placeholders"},
        {"open [IMEI", "open [IMEI"},
        {"a]b[NCOMP]c", "a]b000041c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandLabelText(c.text, Sample()), c.expected) << c.text;
}

// An empty expression falls back to the expanded text. Otherwise the expression decides, whether
// written in angle brackets, in square brackets, bare with spaces or as a quoted literal. An
// unknown name gives empty data.
TEST(LabelValuesTest, BarcodeDataComesFromExpressionOrText) {
    const struct {
        const char* text;
        const char* expression;
        const char* expected;
    } cases[] = {
        {"123", "", "123"},         {"[NCOMP]", "", "000041"},          {"x", "<IMEI>", "356938035643809"},
        {"x", "[NCOMP]", "000041"}, {"x", " IMEI ", "356938035643809"}, {"x", "'LIT'", "LIT"},
        {"x", "<Unknown>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarcodeData(c.text, c.expression, Sample()), c.expected) << c.text << " / " << c.expression;
}

TEST(LabelValuesTest, TheKitNumberTextIsUsedUnchanged) {
    // The kit number is not padded: "7" stays "7", unlike the six-digit sample.
    const LabelValues v = MakeLabelValues("1", "7");
    EXPECT_EQ(LabelVariableValue(v, "NCOMP"), "7");
}

TEST(LabelValuesTest, MadeValuesCarryTodayAndTheMainFirmwareName) {
    // Installs a global settings file at a path that does not exist, so the test touches no real
    // file.
    IniFile = std::make_unique<TFastIniFile>("/nonexistent/kelvo-test.ini", true);
    WriteText(*IniFile, Keys::MainPO, "/home/op/Прошивки/obd main.v2.hex");
    // The firmware name is the file name without its folder and without only its last extension:
    // "obd main.v2.hex" gives "obd main.v2".
    const LabelValues v = MakeLabelValues("1", "2");
    // Resetting the global before the checks lets the last line check the case where no settings
    // are open.
    IniFile.reset();
    EXPECT_EQ(v.po, "obd main.v2");
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    EXPECT_EQ(v.year, t.tm_year + 1900);
    EXPECT_EQ(v.month, t.tm_mon + 1);
    EXPECT_EQ(v.day, t.tm_mday);
    // Months are written with two digits, as in the "05.03.2026" case above.
    EXPECT_EQ(LabelVariableValue(v, "MONTH").size(), 2u);
    EXPECT_EQ(MakeLabelValues("1", "2").po, ""); // no settings open
}

} // namespace
} // namespace kelvo
