#include "KivLib/ConfigurationData/ConfigurationByteCodec.h"

#include "Common/DiagnosticLogging.h"
#include "KivLib/ConfigurationData/ConfigurationStatus.h"

std::uint8_t CConfigurationByteCodec::AreaLength(const Records& records)
{
    if (records.empty())
        return 0;
    const std::uint8_t low = static_cast<std::uint8_t>(records.front().GetAddress());
    const std::uint8_t high = static_cast<std::uint8_t>(records.back().GetAddress());
    return static_cast<std::uint8_t>(high - low + 1);
}

std::int64_t CConfigurationByteCodec::ByteIndex(const ConfigurationPropertyRecord& record,
                                                const Records& records)
{
    return static_cast<std::int64_t>(record.GetAddress()) -
           static_cast<std::int64_t>(records.front().GetAddress());
}

// The area length is only modulo 256: a family whose properties span 256 bytes or more, or whose records
// are not in address order, has records whose byte falls outside it. The index is taken from the full
// addresses, so that two records 256 bytes apart never share a byte either.
bool CConfigurationByteCodec::AllRecordsInside(const Records& records, std::size_t areaLength)
{
    for (const auto& record : records)
    {
        const std::int64_t index = ByteIndex(record, records);
        if (index < 0 || static_cast<std::size_t>(index) >= areaLength)
            return false;
    }
    return true;
}

KIVLIB_RESULT CConfigurationByteCodec::Decode(const Common::ByteVector& bytes, Records& records)
{
    KIV_LOG(Common::LogDebug, "Parsing module configuration byte vector to properties");
    if (bytes.size() != AreaLength(records) || !AllRecordsInside(records, bytes.size()))
        return ConfigurationStatus::kInvalidStandardConfiguration;

    for (auto& record : records)
    {
        const std::uint32_t byte = bytes[static_cast<std::size_t>(ByteIndex(record, records))];
        std::uint32_t value = 0;
        // A field as wide as the whole 32-bit value reads 0, as does an invalid one.
        if (record.HasValidBitField() && record.BitFieldValueMask() != 0xFFFFFFFFu)
            value = ((byte >> record.GetStartBit()) & record.BitFieldValueMask()) & 0xFFu;
        record.SetValueAsStored(static_cast<std::int32_t>(value));
    }
    return ConfigurationStatus::kSuccess;
}

KIVLIB_RESULT CConfigurationByteCodec::Encode(const Records& records, Common::ByteVector& bytes)
{
    const std::size_t areaLength = AreaLength(records);
    if (!AllRecordsInside(records, areaLength))
        return ConfigurationStatus::kInvalidStandardConfiguration;

    Common::ByteVector area(areaLength, 0);
    for (const auto& record : records)
    {
        if (!record.HasValidBitField())
            continue;
        const std::uint32_t value =
            static_cast<std::uint32_t>(record.GetValueAsStored()) & record.BitFieldValueMask();
        area[static_cast<std::size_t>(ByteIndex(record, records))] |=
            static_cast<std::uint8_t>((value << record.GetStartBit()) & 0xFFu);
    }
    bytes.swap(area);
    return ConfigurationStatus::kSuccess;
}
