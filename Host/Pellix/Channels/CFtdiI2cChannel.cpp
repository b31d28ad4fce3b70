/*
 * Runs I2C reads and writes over the MPSSE interface, with the channel opened on demand. Read and
 * Write check the sub-address type and dispatch to a variant for none, one or two bytes. Each
 * write variant ends in WriteRaw, which makes the one driver write call; a read with a sub-address
 * also sends that sub-address through WriteRaw before it fetches data. The clocking and drive
 * options live in the shared configuration and can be changed only while the channel is closed.
 */
#include "Pellix/Channels/CFtdiI2cChannel.h"

#include <algorithm>
#include <cstdio>

#include "Common/DiagnosticLogging.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"
#include "Pellix/Wrappers/CFtdiMpsseInterface.h"

namespace Pellix
{
namespace
{
// Gives the base class the three protocol-specific calls as member pointers, to be invoked on the
// MPSSE interface object.
const MpsseFamily_t kI2cFamily{"I2C", &IFtdiMpsseInterface::I2c_OpenChannel,
                               &IFtdiMpsseInterface::I2c_InitChannel, &IFtdiMpsseInterface::I2c_CloseChannel};

// Filled by position, so the values must follow the field order of ChannelConfig. The clock starts
// at 100 kHz, and with no option bits set three-phase clocking is on and drive-only-zero is off.
const ChannelConfig kI2cDefaults{100000, 255, 0, 0, 0};

// This bit has inverse sense: setting it turns the feature off.
constexpr std::uint32_t kDisableThreePhaseClocking = 0x01;
constexpr std::uint32_t kEnableDriveOnlyZero = 0x02;

std::string hexByte(std::uint8_t value)
{
    return "0x" + Common::toHexStringA(value);
}

// Eight characters are enough: "0x", four digits and the terminator take seven. A value of 0x1A
// gives "0x001A".
std::string hexHalfWord(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", static_cast<unsigned>(value));
    return text;
}
} // namespace

CFtdiI2cChannel::CFtdiI2cChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing)
    : CFtdiI2cChannel(deviceIndex, listing, std::make_unique<CFtdiFtd2xxInterface>(),
                      std::make_unique<CFtdiMpsseInterface>())
{
}

CFtdiI2cChannel::CFtdiI2cChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                                 std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                                 std::unique_ptr<IFtdiMpsseInterface> mpsse)
    : CFtdiMpsseChannel(deviceIndex, listing, kI2cFamily, kI2cDefaults, std::move(ftd2xx), std::move(mpsse))
{
}

// Enabling clears the bit and disabling sets it, leaving the other options alone. With options at
// 0x02, disabling gives 0x03 and enabling again returns to 0x02.
PELLIX_RESULT CFtdiI2cChannel::EnableThreePhaseClocking(bool enable)
{
    if (RefusedWhileOpen())
        return PELLIX_ERROR_CHANNEL_OPEN;
    if (enable)
        m_config.ConfigOptions &= ~kDisableThreePhaseClocking;
    else
        m_config.ConfigOptions |= kDisableThreePhaseClocking;
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiI2cChannel::EnableDriveOnlyZero(bool enable)
{
    if (RefusedWhileOpen())
        return PELLIX_ERROR_CHANNEL_OPEN;
    if (enable)
        m_config.ConfigOptions |= kEnableDriveOnlyZero;
    else
        m_config.ConfigOptions &= ~kEnableDriveOnlyZero;
    return PELLIX_SUCCESS;
}

// Called before the channel is opened, so a bad type costs no device access. The switches in Read
// and Write depend on it: their default branch means no sub-address and would silently take an
// unknown type.
bool CFtdiI2cChannel::KnownSubaddressType(EI2cSubaddressType type, const char* transfer) const
{
    if (type == I2cSubaddressNone || type == I2cSubaddressOneByte || type == I2cSubaddressTwoBytes)
        return true;
    KIV_LOG(Common::LogNotice, LogPrefix(), "I2C ", transfer, " aborted - invalid subaddress type ",
            static_cast<int>(type));
    return false;
}

// A buffer longer than the transfer is accepted, and only its first length bytes are used.
bool CFtdiI2cChannel::WriteBufferHolds(const Common::ByteVector& data, std::uint32_t length) const
{
    if (data.size() >= length)
        return true;
    KIV_LOG(Common::LogNotice, LogPrefix(), "I2C write aborted - write buffer size (", data.size(),
            " bytes) is smaller than transfer size (", length, " bytes)");
    return false;
}

PELLIX_RESULT CFtdiI2cChannel::Read(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                    EI2cSubaddressType type, Common::ByteVector& buffer, std::uint32_t length)
{
    if (!KnownSubaddressType(type, "read"))
        return PELLIX_ERROR_INVALID_ARGUMENT;
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    KIV_LOG(Common::LogInformational, LogPrefix(), "Reading ", length,
            " bytes from I2C bus, device address = ", hexByte(deviceAddress),
            ", subaddress = ", hexHalfWord(subaddress));
    // In one-byte mode the upper half of the sub-address is dropped, so 0x1234 addresses 0x34.
    switch (type)
    {
        case I2cSubaddressOneByte:
            return ReadSubaddress8(deviceAddress, static_cast<std::uint8_t>(subaddress & 0xFF), buffer,
                                   length);
        case I2cSubaddressTwoBytes:
            return ReadSubaddress16(deviceAddress, subaddress, buffer, length);
        default:
            return ReadWithoutSubaddress(deviceAddress, buffer, length);
    }
}

// Does not open the channel itself, so callers must have done that before Handle() is used. The
// buffer gets exactly length bytes before the driver call, and earlier contents past that length
// are lost.
PELLIX_RESULT CFtdiI2cChannel::ReadWithoutSubaddress(std::uint8_t deviceAddress, Common::ByteVector& buffer,
                                                     std::uint32_t length)
{
    buffer.resize(length);
    return Mpsse()->I2c_DeviceRead(Handle(), deviceAddress, length, buffer, true, true, true, false);
}

PELLIX_RESULT CFtdiI2cChannel::ReadAfterSubaddress(std::uint8_t deviceAddress,
                                                   const Common::ByteVector& subaddressBytes,
                                                   Common::ByteVector& buffer, std::uint32_t length)
{
    // Needed because the public sub-address reads can be called directly, without passing through
    // Read.
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    // No stop after the sub-address, so the read begins with a repeated start.
    result = WriteRaw(deviceAddress, subaddressBytes, static_cast<std::uint32_t>(subaddressBytes.size()),
                      true, false);
    // Without this return a failed sub-address write would be followed by a read from whatever
    // position the device happens to hold.
    if (result != PELLIX_SUCCESS)
        return result;
    return ReadWithoutSubaddress(deviceAddress, buffer, length);
}

PELLIX_RESULT CFtdiI2cChannel::ReadSubaddress8(std::uint8_t deviceAddress, std::uint8_t subaddress,
                                               Common::ByteVector& buffer, std::uint32_t length)
{
    return ReadAfterSubaddress(deviceAddress, Common::ByteVector{subaddress}, buffer, length);
}

PELLIX_RESULT CFtdiI2cChannel::ReadSubaddress16(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                                Common::ByteVector& buffer, std::uint32_t length)
{
    // High byte first: 0x1234 is sent as 0x12, then 0x34. The casts keep the low eight bits of
    // each value.
    Common::ByteVector bytes{static_cast<std::uint8_t>(subaddress >> 8),
                             static_cast<std::uint8_t>(subaddress)};
    return ReadAfterSubaddress(deviceAddress, bytes, buffer, length);
}

// Sends the data and, if verify is set, reads the same range back and compares it. The start and
// stop flags apply to the write alone; the read-back uses its own.
PELLIX_RESULT CFtdiI2cChannel::Write(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                     EI2cSubaddressType type, const Common::ByteVector& data,
                                     std::uint32_t length, bool verify, bool startBit, bool stopBit)
{
    if (!KnownSubaddressType(type, "write"))
        return PELLIX_ERROR_INVALID_ARGUMENT;
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    KIV_LOG(Common::LogInformational, LogPrefix(), "Writing ", length,
            " bytes to I2C bus, device address = ", hexByte(deviceAddress),
            ", subaddress = ", hexHalfWord(subaddress));
    // Protects the comparison further down as well, which walks length bytes of data.
    if (!WriteBufferHolds(data, length))
        return PELLIX_ERROR_INVALID_ARGUMENT;
    switch (type)
    {
        case I2cSubaddressOneByte:
            result = WriteSubaddress8(deviceAddress, static_cast<std::uint8_t>(subaddress & 0xFF), data,
                                      length, startBit, stopBit);
            break;
        case I2cSubaddressTwoBytes:
            result = WriteSubaddress16(deviceAddress, subaddress, data, length, startBit, stopBit);
            break;
        default:
            result = WriteRaw(deviceAddress, data, length, startBit, stopBit);
            break;
    }
    if (result != PELLIX_SUCCESS || !verify)
        return result;

    // The read-back uses the same address, sub-address and type. Device registers that change by
    // themselves or do not return what was written will therefore fail verification although the
    // write was accepted.
    Common::ByteVector readBack;
    result = Read(deviceAddress, subaddress, type, readBack, length);
    if (result != PELLIX_SUCCESS)
        return result;
    // Read has sized readBack to length, so both ranges are long enough. For 5 bytes of data and a
    // length of 3, only the first 3 are compared.
    if (!std::equal(data.begin(), data.begin() + length, readBack.begin()))
    {
        KIV_LOG(Common::LogNotice, LogPrefix(), "Failed to verify I2C write");
        return PELLIX_ERROR_I2C_VERIFY;
    }
    return PELLIX_SUCCESS;
}

// The start and stop flags pass straight through, which lets a caller build one transaction from
// several calls or, as ReadAfterSubaddress does, leave out the stop.
PELLIX_RESULT CFtdiI2cChannel::WriteRaw(std::uint8_t deviceAddress, const Common::ByteVector& data,
                                        std::uint32_t length, bool startBit, bool stopBit)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    if (!WriteBufferHolds(data, length))
        return PELLIX_ERROR_INVALID_ARGUMENT;
    return Mpsse()->I2c_DeviceWrite(Handle(), deviceAddress, length, data, startBit, stopBit, true, false);
}

// The frame arrives by value holding the sub-address bytes and grows into the complete message. A
// two-byte sub-address with 3 data bytes becomes a 5-byte write.
PELLIX_RESULT CFtdiI2cChannel::WriteAfterSubaddress(std::uint8_t deviceAddress, Common::ByteVector frame,
                                                    const Common::ByteVector& data, std::uint32_t length,
                                                    bool startBit, bool stopBit)
{
    // Must precede the insert, which would otherwise run past the end of data. The check in
    // WriteRaw cannot catch this, since it compares the frame with its own size.
    if (!WriteBufferHolds(data, length))
        return PELLIX_ERROR_INVALID_ARGUMENT;
    // Sub-address and data go out as one transaction.
    frame.insert(frame.end(), data.begin(), data.begin() + length);
    return WriteRaw(deviceAddress, frame, static_cast<std::uint32_t>(frame.size()), startBit, stopBit);
}

PELLIX_RESULT CFtdiI2cChannel::WriteSubaddress8(std::uint8_t deviceAddress, std::uint8_t subaddress,
                                                const Common::ByteVector& data, std::uint32_t length,
                                                bool startBit, bool stopBit)
{
    return WriteAfterSubaddress(deviceAddress, Common::ByteVector{subaddress}, data, length, startBit,
                                stopBit);
}

PELLIX_RESULT CFtdiI2cChannel::WriteSubaddress16(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                                 const Common::ByteVector& data, std::uint32_t length,
                                                 bool startBit, bool stopBit)
{
    Common::ByteVector bytes{static_cast<std::uint8_t>(subaddress >> 8),
                             static_cast<std::uint8_t>(subaddress)};
    return WriteAfterSubaddress(deviceAddress, bytes, data, length, startBit, stopBit);
}
} // namespace Pellix
