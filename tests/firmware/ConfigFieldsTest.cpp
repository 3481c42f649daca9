/*
 * Tests the conversion between the eight bytes of a configuration record and the editor's fields.
 * DecodeConfig shows a record as fields, and EncodeConfig stores fields back as bytes. The tests
 * check what an erased record shows, which bits are lost when a record passes through the fields,
 * that set fields survive a round trip, how the user-ID text becomes one byte, and which addresses
 * count as configuration bytes.
 */
#include "firmware/ConfigFields.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvo {
namespace {

ConfigValues Values(std::initializer_list<uint8_t> bytes) {
    // Bytes past the end of the list stay zero.
    ConfigValues v{};
    std::copy(bytes.begin(), bytes.end(), v.begin());
    return v;
}

TEST(ConfigFieldsTest, ErasedRecordReadsAsTheChipsErasedState) {
    const ConfigFields f = DecodeConfig(Values({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(f.gss);
    EXPECT_FALSE(f.gwrp);
    EXPECT_FALSE(f.apl);
    EXPECT_FALSE(f.awrp);
    EXPECT_FALSE(f.windis);
    EXPECT_TRUE(f.ieso);
    EXPECT_TRUE(f.pllken);
    EXPECT_TRUE(f.boren);
    EXPECT_TRUE(f.jtagen);
    EXPECT_EQ(f.fnosc, 7);
    EXPECT_EQ(f.fcksm, 2) << "11 is shown as the item 1x";
    EXPECT_EQ(f.wdtpost, 15);
    EXPECT_EQ(f.poscmd, 3);
    EXPECT_EQ(f.ics, 3);
    // The user-ID byte is shown as decimal text, so 0xFF reads as "255".
    EXPECT_EQ(f.fuid0, "255");
}

// A record passed through the fields as the editor does: shown, then
// stored from what is shown.
TEST(ConfigFieldsTest, StoringWhatIsShownDropsUncarriedBits) {
    struct Case {
        const char* name;
        ConfigValues read;
        std::function<void(ConfigFields&)> edit;
        ConfigValues stored;
    };
    const ConfigValues erased = Values({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ConfigValues defaults = erased;
    std::copy(kDefaultConfigValues.begin(), kDefaultConfigValues.end(), defaults.begin());
    // Byte 7 is the user-ID byte (the user-ID test reads EncodeConfig(f)[7]); 0x11 is shown as
    // "17" and stored back as 0x11.
    defaults[7] = 0x11;
    // Bits that no field carries are stored clear, so an erased record comes back as 03 87 A7 FF
    // 3F F7 03 FF, not all FF. Unchecking BOREN on that record gives the same bytes, so the BOREN
    // field does not change what is stored. A zero record does not store all zeros either.
    const Case cases[] = {
        {"erased, unchanged", erased, [](ConfigFields&) {},
         Values({0x03, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x03, 0xFF})},
        // FCKSM 3 becomes 2, BOREN is stored set although the default clears it.
        {"defaults", defaults, [](ConfigFields&) {},
         Values({0x03, 0x02, 0xA4, 0x7F, 0x38, 0xD7, 0x03, 0x11})},
        {"GSS alone", erased, [](ConfigFields& f) { f.gss = true; },
         Values({0x31, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x03, 0xFF})},
        {"APL and AWRP", erased,
         [](ConfigFields& f) {
             f.apl = true;
             f.awrp = true;
         },
         Values({0x03, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x30, 0xFF})},
        {"BOREN unchecked", erased, [](ConfigFields& f) { f.boren = false; },
         Values({0x03, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x03, 0xFF})},
        {"zero record", Values({0, 0, 0, 0, 0, 0, 0, 0}), [](ConfigFields&) {},
         Values({0x30, 0x00, 0x00, 0x00, 0x08, 0xD0, 0x30, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFields f = DecodeConfig(c.read);
        c.edit(f);
        EXPECT_EQ(EncodeConfig(f), c.stored);
    }
}

TEST(ConfigFieldsTest, FieldsRoundTripThroughTheRecord) {
    ConfigFields f;
    f.fnosc = 5;
    f.poscmd = 2;
    f.osciofnc = 1;
    f.iol1way = 1;
    f.fcksm = 1;
    f.wdtpost = 9;
    f.wdtpre = 1;
    f.fwdten = 1;
    f.windis = true;
    f.fpwrt = 6;
    f.alti2c2 = 1;
    f.ics = 2;
    f.rstpri = 1;
    f.fuid0 = "42";
    // alti2c1 is never set and must come back 0 while alti2c2 comes back 1, so the two fields do
    // not share a bit.
    const ConfigFields back = DecodeConfig(EncodeConfig(f));
    EXPECT_EQ(back.fnosc, 5);
    EXPECT_EQ(back.poscmd, 2);
    EXPECT_EQ(back.osciofnc, 1);
    EXPECT_EQ(back.iol1way, 1);
    EXPECT_EQ(back.fcksm, 1);
    EXPECT_EQ(back.wdtpost, 9);
    EXPECT_EQ(back.wdtpre, 1);
    EXPECT_EQ(back.fwdten, 1);
    EXPECT_TRUE(back.windis);
    EXPECT_EQ(back.fpwrt, 6);
    EXPECT_EQ(back.alti2c1, 0);
    EXPECT_EQ(back.alti2c2, 1);
    EXPECT_EQ(back.ics, 2);
    EXPECT_EQ(back.rstpri, 1);
    EXPECT_EQ(back.fuid0, "42");
}

TEST(ConfigFieldsTest, UserIdTextStoresTheLowByteOfItsLeadingNumber) {
    // 300 = 0x12C keeps 0x2C, and 256 = 0x100 keeps 0. -1 keeps 0xFF. Text with no leading number,
    // including the empty string, stores 0. Leading spaces and a plus sign are accepted, and
    // trailing letters are ignored.
    const std::pair<const char*, uint8_t> cases[] = {
        {"300", 0x2C}, {"abc", 0}, {"", 0}, {"  17x", 17}, {"-1", 0xFF}, {"+8", 8}, {"256", 0},
    };
    for (const auto& [text, stored] : cases) {
        ConfigFields f;
        f.fuid0 = text;
        EXPECT_EQ(EncodeConfig(f)[7], stored) << '"' << text << '"';
    }
}

TEST(ConfigFieldsTest, ConfigByteAddressIsEvenFourToEighteen) {
    // Checked from -2 to 300 so that negative, odd and far values are covered; only the eight
    // addresses 4, 6, ... 18 are accepted.
    for (int address = -2; address <= 300; ++address)
        EXPECT_EQ(IsConfigByteAddress(address), address >= 4 && address <= 18 && address % 2 == 0) << address;
}

} // namespace
} // namespace kelvo
