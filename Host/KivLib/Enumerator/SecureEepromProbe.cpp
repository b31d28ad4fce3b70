#include "KivLib/Enumerator/SecureEepromProbe.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"

namespace KivLib
{
namespace
{
// Count 4, status 0x11 (just woken), two CRC bytes. A constant with nothing to destroy: identification
// threads may still compare with it while the process exits.
constexpr std::array<std::uint8_t, 4> kAtsha204aWakeAnswer{0x04, 0x11, 0x33, 0x43};
constexpr std::uint8_t kAtsha204aResetAddress = 0x00;
constexpr std::uint8_t kAtsha204aSleepCommand = 0x01;
constexpr std::uint8_t kAtsha204aSleepWord = 0x01;
constexpr std::uint8_t kDs28cn01CommunicationModeRegister = 0xA8;
constexpr std::uint8_t kDs28cn01I2cMode = 0x00;

bool DetectAtsha204a(IModuleI2cBus& bus, std::uint8_t address)
{
    KIV_LOG(Common::LogDebug, "Attempting to wake Atmel ATSHA204A device");
    // A chip that is already awake (traffic to other devices on the bus wakes it too, when SDA stays low
    // long enough) ignores the wake and answers with its last output: put it to sleep first. A sleeping
    // chip does not acknowledge this, and nothing else answers at its address.
    bus.Write(address, kAtsha204aSleepWord, {0x00});
    bus.WakeAtsha204a();
    std::vector<std::uint8_t> answer(kAtsha204aWakeAnswer.size(), 0x00);
    bus.Read(address, kAtsha204aResetAddress, static_cast<std::uint32_t>(answer.size()), answer);
    if (!std::equal(answer.begin(), answer.end(), kAtsha204aWakeAnswer.begin(), kAtsha204aWakeAnswer.end()))
    {
        KIV_LOG(Common::LogDebug, "Atmel ATSHA204A device not detected");
        return false;
    }
    KIV_LOG(Common::LogDebug, "Atmel ATSHA204A device detected");
    // Back to sleep, so that its watchdog does not run out in the middle of the driver's first command.
    bus.Write(address, kAtsha204aResetAddress, {kAtsha204aSleepCommand});
    return true;
}

bool DetectDs28cn01(IModuleI2cBus& bus, std::uint8_t address)
{
    KIV_LOG(Common::LogDebug, "Attempting to set Maxim DS28CN01 device communication mode to I2C");
    if (!bus.Write(address, kDs28cn01CommunicationModeRegister, {kDs28cn01I2cMode}))
    {
        KIV_LOG(Common::LogDebug, "Could not set Maxim DS28CN01 device communication mode to I2C");
        return false;
    }
    std::vector<std::uint8_t> byte(1, 0x00);
    if (!bus.Read(address, 0x00, 1, byte))
    {
        KIV_LOG(Common::LogDebug, "Maxim DS28CN01 device not detected");
        return false;
    }
    KIV_LOG(Common::LogDebug, "Maxim DS28CN01 device detected");
    return true;
}
} // namespace

bool DetectSecureEeprom(IModuleI2cBus& bus, std::uint8_t address)
{
    KIV_LOG(Common::LogDebug, "Checking for presence of I2C device at address 0x",
            Common::toHexStringA(address));
    if (address == kAtsha204aProbeAddress)
        return DetectAtsha204a(bus, address);
    if (address == 0x5C || address == 0x50)
        return DetectDs28cn01(bus, address);
    return false;
}
} // namespace KivLib
