/*
 * Checks the two-way conversion between UTF-8 and Windows-1251. Each single byte is compared with
 * the system's iconv, Russian text and typographic punctuation must round-trip, and input that
 * cannot be represented or is not valid UTF-8 becomes question marks. IconvToUtf8 gives the
 * reference text for one byte; '<no iconv>' makes the byte test skip, and '?' marks bytes iconv
 * will not convert.
 */
#include "settings/Cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace kelvo {
namespace {

// The system's iconv is the reference for the byte table.
std::string IconvToUtf8(unsigned char byte) {
    // A fresh converter is opened for each byte, so no conversion state carries over from one byte
    // to the next.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no iconv>";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* pin = in;
    char* pout = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // One input byte goes into an eight-byte buffer, which is room enough for any single UTF-8
    // code point; a result of -1 means iconv refused the byte.
    const size_t rc = iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return "?";
    return std::string(out, sizeof out - outLeft);
}

TEST(Cp1251, EveryByteMatchesTheSystemConverter) {
    for (int b = 1; b < 256; ++b) {
        const std::string single(1, static_cast<char>(b));
        const std::string expected = IconvToUtf8(static_cast<unsigned char>(b));
        if (expected == "<no iconv>")
            GTEST_SKIP() << "iconv has no CP1251";
        EXPECT_EQ(Cp1251ToUtf8(single), expected) << "byte " << b;
        // Bytes that iconv refuses are checked one way only, because '?' converted back is just
        // the plain question mark.
        if (expected != "?") {
            EXPECT_EQ(Utf8ToCp1251(expected), single) << "byte " << b;
        }
    }
}

TEST(Cp1251, RoundTripsRussianTextAndPunctuation) {
    const std::string all = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя«»—–№…";
    const std::string cp = Utf8ToCp1251(all);
    // Each of the 66 letters and 6 marks becomes one byte, though each Cyrillic letter takes two
    // bytes in UTF-8.
    EXPECT_EQ(cp.size(), 66u + 6u);
    EXPECT_EQ(static_cast<unsigned char>(cp[6]), 0xA8);  // Ё
    EXPECT_EQ(static_cast<unsigned char>(cp[39]), 0xB8); // ё
    EXPECT_EQ(Cp1251ToUtf8(cp), all);
    EXPECT_EQ(Utf8ToCp1251("Тестирование плат OBD"), "\xD2\xE5\xF1\xF2\xE8\xF0\xEE\xE2\xE0\xED\xE8\xE5 "
                                                     "\xEF\xEB\xE0\xF2 OBD");
}

TEST(Cp1251, UnrepresentableAndMalformedBecomeQuestionMarks) {
    struct Case {
        const char* utf8;
        const char* cp1251;
    } cases[] = {
        {"日本", "??"},          // outside Windows-1251
        {"a😀b", "a?b"},          // four-byte sequence
        {"\xC3", "?"},           // truncated sequence
        {"\xC0\xAF", "??"},      // overlong '/'
        {"\xED\xA0\x80", "???"}, // surrogate
        {"x\xFFy", "x?y"},       // stray byte
        {"", ""},
    };
    // A valid code point outside the table gives one '?', even when it is a four-byte sequence.
    // Malformed input gives one '?' per byte: two for the overlong pair and three for the encoded
    // surrogate.
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "?"); // the one unassigned byte
    // A NUL inside the text is kept, so the length is passed explicitly rather than taken from a C
    // string.
    EXPECT_EQ(Cp1251ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

} // namespace
} // namespace kelvo
