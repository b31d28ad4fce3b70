#pragma once
// A device on a SPI bus, at byte level (mode 0, most significant bit first). The SPI decoder of an FT2232H
// port and the FX3 firmware model both use it, so the one flash model serves on either bridge.

#include <cstdint>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class ISpiDevice
{
public:
    virtual ~ISpiDevice() = default;
    virtual void select() = 0;
    // One byte in each direction while selected.
    virtual std::uint8_t exchange(std::uint8_t mosi) = 0;
    virtual void deselect() = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
