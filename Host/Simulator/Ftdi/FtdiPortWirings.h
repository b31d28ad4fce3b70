#pragma once
// The kinds of wiring that the FT2232H model itself brings to a port's lines (PortWiringTypes.h):
// "spi-flash", a SPI flash behind the port's SPI bus decoder, and "pulls", lines pulled low.

namespace KIV_COMPONENT_API Simulator
{
void registerFtdiPortWirings();
} // namespace Simulator
