// The export formats: the exact CSV header, RFC 4180 quoting, JSON escaping,
// and an unknown duration in both.
#include "records/RecordExport.h"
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

} // namespace
} // namespace kelvo::test
