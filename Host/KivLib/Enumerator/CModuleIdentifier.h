#pragma once
// The identification of the module behind one USB bridge: probes the module's I2C bus for its secure
// EEPROM, reads the product number and, for a known family, the serial number, configuration and MAC
// address, and asks the base board. At most one module is taken per bridge.

#include <cstdint>
#include <string>

#include "KivLib.h"
#include "KivLib/ConfigurationData/XmlConfigurationData.h"
#include "KivLib/Enumerator/ModuleI2cBus.h"
#include "KivLib/Modules/ModuleDescriptor.h"
#include "KivLib/Modules/UnprogrammedModuleRecord.h"

namespace KivLib
{
struct IdentificationRequest_t
{
    EModuleInterfaceType interfaceType = ModuleInterfaceFtdi2232h;
    std::string interfaceName;
    std::uint8_t deviceIndex = 0;
    bool programmed = true;
    bool unprogrammed = true;
};

enum class EIdentifiedModule
{
    None,
    Programmed,
    Unprogrammed
};

class CModuleIdentifier
{
public:
    CModuleIdentifier(const CXmlConfigurationData& data, IModuleI2cBus& bus,
                      const IdentificationRequest_t& request);

    // 0 with what was found (possibly nothing); a failure ends the identification with nothing taken.
    KIVLIB_RESULT Identify();

    EIdentifiedModule Found() const { return m_found; }
    const ModuleDescriptor& Descriptor() const { return m_descriptor; }
    const UnprogrammedModuleRecord& Record() const { return m_record; }

private:
    KIVLIB_RESULT IdentifyAt(std::uint8_t address);
    KIVLIB_RESULT TakeProgrammedModule(std::uint8_t address, II2cEepromDevice& device,
                                       std::uint32_t productNumber);
    void SetModuleProductInfo(std::uint32_t productNumber);
    KIVLIB_RESULT ReadModuleEepromContent(II2cEepromDevice& device);
    void LogNotRecognised(std::uint8_t address, std::uint16_t familyCode) const;

    const CXmlConfigurationData& m_data;
    IModuleI2cBus& m_bus;
    const IdentificationRequest_t m_request;
    EIdentifiedModule m_found = EIdentifiedModule::None;
    ModuleDescriptor m_descriptor;
    UnprogrammedModuleRecord m_record;
};

// "00:0A:35:01:02:03", most significant byte first; a value of 48 bits or more is no MAC address.
std::string MacAddressText(std::uint64_t mac);
} // namespace KivLib
