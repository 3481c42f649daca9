/*
 * Tests the helpers that read property streams stored in templates: hex conversion, reading the
 * Variables list and locating an embedded image in a picture stream. The streams are assembled by
 * hand from type-tagged values, so the tests pin the exact layout the reader accepts. They also
 * show that cut or oversized input ends the reading with a short or empty result.
 */
#include "labels/engine/PropData.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Encodes the image in memory in the given Qt format and returns the raw file bytes.
std::string Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Mixed-case hex is accepted. "41 42" stops at the space and gives only 'A'; "414" drops the
// unpaired last digit.
TEST(PropDataTest, HexRoundTripStopsAtTheFirstNonHexPair) {
    EXPECT_EQ(BytesToHex(std::string("\x00\x7F\xFF", 3)), "007FFF");
    EXPECT_EQ(HexToBytes("007fFF"), std::string("\x00\x7F\xFF", 3));
    EXPECT_EQ(HexToBytes("41 42"), "A");
    EXPECT_EQ(HexToBytes("414"), "A");
}

TEST(PropDataTest, VariablesOfAllStringKindsAreRead) {
    using namespace std::string_literals;
    // Each name is a length byte followed by its characters: 8 for "Datasets", 9 for "Variables".
    std::string s = "\x08"s + "Datasets" + "\x01\x00"s + "\x09" + "Variables" + "\x01";
    s += "\x06\x05"s + "\xD1\xF2\xE5\xED\xE4"; // vaString, Windows-1251 "Стенд"
    // Entries alternate name then value. This empty value belongs to the first name, which is why
    // v[0] has an empty value.
    s += "\x06\x00"s;
    s += "\x14\x04\x00\x00\x00"s + "IMEI";      // vaUTF8String
    s += "\x12\x01\x00\x00\x00"s + "\x31\x00"s; // vaWString "1"
    s += "\x0C\x02\x00\x00\x00"s + "PO";        // vaLString
    s += "\x06\x00"s;
    // A zero byte after the last pair ends the list.
    s += "\x00"s;
    const std::vector<LabelVariable> v = VariablesFromPropData(s);
    ASSERT_EQ(v.size(), 3u);
    // Names in all four string kinds come out as UTF-8, including the Windows-1251 name.
    EXPECT_EQ(v[0], (LabelVariable{"Стенд", ""}));
    EXPECT_EQ(v[1], (LabelVariable{"IMEI", "1"}));
    EXPECT_EQ(v[2], (LabelVariable{"PO", ""}));
}

TEST(PropDataTest, DamagedStreamsEndTheReadingSafely) {
    // Every prefix of a valid one-variable stream, from empty to whole, must read without failing
    // and yield at most one variable.
    const std::string whole = std::string("\x09Variables\x01\x06\x04NAME\x06\x01V", 20) + '\x00';
    for (size_t n = 0; n <= whole.size(); ++n) {
        const std::vector<LabelVariable> v = VariablesFromPropData(whole.substr(0, n));
        EXPECT_LE(v.size(), 1u) << n;
    }
    // Declared lengths far beyond the data, and the lone type byte in the last case, must each
    // leave the result empty.
    EXPECT_TRUE(VariablesFromPropData(std::string("\x09Variables\x01\x0C\xFF\xFF\xFF\x7F", 16)).empty());
    EXPECT_TRUE(VariablesFromPropData(std::string("\x09Variables\x01\x12\xFF\xFF\xFF\xFF", 16)).empty());
    EXPECT_TRUE(VariablesFromPropData(std::string("\x09Variables\x01\x63", 12)).empty());
}

// For each of PNG, BMP and JPEG, wrapping then searching must return the offset where the original
// file bytes begin.
TEST(PropDataTest, ImagesAreFoundInsidePictureStreams) {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (const char* format : {"PNG", "BMP", "JPEG"}) {
        const std::string file = Encoded(image, format);
        const std::string stream = PictureStreamFromImage(file);
        const size_t at = FindImageInStream(stream);
        ASSERT_NE(at, std::string::npos) << format;
        EXPECT_EQ(stream.substr(at), file) << format;
    }
    // A "BM" signature in text with no bitmap after it must not be taken for an image. An empty
    // stream yields npos.
    EXPECT_EQ(FindImageInStream("\x07TBitmap BM no bitmap here"), std::string::npos);
    EXPECT_EQ(FindImageInStream(""), std::string::npos);
}

} // namespace
} // namespace kelvo
