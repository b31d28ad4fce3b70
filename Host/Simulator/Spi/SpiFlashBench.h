#pragma once
// A flash described in a bench file, for the FT2232H and FX3 sections alike:
//   {"part": "W25Q128JV", "contents": [1, 2, 3], "contentsFile": "image.bin", "contentsOffset": 0,
//    "stuckBits": [{"address": "0x100", "mask": 1, "level": 0}], "stuckBusy": false, "timeScale": 1.0,
//    "busyTimes": "typical" | "maximum" | "spread", "busySeed": 1}
// Every key is optional; the part defaults to defaultSpiFlashPartName() and the cells to erased (0xFF).
// Numbers may be JSON numbers or decimal or "0x" hexadecimal texts. "contentsFile" is read relative to the
// working folder unless absolute.

#include "Simulator/Spi/SpiFlash.h"

#include <memory>

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// Throws std::runtime_error with a readable message for a description it cannot use.
std::shared_ptr<CSpiFlash> makeSpiFlash(const nlohmann::json& description);
} // namespace Simulator
KIV_COMPONENT_API_END
