#pragma once

#include <string>

#include "Ftd2xx/Ftd2xx.h"

namespace Pellix
{
// An FT2232H EEPROM configuration: the driver's programming record together with the four texts its
// pointers refer to. It cannot be copied or moved, so the pointers stay valid for its whole life.
struct FtdiEepromConfig_t
{
    FtdiEepromConfig_t() { pointAtTexts(); }
    FtdiEepromConfig_t(const FtdiEepromConfig_t&) = delete;
    FtdiEepromConfig_t& operator=(const FtdiEepromConfig_t&) = delete;

    void setTexts(const std::string& manufacturer, const std::string& manufacturerId,
                  const std::string& description, const std::string& serialNumber)
    {
        Manufacturer = manufacturer;
        ManufacturerId = manufacturerId;
        Description = description;
        SerialNumber = serialNumber;
        pointAtTexts();
    }

    FT_PROGRAM_DATA ProgramData{};
    std::string Manufacturer;
    std::string ManufacturerId;
    std::string Description;
    std::string SerialNumber;

private:
    void pointAtTexts()
    {
        ProgramData.Manufacturer = Manufacturer.data();
        ProgramData.ManufacturerId = ManufacturerId.data();
        ProgramData.Description = Description.data();
        ProgramData.SerialNumber = SerialNumber.data();
    }
};
} // namespace Pellix
