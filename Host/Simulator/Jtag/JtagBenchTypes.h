#pragma once
// JTAG chains described in bench files:
//   {"type": "jtag-chain", "devices": [
//       {"irLength": 6, "idcode": "0x13631093", "idcodeInstruction": "0x09",
//        "dataRegisters": [{"instruction": "0x02", "width": 32}]},
//       ...]}
// Devices are listed in the order TDI reaches them. Numbers may be JSON numbers or decimal or "0x"
// hexadecimal texts; "idcode" (0 or absent: none), "idcodeInstruction" (default 1) and "dataRegisters" are
// optional.

#include "Simulator/Jtag/JtagChain.h"

#include <memory>

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// Throws std::runtime_error with a readable message for a description it cannot use.
std::shared_ptr<CJtagChain> makeJtagChain(const nlohmann::json& description);

// Makes "jtag-chain" a kind of wiring of a port's lines.
void registerJtagBench();
} // namespace Simulator
KIV_COMPONENT_API_END
