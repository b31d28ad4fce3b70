// The configuration-property records and their byte codec on any layouts, values and bytes. Besides never
// crashing, the codec must keep its own promises: an area of the length it answers, stored values that fit
// their field after decoding, the bytes it wrote read back the same, and whole resolution steps that
// survive the way from stored to numerical and back.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>

#include "KivLib/ConfigurationData/XmlConfigurationData.h"

namespace
{
using Records = CXmlConfigurationData::PropertyRecords;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

ConfigurationPropertyRecord makeRecord(FuzzedDataProvider& input)
{
    ConfigurationPropertyRecord::Layout_t layout;
    // Mostly addresses near each other, as in a real memory map, sometimes anywhere.
    layout.address = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0x20, 0x30)
                                         : input.ConsumeIntegral<std::uint32_t>();
    layout.startBit = input.ConsumeIntegralInRange<std::uint32_t>(0, 40);
    layout.endBit = input.ConsumeIntegralInRange<std::uint32_t>(0, 40);
    layout.lengthBits = layout.endBit - layout.startBit + 1;
    layout.resolution = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 100)
                                            : input.ConsumeIntegral<std::uint32_t>();
    ConfigurationPropertyRecord::ValueKeys keys;
    const std::size_t keyCount = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    for (std::size_t i = 0; i < keyCount; ++i)
        keys[input.ConsumeIntegralInRange<std::uint32_t>(0, 8)] = input.ConsumeRandomLengthString(8);
    return ConfigurationPropertyRecord(input.ConsumeRandomLengthString(8), layout, std::move(keys));
}

void exerciseRecord(ConfigurationPropertyRecord& record, FuzzedDataProvider& input)
{
    record.GetDisplayValue();
    record.IsStoredValueRepresentable();
    switch (input.ConsumeIntegralInRange<int>(0, 2))
    {
        case 0:
            record.SetNumericalValue(input.ConsumeIntegral<std::int32_t>());
            break;
        case 1:
            try
            {
                record.SetDisplayValue(input.ConsumeRandomLengthString(12));
            }
            catch (const Common::BadConversionA&)
            {
            }
            break;
        default:
            record.SetValueAsStored(input.ConsumeIntegral<std::int32_t>());
            break;
    }
    record.GetDisplayValue();
    record.IsStoredValueRepresentable();
}

// A field of all 32 bits reads 0 by the format's rule, whatever encoding wrote into its byte.
bool isWholeWordField(const ConfigurationPropertyRecord& record)
{
    return record.GetStartBit() == 0 && record.GetEndBit() == 31;
}

void checkWholeSteps(std::uint32_t resolution, std::int32_t stored)
{
    if (resolution == 0 || stored < 1 || stored > 32)
        return;
    if ((static_cast<std::uint64_t>(resolution) << (stored - 1)) > 0xFFFFFFFFu)
        return;
    const std::int32_t numerical = ConfigurationPropertyRecord::StoredToNumerical(stored, resolution);
    require(ConfigurationPropertyRecord::NumericalToStored(numerical, resolution) == stored);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    Records records;
    const std::size_t recordCount = input.ConsumeIntegralInRange<std::size_t>(0, 12);
    for (std::size_t i = 0; i < recordCount; ++i)
        records.push_back(makeRecord(input));

    const std::uint8_t areaLength = CXmlConfigurationData::GetConfigurationAreaLength(records);
    Common::ByteVector bytes =
        input.ConsumeBool()
            ? input.ConsumeBytes<std::uint8_t>(areaLength)
            : input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 300));
    if (CXmlConfigurationData::DecodeConfigurationBytes(bytes, records) == 0)
    {
        for (const auto& record : records)
            require((static_cast<std::uint32_t>(record.GetValueAsStored()) & ~0xFFu) == 0);
    }

    for (auto& record : records)
    {
        if (input.ConsumeBool())
            exerciseRecord(record, input);
        checkWholeSteps(record.GetResolution(), input.ConsumeIntegralInRange<std::int32_t>(1, 32));
    }

    Common::ByteVector encoded;
    if (CXmlConfigurationData::EncodeConfigurationBytes(records, encoded) == 0)
    {
        require(encoded.size() == areaLength);
        if (std::any_of(records.begin(), records.end(), isWholeWordField))
            return 0;
        // Decoding what was written and writing it again gives the same bytes: a record only ever owns the
        // bits of its own field.
        Records readBack = records;
        require(CXmlConfigurationData::DecodeConfigurationBytes(encoded, readBack) == 0);
        Common::ByteVector again;
        require(CXmlConfigurationData::EncodeConfigurationBytes(readBack, again) == 0);
        require(again == encoded);
    }
    return 0;
}
