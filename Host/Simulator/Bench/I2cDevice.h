#pragma once
// A device on an I2C bus, at byte level. The I2C bus decoder of an FT2232H port and the FX3 firmware model
// both drive devices through this interface, so the same device classes serve on either bridge.

#include <chrono>
#include <cstdint>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class II2cDevice
{
public:
    virtual ~II2cDevice() = default;

    // The 7-bit address the device answers to.
    virtual std::uint8_t address() const = 0;

    // After a start or repeated start with this device's address: true acknowledges (ACK).
    virtual bool start(bool read) = 0;

    // A byte the master wrote; true acknowledges it.
    virtual bool writeByte(std::uint8_t value) = 0;

    // The next byte for the master to read; acknowledged tells whether the master ACKed it (false on the last
    // byte of a read).
    virtual std::uint8_t readByte() = 0;
    virtual void readAcknowledged(bool acknowledged) { (void)acknowledged; }

    // A stop condition ended the transaction.
    virtual void stop() = 0;

    // SDA was low for this long and has just gone high again, whoever held it (a wake pulse for chips that
    // sleep until SDA is held low; a plain bus transfer holds it low for a few clock periods at most).
    virtual void sdaReleased(std::chrono::nanoseconds lowFor) { (void)lowFor; }
};
} // namespace Simulator
KIV_COMPONENT_API_END
