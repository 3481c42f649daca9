// The export formats: the exact CSV header, RFC 4180 quoting, JSON escaping,
// and an unknown duration in both.
#include "records/RecordExport.h"
#include "records/JsonString.h"
#include "records/RecordSamples.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

KitRecord Awkward() {
    KitRecord r = SampleRecord(0);
    r.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    r.time = "2025-05-12T12:00:00.005+03:00";
    r.failures = "Большой ток";
    r.label = "failed: принтер \"Zebra, 2\"\nне ответил";
    r.kit = "000041";
    r.imei = "358476114357612";
    r.durationS = 12.34;
    r.host = "pc\\1\t";
    return r;
}

TEST(RecordExport, CsvHasTheColumnsInTheirOrderAndQuotesOnlyWhereNeeded) {
    EXPECT_EQ(CsvHeader(),
              "time,kind,result,state,failures,imei,kit,label,duration_s,stand,stand_version,copy,"
              "host,current_ma,current0_ma,id\n");
    std::string out;
    AppendCsv(out, Awkward());
    EXPECT_EQ(out, "2025-05-12T12:00:00.005+03:00,test,passed,31,Большой ток,358476114357612,000041,"
                   "\"failed: принтер \"\"Zebra, 2\"\"\nне ответил\",12.3,1,v2.15,0,pc\\1\t,100,48,"
                   "0f8fad5b-d9cb-469f-a165-70867728950e\n");
    KitRecord unknown = Awkward();
    unknown.durationS.reset();
    unknown.label.clear();
    out.clear();
    AppendCsv(out, unknown);
    EXPECT_NE(out.find(",000041,,,1,v2.15,"), std::string::npos) << out;
}

TEST(RecordExport, JsonLinesHaveTheSameKeysEscapedAndNullForAnUnknownDuration) {
    std::string out;
    AppendJsonLine(out, Awkward());
    EXPECT_EQ(out,
              "{\"time\":\"2025-05-12T12:00:00.005+03:00\",\"kind\":\"test\",\"result\":\"passed\","
              "\"state\":31,\"failures\":\"Большой ток\",\"imei\":\"358476114357612\",\"kit\":\"000041\","
              "\"label\":\"failed: принтер \\\"Zebra, 2\\\"\\nне ответил\",\"duration_s\":12.3,\"stand\":1,"
              "\"stand_version\":\"v2.15\",\"copy\":0,\"host\":\"pc\\\\1\\t\",\"current_ma\":100,"
              "\"current0_ma\":48,\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}\n");
    KitRecord unknown = Awkward();
    unknown.durationS.reset();
    AppendJsonLine(out, unknown);
    EXPECT_NE(out.find("\"duration_s\":null,"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

// The export keeps markup as it is; the floor view's answers escape it.
TEST(JsonString, MarkupIsEscapedOnlyWhenAskedFor) {
    const std::string text = std::string("<b a=\"1\">&\x01\\</b>");
    const struct {
        JsonMarkup markup;
        const char* expected;
    } cases[] = {
        {JsonMarkup::AsIs, "\"<b a=\\\"1\\\">&\\u0001\\\\</b>\""},
        {JsonMarkup::Escaped, "\"\\u003cb a=\\\"1\\\"\\u003e\\u0026\\u0001\\\\\\u003c/b\\u003e\""},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        AppendJsonString(out, text, c.markup);
        EXPECT_EQ(out, std::string("x") + c.expected);
    }
}

} // namespace
} // namespace kelvo::test
