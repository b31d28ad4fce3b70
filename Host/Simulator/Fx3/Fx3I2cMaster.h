#pragma once
// The FX3 firmware's I2C master: runs one transfer on the module's I2C bus from the firmware's preamble
// (address and sub-address bytes, with a repeated start after byte i when bit i of the control mask is
// set) followed by the data written or read.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Simulator/Bench/I2cDevice.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
struct Fx3I2cPreamble_t
{
    std::uint8_t bytes[8];
    std::uint8_t length;       // 1 to 8 bytes of bytes[] in use
    std::uint16_t controlMask; // bit i: repeated start after byte i
};

class CFx3I2cMaster
{
public:
    void attach(std::shared_ptr<II2cDevice> device) { m_devices.push_back(std::move(device)); }
    const std::vector<std::shared_ptr<II2cDevice>>& devices() const { return m_devices; }

    // false when a byte or an address was not acknowledged (the transfer then ends with a stop).
    bool write(const Fx3I2cPreamble_t& preamble, const std::uint8_t* data, std::size_t length);
    bool read(const Fx3I2cPreamble_t& preamble, std::uint8_t* data, std::size_t length);
    // The firmware holds SDA low for a while and releases it, with no transfer on the bus.
    void holdSdaLow(std::chrono::nanoseconds duration);

private:
    std::vector<std::shared_ptr<II2cDevice>> m_devices;
    std::shared_ptr<II2cDevice> m_active;

    bool sendPreamble(const Fx3I2cPreamble_t& preamble);
    bool startWith(std::uint8_t addressByte);
    void stop();
};
} // namespace Simulator
KIV_COMPONENT_API_END
