#pragma once
// The core library's object for one identified module: every module operation of the C interface is a
// virtual operation here, with one implementation per USB interface.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KivLib.h"
#include "KivLib/Eeprom/I2cEepromDevice.h"
#include "KivLib/Modules/ModuleDescriptor.h"

namespace KivLib
{
using ByteBuffer = std::vector<std::uint8_t>;

class CModuleChannel
{
public:
    CModuleChannel(const ModuleDescriptor& descriptor, std::shared_ptr<II2cEepromDevice> eeprom);
    virtual ~CModuleChannel() = default;
    CModuleChannel(const CModuleChannel&) = delete;
    CModuleChannel& operator=(const CModuleChannel&) = delete;

    virtual EModuleInterfaceType GetInterfaceType() const = 0;
    virtual KIVLIB_RESULT ProgramSpiFlashFromFile(std::uint32_t startAddress, const std::string& path,
                                                  int dataWidth, bool preserveBoundaryData, bool verify,
                                                  bool bootAfterProgramming, std::uint32_t bootTimeoutMs) = 0;
    // From size bytes of the caller's memory, of which length are asked for (fewer are refused). They are
    // handed down as they are, and the lower library copies them only once it knows they fit the flash: a
    // length past its end costs no memory and reads nothing past the caller's bytes.
    virtual KIVLIB_RESULT ProgramSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                          const std::uint8_t* data, std::size_t size, int dataWidth,
                                          bool preserveBoundaryData, bool verify, bool bootAfterProgramming,
                                          std::uint32_t bootTimeoutMs) = 0;
    KIVLIB_RESULT ProgramSpiFlash(std::uint32_t startAddress, std::uint32_t length, const ByteBuffer& data,
                                  int dataWidth, bool preserveBoundaryData, bool verify,
                                  bool bootAfterProgramming, std::uint32_t bootTimeoutMs)
    {
        return ProgramSpiFlash(startAddress, length, data.data(), data.size(), dataWidth,
                               preserveBoundaryData, verify, bootAfterProgramming, bootTimeoutMs);
    }
    // Into length bytes of the caller's memory, written only by a read that succeeded. No buffer is sized
    // from the length here: a range past the end of the flash is refused before anything is read.
    virtual KIVLIB_RESULT ReadSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                       std::uint8_t* out) = 0;
    virtual KIVLIB_RESULT ReadSpiFlashToFile(std::uint32_t startAddress, std::uint32_t length,
                                             const std::string& path) = 0;
    virtual KIVLIB_RESULT ReadSpiFlashChipToFile(const std::string& path) = 0;
    virtual KIVLIB_RESULT EraseSpiFlashChip() = 0;
    virtual KIVLIB_RESULT EraseSpiFlashPartial(std::uint32_t startAddress, std::uint32_t length,
                                               bool preserveBoundaryData) = 0;
    virtual KIVLIB_RESULT TestSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                       bool preserveBoundaryData, int pattern) = 0;
    virtual KIVLIB_RESULT ProgramFpgaFromFile(const std::string& path) = 0;
    virtual KIVLIB_RESULT ProgramFpga(const ByteBuffer& data) = 0;
    virtual KIVLIB_RESULT BootFpgaFromSpiFlash(std::uint32_t bootTimeoutMs) = 0;
    virtual KIVLIB_RESULT OpenI2cAccess(std::uint32_t clockRateHz) = 0;
    virtual KIVLIB_RESULT CloseI2cAccess() = 0;
    virtual KIVLIB_RESULT I2cRead(std::uint8_t deviceAddress, std::uint32_t subAddress, int subAddressKind,
                                  std::uint32_t length, ByteBuffer& buffer) = 0;
    virtual KIVLIB_RESULT I2cWrite(std::uint8_t deviceAddress, std::uint32_t subAddress, int subAddressKind,
                                   const ByteBuffer& data) = 0;
    virtual KIVLIB_RESULT ClearEeprom() = 0;
    virtual KIVLIB_RESULT SetProgressCallbackFunction(int operation, ProgressCallbackFunction callback,
                                                      void* user) = 0;

    const ModuleDescriptor& Descriptor() const { return m_descriptor; }
    const std::string& LogPrefix() const { return m_logPrefix; }

protected:
    // Whether the range lies inside a flash of flashSize bytes, computed without wrapping; a range that does
    // not is logged as the refusal of the operation ("Reading SPI flash" and the like). Every flash operation
    // takes exactly the range it is given or none of it.
    bool RangeInsideFlash(const char* operation, std::uint32_t startAddress, std::uint32_t length,
                          std::uint64_t flashSize) const;

    ModuleDescriptor m_descriptor;
    std::shared_ptr<II2cEepromDevice> m_eeprom;
    std::string m_logPrefix;
};

// The test buffer of a flash test; empty for a pattern that is not one of ETestPattern's.
ByteBuffer MakeFlashTestBuffer(int pattern, std::uint32_t length);

// The caller's sub-address kind as the lower libraries take it: 0 and 2 as they stand, anything else 1.
EI2cSubaddressType I2cSubaddressKindOf(int subAddressKind);
} // namespace KivLib
