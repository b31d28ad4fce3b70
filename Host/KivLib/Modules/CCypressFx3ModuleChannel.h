#pragma once
// The module channel of a module behind an FX3: the FX3 firmware does the flash, FPGA and I2C work itself,
// so each operation opens the FX3 channel, makes one call of the FX3 library and closes the channel again.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "KivLib/Modules/CModuleChannel.h"
#include "KivLib/Wrappers/ZandrelApi.h"

namespace KivLib
{
class CCypressFx3ModuleChannel : public CModuleChannel
{
public:
    CCypressFx3ModuleChannel(std::shared_ptr<Zandrel::CCypressFx3ChannelApi> channel,
                             const ModuleDescriptor& descriptor, std::shared_ptr<II2cEepromDevice> eeprom);

    EModuleInterfaceType GetInterfaceType() const override { return ModuleInterfaceCypressFx3; }
    KIVLIB_RESULT ProgramSpiFlashFromFile(std::uint32_t startAddress, const std::string& path, int dataWidth,
                                          bool preserveBoundaryData, bool verify, bool bootAfterProgramming,
                                          std::uint32_t bootTimeoutMs) override;
    using CModuleChannel::ProgramSpiFlash;
    KIVLIB_RESULT ProgramSpiFlash(std::uint32_t startAddress, std::uint32_t length, const std::uint8_t* data,
                                  std::size_t size, int dataWidth, bool preserveBoundaryData, bool verify,
                                  bool bootAfterProgramming, std::uint32_t bootTimeoutMs) override;
    KIVLIB_RESULT ReadSpiFlash(std::uint32_t startAddress, std::uint32_t length, std::uint8_t* out) override;
    KIVLIB_RESULT ReadSpiFlashToFile(std::uint32_t startAddress, std::uint32_t length,
                                     const std::string& path) override;
    KIVLIB_RESULT ReadSpiFlashChipToFile(const std::string& path) override;
    KIVLIB_RESULT EraseSpiFlashChip() override;
    KIVLIB_RESULT EraseSpiFlashPartial(std::uint32_t startAddress, std::uint32_t length,
                                       bool preserveBoundaryData) override;
    KIVLIB_RESULT TestSpiFlash(std::uint32_t startAddress, std::uint32_t length, bool preserveBoundaryData,
                               int pattern) override;
    KIVLIB_RESULT ProgramFpgaFromFile(const std::string& path) override;
    KIVLIB_RESULT ProgramFpga(const ByteBuffer& data) override;
    KIVLIB_RESULT BootFpgaFromSpiFlash(std::uint32_t bootTimeoutMs) override;
    KIVLIB_RESULT OpenI2cAccess(std::uint32_t clockRateHz) override;
    KIVLIB_RESULT CloseI2cAccess() override;
    KIVLIB_RESULT I2cRead(std::uint8_t deviceAddress, std::uint32_t subAddress, int subAddressKind,
                          std::uint32_t length, ByteBuffer& buffer) override;
    KIVLIB_RESULT I2cWrite(std::uint8_t deviceAddress, std::uint32_t subAddress, int subAddressKind,
                           const ByteBuffer& data) override;
    KIVLIB_RESULT ClearEeprom() override;
    KIVLIB_RESULT SetProgressCallbackFunction(int operation, ProgressCallbackFunction callback,
                                              void* user) override;

    const std::shared_ptr<Zandrel::CCypressFx3ChannelApi>& Channel() const { return m_channel; }

private:
    using ProgressEntry = std::pair<ProgressCallbackFunction, void*>;

    template <typename Call> KIVLIB_RESULT RunFramed(Call call);
    // On the open channel: the range inside the module's flash, or the refused code. The FX3 library ends a
    // read or an erase at the end of the flash; the operations here take exactly the range they are given.
    KIVLIB_RESULT CheckFlashRange(const char* operation, std::uint32_t startAddress, std::uint32_t length,
                                  KIVLIB_RESULT refused);
    KIVLIB_RESULT ApplyDataWidth(int dataWidth);
    KIVLIB_RESULT ProgramFlashImage(std::uint32_t startAddress, const std::string& path,
                                    bool preserveBoundaryData, bool verify);
    static void ProgressTrampoline(int kind, int state, int value, void* user);

    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> m_channel;
    std::map<int, ProgressEntry> m_progress;
    // Read from the flash's ID the first time a range is checked; the module's flash stays what it is.
    std::optional<std::uint64_t> m_moduleFlashSize;
};
} // namespace KivLib
