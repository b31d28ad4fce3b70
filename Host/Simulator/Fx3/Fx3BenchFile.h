#pragma once
// FX3 devices in a bench file: the "fx3" section is a list of devices (a single object is taken as a list of
// one). Every key is optional:
//   {"serial": "SIM-FX3-0001", "speed": "super" | "high" | "full", "hardwareConfiguration": 2,
//    "reenumerationMs": 500,
//    "running": "bootFlash" | "bootLoader" | "firmware" | "olderFirmware",   (default "bootFlash")
//    "firmwareVersion": "2.1.0.1",                 (for "firmware" and "olderFirmware")
//    "bootFlash": {flash}, "bootFlashImage": "placeholder" | "olderFirmware" | "none",
//    "moduleFlash": {flash},                        (flash descriptions as in the SPI flash section)
//    "i2c": [{I2C device}, ...],                    (as in the I2C bench types)
//    "module": {"fpga": "xilinx", "initDelayMs": 2, "bootDelayMs": 80, "faults": ["done-never-rises"],
//               "systemController": true, "baseboardType": 29, "firmwareDate": [2016, 9, 13]},
//        (the module's FPGA and the base board's system controller, keys as for a "module-board";
//         without it the FPGA is Xilinx-like and no system controller answers)
//    "fpgaBroken": false,                           (the FPGA never raises DONE)
//    "counters": {"phyErrors": 0, "linkErrors": 0, "upstreamResets": 0, "downstreamResets": 0},
//    "faults": {"refuseOpens": 0, "endpointCount": 4, "unsupportedCommands": [18],
//               "unplugAfterTransfers": 100,
//               "transfers": [{"endpoint": "0x82", "kind": "noAnswer" | "stall" | "shortPacket",
//                              "count": 1, "length": 3}],
//               "acks": [{"kind": "wrongEcho" | "status", "command": 0, "value": 256, "count": 1}]}}
// "bootFlashImage" writes the slave-FIFO firmware the program ships (or an older firmware) into the boot
// flash before the device starts, so that "bootFlash" boots it.

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "Simulator/Fx3/Fx3Device.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// Throws std::runtime_error with a readable message for a description it cannot use.
std::shared_ptr<CFx3Device> makeFx3Device(const nlohmann::json& description);

// Makes the FX3 known to the bench core: its installer into the USB access kit and the "fx3" section.
void registerFx3Bench();
} // namespace Simulator
KIV_COMPONENT_API_END
