/*
 * Asks the system controller on the module's I2C bus which base board it sits on and writes the
 * answer into the module descriptor. The type is read first, and a failed read there ends the
 * detection; only a controller that answered is asked for its firmware date.
 */
#include "KivLib/Enumerator/BaseboardDetection.h"

#include <vector>

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"

namespace KivLib
{
namespace
{
constexpr std::uint8_t kSystemControllerAddress = 0x0D;
constexpr std::uint8_t kBaseboardTypeRegister = 0x28;
constexpr std::uint8_t kFirmwareDateRegister = 0x2B;
// Keeps the low five bits, so a type lies between 0 and 31; a register value of 0xE3 gives type
// 0x03.
constexpr std::uint8_t kBaseboardTypeMask = 0x1F;
} // namespace

std::string GetBaseboardName(std::uint32_t type)
{
    switch (type)
    {
        case BaseboardTypeBrennaWn1R1:
            return "Brenna WN1 (R1)";
        case BaseboardTypeBrennaPlusWn1R4:
            return "Brenna+ WN1 (R4)";
        case BaseboardTypeBrennaWn1R3:
            return "Brenna WN1 (R3)";
        case BaseboardTypeTolvaKt1R2:
            return "Tolva KT1 (R2)";
        case BaseboardTypeBrennaWn1R2:
            return "Brenna WN1 (R2)";
        case BaseboardTypeTolvaKt1R1:
            return "Tolva KT1 (R1)";
        default:
            return "Other (type ID = " + Common::toHexStringA(type) + ")";
    }
}

void DetectBaseboard(IModuleI2cBus& bus, ModuleDescriptor& descriptor)
{
    // Governs the messages on the attempt, on a missing controller and on the version. A detected
    // board is logged whatever this says.
    const bool logSteps = bus.LogsBaseboardSteps();
    if (logSteps)
        KIV_LOG(Common::LogInformational, "Attempting to determine base board type...");
    std::vector<std::uint8_t> type(1, 0x00);
    if (!bus.Read(kSystemControllerAddress, kBaseboardTypeRegister, 1, type))
    {
        // The date fields are not touched on this path, so they keep what the caller's descriptor
        // held.
        descriptor.baseboardType = BaseboardTypeNone;
        if (logSteps)
            KIV_LOG(Common::LogInformational, "No system controller detected - base board not determined.");
        return;
    }
    descriptor.baseboardType = type[0] & kBaseboardTypeMask;
    KIV_LOG(Common::LogInformational, "Detected base board: ", GetBaseboardName(descriptor.baseboardType));
    std::vector<std::uint8_t> date(4, 0x00);
    bus.Read(kSystemControllerAddress, kFirmwareDateRegister, 4, date);
    // The year comes high byte first: 0x07 and 0xE8 make 0x07E8, which is 2024.
    descriptor.firmwareYear = static_cast<std::uint16_t>(date[0] << 8 | date[1]);
    descriptor.firmwareMonth = date[2];
    descriptor.firmwareDay = date[3];
    if (logSteps)
        KIV_LOG(Common::LogInformational, "System controller version: ", descriptor.firmwareYear, ".",
                static_cast<unsigned>(descriptor.firmwareMonth), ".",
                static_cast<unsigned>(descriptor.firmwareDay));
}
} // namespace KivLib
