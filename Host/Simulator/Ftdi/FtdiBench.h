#pragma once
// The "ft2232h" section of a bench file: an array of chips (or one chip object), each
//   {"serialNumber": "SIM00001", "description": "Simulated FT2232H", "manufacturer": "Simulated",
//    "manufacturerId": "SM", "locationId": "0x1011", "highSpeed": true, "eepromPresent": true,
//    "userAreaSize": 256, "userArea": [1, 2], "comPorts": {"A": 5},
//    "timing": {"usbRoundTripUs": 250, "usbWriteUs": 125, "usbByteNs": 33, "commandTimeNs": 150,
//               "listingUs": 1000, "portDetailsUs": 500, "openUs": 5000, "reenumerationMs": 1000},
//    "ports": {"A": {"low": [wiring, ...], "high": [...]}, "B": {...}}}
// Every key is optional. Without them, chip n (from 0) gets serial number "SIM0000<n+1>" and location IDs
// 0x1011 + 0x100 n (port A) and one more (port B). Wirings: Simulator/Bench/PortWiringTypes.h.

#include "Simulator/Bench/Bench.h"
#include "Simulator/Ftdi/Ft2232h.h"

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// Adds the chips of an "ft2232h" section to the bench; throws std::runtime_error on a bad section.
void loadFt2232hSection(CBench& bench, const nlohmann::json& section);

// Makes the FT2232H known to the bench core: its installer into Ftd2xx, the "ft2232h" section and the wiring
// kinds of its ports.
void registerFtdiBench();
} // namespace Simulator
KIV_COMPONENT_API_END
