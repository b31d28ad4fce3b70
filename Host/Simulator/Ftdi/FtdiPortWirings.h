#pragma once
// The kinds of wiring that the FT2232H model itself brings to a port's lines (PortWiringTypes.h):
// "spi-flash", a SPI flash behind the port's SPI bus decoder, and "pulls", lines pulled low.

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
void registerFtdiPortWirings();
} // namespace Simulator
KIV_COMPONENT_API_END
