#pragma once
// The secure EEPROMs as I2C device kinds of bench files, on an FT2232H port's "i2c-bus" or an FX3's "i2c":
//   {"type": "atsha204a", "address": "0x64", "dataZone": [512 bytes], "otpZone": [64 bytes], "locked": false}
//   {"type": "ds28cn01", "address": "0x5C", "identifier": [8 bytes], "memory": [up to 128 bytes]}
// Only "type" is required: the address defaults to the chip's usual one, the ATSHA204A's data zone to
// 0xFF bytes and its OTP zone to erased, the DS28CN01's memory to 0xFF bytes. An ATSHA204A that is not
// "locked" refuses reads of its OTP and data zones as a fresh chip does, whatever "otpZone" holds.

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
void registerSecureEepromBench();
} // namespace Simulator
KIV_COMPONENT_API_END
