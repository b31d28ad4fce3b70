/*
 * Holds what a module channel does the same way on every USB interface: it keeps the descriptor,
 * the EEPROM driver and a log prefix with the serial number, and checks flash ranges. Two free
 * helpers turn the caller's plain integers into a test buffer and a sub-address kind.
 */
#include "KivLib/Modules/CModuleChannel.h"

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"

namespace KivLib
{
CModuleChannel::CModuleChannel(const ModuleDescriptor& descriptor, std::shared_ptr<II2cEepromDevice> eeprom)
    : m_descriptor(descriptor), m_eeprom(std::move(eeprom)),
      m_logPrefix("Module SN" + std::to_string(descriptor.serialNumber) + ": ")
{
}

bool CModuleChannel::RangeInsideFlash(const char* operation, std::uint32_t startAddress, std::uint32_t length,
                                      std::uint64_t flashSize) const
{
    // Widening the start first makes the sum 64 bits wide: 0xFFFFFF00 plus 0x200 gives
    // 0x100000100, where a 32-bit sum would wrap to 0x100 and pass. A range that ends exactly at
    // flashSize is accepted.
    if (std::uint64_t{startAddress} + length <= flashSize)
        return true;
    KIV_LOG(Common::LogError, m_logPrefix, operation, " aborted - ", length, " bytes from address ",
            Common::toHexStringA(startAddress), " run past the end of the flash (", flashSize, " bytes)");
    return false;
}

ByteBuffer MakeFlashTestBuffer(int pattern, std::uint32_t length)
{
    ByteBuffer buffer;
    switch (pattern)
    {
        case TestPatternRandom:
            Common::fillRandomBytes(length, buffer);
            break;
        case TestPatternIncrementing:
            Common::fillIncrementingBytes(length, buffer);
            break;
        case TestPatternAllZeros:
            buffer.assign(length, 0x00);
            break;
        case TestPatternAllOnes:
            buffer.assign(length, 0xFF);
            break;
        default:
            break;
    }
    return buffer;
}

EI2cSubaddressType I2cSubaddressKindOf(int subAddressKind)
{
    if (subAddressKind == I2cSubaddressNone || subAddressKind == I2cSubaddressTwoBytes)
        return subAddressKind;
    return I2cSubaddressOneByte;
}
} // namespace KivLib
