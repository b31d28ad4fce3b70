#pragma once
// The module channel of a module on an FT2232H base board: five channels of the FTDI access library, and the
// board's eight control lines, driven in a fixed pattern around every kind of access and returned to the
// idle pattern after it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "KivLib/Modules/CModuleChannel.h"
#include "KivLib/Modules/GpioPatterns.h"
#include "KivLib/Wrappers/PellixApi.h"

namespace KivLib
{
// The five lower channels of one module; the JTAG channel is absent when the FT2232H's port A was not found.
struct FtdiChannelSet_t
{
    std::shared_ptr<Pellix::CFtdiBaseChannelApi> base;
    std::shared_ptr<Pellix::CFtdiI2cChannelApi> i2c;
    std::shared_ptr<Pellix::CFtdiSpiChannelApi> spi;
    std::shared_ptr<Pellix::CFtdiSpiFlashChannelApi> spiFlash;
    std::shared_ptr<Pellix::CFtdiJtagChannelApi> jtag;
};

// Clock rates and latency timers of the operations.
constexpr std::uint32_t kFlashClockHz = 15000000;
constexpr std::uint8_t kFlashLatencyTimerMs = 1;
constexpr std::uint32_t kFpgaConfigurationClockHz = 30000000;
constexpr std::uint32_t kBootClockHz = 15000000;
constexpr std::uint8_t kFpgaLatencyTimerMs = 16;
// The FPGA's INIT_N rises within milliseconds of its configuration start; a board on which it has not risen
// after this long holds no working FPGA.
constexpr std::uint32_t kInitWaitLimitMs = 1000;
constexpr std::uint32_t kInitPollMs = 10;

class CFtdiModuleChannel : public CModuleChannel
{
public:
    CFtdiModuleChannel(const FtdiChannelSet_t& channels, const ModuleDescriptor& descriptor,
                       std::shared_ptr<II2cEepromDevice> eeprom);

    EModuleInterfaceType GetInterfaceType() const override { return ModuleInterfaceFtdi2232h; }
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

    KIVLIB_RESULT CyclePort(bool reopen);
    KIVLIB_RESULT OpenJtagAccess(std::uint32_t clockRateHz);
    KIVLIB_RESULT CloseJtagAccess();

    const FtdiChannelSet_t& Channels() const { return m_channels; }

private:
    using ProgressEntry = std::pair<ProgressCallbackFunction, void*>;

    // The frame of every flash operation: configure, open in the flash-access pattern, pulse line 3, the
    // work, then the idle pattern and close, on every exit.
    template <typename Work> KIVLIB_RESULT RunFlashOperation(Work work);
    KIVLIB_RESULT PulseFlashAccessPin();
    // Whether the flash holds the last byte of the range: read, as a read past the flash's end is refused.
    bool LastByteOfRangeReads(std::uint32_t startAddress, std::uint32_t length);
    void LogFlashRead(std::uint32_t startAddress, std::uint32_t length) const;
    KIVLIB_RESULT ApplyDataWidth(int dataWidth);
    KIVLIB_RESULT ProgramFlashImage(std::uint32_t startAddress, const std::string& path,
                                    bool preserveBoundaryData, bool verify);
    KIVLIB_RESULT ConfigureSpi(std::uint32_t clockHz, std::uint8_t latencyTimerMs);
    KIVLIB_RESULT ReadGpioPins(GpioPattern& pattern);
    KIVLIB_RESULT AwaitInitHigh();
    KIVLIB_RESULT ConfigureFpga(const ByteBuffer& data, bool altera);
    KIVLIB_RESULT BootAfterProgramming(KIVLIB_RESULT result, bool boot, std::uint32_t bootTimeoutMs);

    void Report(int operation, int state, int value) const;
    static void SpiProgressTrampoline(int operation, int state, int value, void* user);
    static void SpiFlashProgressTrampoline(int operation, int state, int value, void* user);
    static void I2cProgressTrampoline(int operation, int state, int value, void* user);

    FtdiChannelSet_t m_channels;
    std::map<int, ProgressEntry> m_progress;
};

// The lower channels of the module whose port B is the device index: base, I2C, SPI and SPI flash on it,
// JTAG on the FT2232H's port A (the device whose location ID is one less). 0, or 0x80000022 when a channel
// other than JTAG could not be made; without port A the set has no JTAG channel.
KIVLIB_RESULT CreateFtdiChannels(Pellix::IFtdiEnumeratorApi& enumerator, std::uint8_t deviceIndex,
                                 FtdiChannelSet_t& channels);

// The device index of port A of the FT2232H whose port B is deviceIndex; false when no device has its
// location ID minus one.
bool FindJtagDeviceIndex(Pellix::IFtdiEnumeratorApi& enumerator, std::uint8_t deviceIndex,
                         std::uint8_t& jtagDeviceIndex);
} // namespace KivLib
