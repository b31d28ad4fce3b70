#pragma once
// Turns the bytes of a family's configuration area into property values and back. The area runs from the
// address of the first record to that of the last (both modulo 256); each record owns a bit field of one
// byte of it.

#include <cstdint>
#include <vector>

#include "Common/ByteText.h"
#include "KivLib/ConfigurationData/ConfigurationPropertyRecord.h"
#include "KivLib/ConfigurationData/ConfigurationRecords.h"

class CConfigurationByteCodec
{
public:
    using Records = std::vector<ConfigurationPropertyRecord>;

    // (last address - first address + 1) modulo 256; 0 for no records.
    static std::uint8_t AreaLength(const Records& records);

    // Sets every record's stored value from its bit field. Answers 0x8000003D and changes nothing when the
    // byte count is not the area length or a record's byte lies outside the bytes.
    static KIVLIB_RESULT Decode(const Common::ByteVector& bytes, Records& records);

    // Replaces the bytes by the area with every record's stored value in its bit field. Answers 0x8000003D
    // and leaves the bytes as they were when a record's byte lies outside the area.
    static KIVLIB_RESULT Encode(const Records& records, Common::ByteVector& bytes);

private:
    static bool AllRecordsInside(const Records& records, std::size_t areaLength);
    static std::int64_t ByteIndex(const ConfigurationPropertyRecord& record, const Records& records);
};
