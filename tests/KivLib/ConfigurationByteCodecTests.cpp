/*
 * Checks how configuration properties, each a range of bits at an address, are unpacked from a
 * block of bytes and packed back into one. Field() builds the records, the codec's static
 * functions decode or encode them, and StoredValues() turns the result into a list that can be
 * compared. The block starts at the first record's address, so a byte's index is its distance from
 * there. A refused call must leave both the records and the byte buffer as they were.
 */
#include <gtest/gtest.h>

#include "KivLib/ConfigurationData/ConfigurationStatus.h"
#include "KivLib/ConfigurationData/XmlConfigurationData.h"

using Common::ByteVector;
using Records = CXmlConfigurationData::PropertyRecords;

namespace
{
// Both bit positions are inclusive and count from the lowest bit, so 4 to 7 is the upper half of a
// byte. The stored value matters for encoding; decoding overwrites it.
ConfigurationPropertyRecord Field(std::uint32_t address, std::uint32_t startBit, std::uint32_t endBit,
                                  std::int32_t stored = 0)
{
    ConfigurationPropertyRecord::Layout_t layout;
    layout.address = address;
    layout.startBit = startBit;
    layout.endBit = endBit;
    ConfigurationPropertyRecord record("Field " + std::to_string(address) + "." + std::to_string(startBit),
                                       layout, {});
    record.SetValueAsStored(stored);
    return record;
}

std::vector<std::int32_t> StoredValues(const Records& records)
{
    std::vector<std::int32_t> values;
    for (const auto& record : records)
        values.push_back(record.GetValueAsStored());
    return values;
}
} // namespace

TEST(ConfigurationByteCodec, FieldsSharingAByteDecodeAndEncode)
{
    // The area runs from 0x20 to 0x22, three bytes, although no record names 0x21.
    Records records = {Field(0x20, 0, 3), Field(0x20, 4, 7), Field(0x22, 0, 0)};
    EXPECT_EQ(CXmlConfigurationData::GetConfigurationAreaLength(records), 3);

    // 0x5A splits into 0xA (10) for bits 0 to 3 and 5 for bits 4 to 7; bit 0 of the third byte
    // gives 1.
    ASSERT_EQ(CXmlConfigurationData::DecodeConfigurationBytes({0x5A, 0x00, 0x01}, records), 0);
    EXPECT_EQ(StoredValues(records), (std::vector<std::int32_t>{10, 5, 1}));

    ByteVector bytes = {0xEE}; // replaced whole
    ASSERT_EQ(CXmlConfigurationData::EncodeConfigurationBytes(records, bytes), 0);
    EXPECT_EQ(bytes, (ByteVector{0x5A, 0x00, 0x01}));

    // A value wider than its field keeps to its own bits: bit 4 of 0x1A would land in the neighbour's field.
    records = {Field(0x20, 0, 3, 0x1A), Field(0x20, 4, 7, 4)};
    // 0x1A keeps its low four bits, 0xA, and the neighbour's 4 moves up to 0x40, which makes 0x4A.
    ASSERT_EQ(CXmlConfigurationData::EncodeConfigurationBytes(records, bytes), 0);
    EXPECT_EQ(bytes, (ByteVector{0x4A}));
}

TEST(ConfigurationByteCodec, OddBitFields)
{
    // Bits above 7 are not in the byte; a 32-bit field and an inverted one read 0 and write nothing.
    Records records = {Field(0x08, 6, 9), Field(0x09, 0, 31), Field(0x0A, 5, 2)};
    // Bits 6 and 7 of 0xC0 are both set, which reads as 3.
    ASSERT_EQ(CXmlConfigurationData::DecodeConfigurationBytes({0xC0, 0xFF, 0xFF}, records), 0);
    EXPECT_EQ(StoredValues(records), (std::vector<std::int32_t>{3, 0, 0}));

    records = {Field(0x08, 6, 9, 0xF), Field(0x09, 0, 31, 0x1234), Field(0x0A, 5, 2, 0xFF)};
    ByteVector bytes;
    ASSERT_EQ(CXmlConfigurationData::EncodeConfigurationBytes(records, bytes), 0);
    // 0xF moved up to bit 6 is 0x3C0, of which 0xC0 fits the byte. The second byte holds 0x34, the
    // low byte of 0x1234, and the inverted field leaves its byte at 0.
    EXPECT_EQ(bytes, (ByteVector{0xC0, 0x34, 0x00}));

    // No records make an empty area: encoding succeeds and clears the three bytes left from above,
    // and decoding accepts zero bytes.
    records.clear();
    ASSERT_EQ(CXmlConfigurationData::EncodeConfigurationBytes(records, bytes), 0);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(CXmlConfigurationData::DecodeConfigurationBytes({}, records), 0);
}

TEST(ConfigurationByteCodec, BytesThatDoNotFitTheAreaAreRefusedWithoutChanges)
{
    // The area is three bytes long and only two are given; the values 7 and 1 must survive the
    // refusal.
    Records records = {Field(0x20, 0, 3, 7), Field(0x22, 0, 0, 1)};
    EXPECT_EQ(CXmlConfigurationData::DecodeConfigurationBytes({0x5A, 0x00}, records),
              ConfigurationStatus::kInvalidStandardConfiguration);
    EXPECT_EQ(StoredValues(records), (std::vector<std::int32_t>{7, 1}));

    // The area length only counts modulo 256: properties 256 bytes apart and records out of address order
    // name bytes outside the area, which neither direction may touch.
    const Records outsideTheArea[] = {
        {Field(0x00, 0, 7), Field(0x100, 0, 7)},
        {Field(0x20, 0, 7), Field(0x08, 0, 7), Field(0x21, 0, 7)},
        {Field(0x10, 0, 7), Field(0x110, 0, 7), Field(0x11, 0, 7)},
    };
    // Taken by value, because the table is const and the loop changes the records.
    for (Records broken : outsideTheArea)
    {
        // For 0x00 and 0x100 the span of 257 bytes comes out as 1, so the second record lies
        // outside a buffer of that length.
        const std::size_t length = CXmlConfigurationData::GetConfigurationAreaLength(broken);
        for (auto& record : broken)
            record.SetValueAsStored(1);
        // The buffer has exactly the computed length, so the refusal must come from the addresses.
        // Decoding 0xFF into any record would replace its 1.
        EXPECT_EQ(CXmlConfigurationData::DecodeConfigurationBytes(ByteVector(length, 0xFF), broken),
                  ConfigurationStatus::kInvalidStandardConfiguration);
        EXPECT_EQ(StoredValues(broken), std::vector<std::int32_t>(broken.size(), 1));

        ByteVector bytes = {0x11, 0x22};
        EXPECT_EQ(CXmlConfigurationData::EncodeConfigurationBytes(broken, bytes),
                  ConfigurationStatus::kInvalidStandardConfiguration);
        EXPECT_EQ(bytes, (ByteVector{0x11, 0x22}));
    }
}

TEST(ConfigurationByteCodec, AreaMayCrossA256ByteBoundary)
{
    // The low address bytes are 0xFF and 0x00, yet the length is still right modulo 256: 0x200 -
    // 0x1FF + 1 = 2.
    Records records = {Field(0x1FF, 0, 7, 0xAB), Field(0x200, 0, 7, 0xCD)};
    ByteVector bytes;
    ASSERT_EQ(CXmlConfigurationData::EncodeConfigurationBytes(records, bytes), 0);
    EXPECT_EQ(bytes, (ByteVector{0xAB, 0xCD}));
}
