/*
 * Carries the I2C traffic of module identification over either an FTDI or an FX3 channel, so that
 * the probing code needs no knowledge of the bridge. Each class forwards reads and writes to the
 * channel it shares and reduces the bridge's status to true or false. The same channel is handed
 * on to the EEPROM driver made for an address. An ATSHA204A has to be woken before it is read; the
 * wake reports nothing, so the read that follows shows whether it worked.
 */
#include "KivLib/Enumerator/ModuleI2cBus.h"

#include <chrono>

#include "KivLib/Eeprom/AtmelAtsha204aTransports.h"
#include "KivLib/Eeprom/MaximDs28cn01Transports.h"
#include "Os/Os.h"

namespace KivLib
{
namespace
{
// The ATSHA204A answers 2.5 ms after its wake; these waits leave it ample time on either bridge.
constexpr std::chrono::milliseconds kFtdiWakeSettle{50};
constexpr std::chrono::milliseconds kFx3WakeSettle{10};
constexpr std::uint32_t kFx3SdaLowMs = 1;

// Copies what the read gave into the caller's buffer, so that a failed or short read leaves its preset bytes.
void CopyRead(const std::vector<std::uint8_t>& read, std::vector<std::uint8_t>& buffer)
{
    // Stops at the shorter of the two and never resizes the caller's buffer: four bytes read into
    // a buffer of two fill just those two.
    for (std::size_t i = 0; i < read.size() && i < buffer.size(); ++i)
        buffer[i] = read[i];
}
} // namespace

// Decides from the address alone, without bus traffic: 0x64 gives the ATSHA204A, while 0x5C, 0x50
// and even an empty address give the DS28CN01. Whether a chip is present must be established
// separately.
EEepromType EepromTypeAt(std::uint8_t address)
{
    return address == kAtsha204aProbeAddress ? EepromTypeAtmelAtsha204a : EepromTypeMaximDs28cn01;
}

CFtdiModuleI2cBus::CFtdiModuleI2cBus(std::shared_ptr<Pellix::CFtdiI2cChannelApi> channel)
    : m_channel(std::move(channel))
{
}

bool CFtdiModuleI2cBus::Write(std::uint8_t deviceAddress, std::uint8_t subAddress,
                              const std::vector<std::uint8_t>& data)
{
    return m_channel->I2c_Write(deviceAddress, subAddress, I2cSubaddressOneByte, data,
                                static_cast<std::uint32_t>(data.size()), false, true, true) == PELLIX_SUCCESS;
}

bool CFtdiModuleI2cBus::Read(std::uint8_t deviceAddress, std::uint8_t subAddress, std::uint32_t length,
                             std::vector<std::uint8_t>& buffer)
{
    // The bridge fills a scratch vector, so a failed transfer cannot disturb the caller's bytes.
    // The ATSHA204A probe relies on this: it ignores the result, and its preset zeros then fail
    // the comparison.
    std::vector<std::uint8_t> read(length, 0);
    const bool done =
        m_channel->I2c_Read(deviceAddress, subAddress, I2cSubaddressOneByte, read, length) == PELLIX_SUCCESS;
    if (done)
        CopyRead(read, buffer);
    return done;
}

// The write's result is dropped because a missing acknowledge is expected here.
void CFtdiModuleI2cBus::WakeAtsha204a()
{
    // Nobody answers address 0x00; the transfer only holds SDA low through its address byte.
    Write(0x00, 0x00, {0x00});
    Os::sleepFor(kFtdiWakeSettle);
}

std::shared_ptr<II2cEepromDevice> CFtdiModuleI2cBus::MakeEepromDevice(std::uint8_t address,
                                                                      const StandardAddressRecord& addresses)
{
    if (EepromTypeAt(address) == EepromTypeAtmelAtsha204a)
        return std::make_shared<CAtmelAtsha204a_Ftdi>(address, addresses, m_channel);
    return std::make_shared<CMaximDs28cn01_Ftdi>(address, addresses, m_channel);
}

CCypressFx3ModuleI2cBus::CCypressFx3ModuleI2cBus(std::shared_ptr<Zandrel::CCypressFx3ChannelApi> channel)
    : m_channel(std::move(channel))
{
}

bool CCypressFx3ModuleI2cBus::Write(std::uint8_t deviceAddress, std::uint8_t subAddress,
                                    const std::vector<std::uint8_t>& data)
{
    return m_channel->WriteI2c(deviceAddress, subAddress, I2cSubaddressOneByte, data,
                               static_cast<std::uint32_t>(data.size()), false) == ZANDREL_SUCCESS;
}

bool CCypressFx3ModuleI2cBus::Read(std::uint8_t deviceAddress, std::uint8_t subAddress, std::uint32_t length,
                                   std::vector<std::uint8_t>& buffer)
{
    std::vector<std::uint8_t> read(length, 0);
    const bool done =
        m_channel->ReadI2c(deviceAddress, subAddress, I2cSubaddressOneByte, read, length) == ZANDREL_SUCCESS;
    if (done)
        CopyRead(read, buffer);
    return done;
}

void CCypressFx3ModuleI2cBus::WakeAtsha204a()
{
    // This bridge can pull SDA low directly, so no dummy transfer to address 0x00 is needed.
    m_channel->DriveI2cSdaLow(kFx3SdaLowMs);
    Os::sleepFor(kFx3WakeSettle);
}

std::shared_ptr<II2cEepromDevice> CCypressFx3ModuleI2cBus::MakeEepromDevice(
    std::uint8_t address, const StandardAddressRecord& addresses)
{
    if (EepromTypeAt(address) == EepromTypeAtmelAtsha204a)
        return std::make_shared<CAtmelAtsha204a_CypressFx3>(address, addresses, m_channel);
    return std::make_shared<CMaximDs28cn01_CypressFx3>(address, addresses, m_channel);
}
} // namespace KivLib
