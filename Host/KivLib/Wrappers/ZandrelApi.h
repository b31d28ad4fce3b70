#pragma once
// The FX3 access library as the core library holds it: one thin wrapper per lower handle, each operation
// forwarding to the export of the same name. The wrappers add only buffer checks, buffer resizing and a few
// fixed arguments; the last shared owner of a wrapper destroys its lower object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Zandrel.h"

namespace Zandrel
{
using ByteBuffer = std::vector<std::uint8_t>;

// The wrappers' own refusal of a buffer that does not hold what its length and offset say.
constexpr ZANDREL_RESULT kWrapperBufferRefused = static_cast<ZANDREL_RESULT>(0x80000000u);

class ICypressFx3EnumeratorApi
{
public:
    virtual ZANDREL_RESULT EnumerateDevicesAndAutoDownloadFirmware(const std::string& firmwareImagePath,
                                                                   GUID driverGuid) = 0;
    virtual ZANDREL_RESULT EnumerateDevices(GUID driverGuid) = 0;
    virtual ZANDREL_RESULT GetConnectedDeviceCount(std::uint8_t* count) = 0;
    virtual ZANDREL_RESULT GetDeviceInfo(std::uint8_t index, CypressFx3DeviceInfo_t* info) = 0;
    virtual ZANDREL_RESULT EraseFx3FlashOnDevicesRunningObsoleteFirmware() = 0;
    virtual ~ICypressFx3EnumeratorApi() = default;
};

class ICypressFx3ChannelApi
{
public:
    virtual ZANDREL_RESULT OpenChannel() = 0;
    virtual ZANDREL_RESULT CloseChannel() = 0;
    virtual ZANDREL_RESULT ProgramFx3FirmwareToRam(const std::string& imagePath) = 0;
    // Writes an FX3 firmware image into the controller's own boot flash.
    virtual ZANDREL_RESULT ProgramFx3SpiFlash(const std::string& imagePath) = 0;
    virtual ZANDREL_RESULT GetFirmwareVersion(std::uint8_t version[4]) = 0;
    virtual ZANDREL_RESULT InitialiseSlaveFifo(int mode) = 0;
    virtual ZANDREL_RESULT StartBootloader() = 0;
    virtual ZANDREL_RESULT ReadModuleSpiFlashId(std::uint32_t* id) = 0;
    virtual ZANDREL_RESULT SetModuleSpiFlashDataWidth(ESpiFlashDataWidth width) = 0;
    virtual ZANDREL_RESULT ProgramSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                           const ByteBuffer& data, bool preserve, bool verify) = 0;
    // From length bytes of the caller's memory, which the lower library copies only once they are known to
    // fit the flash.
    virtual ZANDREL_RESULT ProgramSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                           const std::uint8_t* data, bool preserve, bool verify) = 0;
    virtual ZANDREL_RESULT ProgramSpiFlashFromFile(int target, std::uint32_t address, const std::string& path,
                                                   bool preserve, bool verify) = 0;
    virtual ZANDREL_RESULT EraseSpiFlashChip(int target) = 0;
    virtual ZANDREL_RESULT EraseSpiFlashPartial(int target, std::uint32_t address, std::uint32_t length,
                                                bool preserve) = 0;
    virtual ZANDREL_RESULT ReadSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                        ByteBuffer& buffer) = 0;
    // Into length bytes of the caller's memory, which the lower library writes only when the read succeeded:
    // nothing is sized from the length before the flash's own range check.
    virtual ZANDREL_RESULT ReadSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                        std::uint8_t* buffer) = 0;
    virtual ZANDREL_RESULT ReadSpiFlashToFile(int target, std::uint32_t address, std::uint32_t length,
                                              const std::string& path) = 0;
    virtual ZANDREL_RESULT ReadSpiFlashChipToFile(int target, const std::string& path) = 0;
    virtual ZANDREL_RESULT TestSpiFlash(int target, std::uint32_t address, std::uint32_t size, bool preserve,
                                        int pattern) = 0;
    // The whole buffer is the bitstream.
    virtual ZANDREL_RESULT ProgramFpga(const ByteBuffer& data) = 0;
    virtual ZANDREL_RESULT BootFpgaFromFlash(std::uint32_t timeoutMs) = 0;
    virtual ZANDREL_RESULT ProgramFpgaFromFile(const std::string& path) = 0;
    virtual ZANDREL_RESULT WriteI2c(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                    EI2cSubaddressType subaddressType, const ByteBuffer& data,
                                    std::uint32_t length, bool verify) = 0;
    virtual ZANDREL_RESULT ReadI2c(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                   EI2cSubaddressType subaddressType, ByteBuffer& buffer,
                                   std::uint32_t length) = 0;
    virtual ZANDREL_RESULT DriveI2cSdaLow(std::uint32_t milliseconds) = 0;
    // Sends length bytes of the buffer from offset on.
    virtual ZANDREL_RESULT BulkTransfer_Send(const ByteBuffer& data, std::uint32_t length,
                                             std::uint32_t offset) = 0;
    // Receives length bytes into the buffer from offset on.
    virtual ZANDREL_RESULT BulkTransfer_Receive(ByteBuffer& buffer, std::uint32_t length,
                                                std::uint32_t offset) = 0;
    virtual ZANDREL_RESULT OverlappedSend_Start(std::uint8_t* buffer, std::uint32_t length,
                                                OVERLAPPED* overlapped, std::uint8_t** context) = 0;
    virtual ZANDREL_RESULT OverlappedSend_Finish(OVERLAPPED* overlapped, std::uint8_t* buffer,
                                                 std::uint8_t* context, int* transferred) = 0;
    virtual ZANDREL_RESULT OverlappedReceive_Start(std::uint8_t* buffer, std::uint32_t length,
                                                   OVERLAPPED* overlapped, std::uint8_t** context) = 0;
    virtual ZANDREL_RESULT OverlappedReceive_Finish(OVERLAPPED* overlapped, std::uint8_t* buffer,
                                                    std::uint8_t* context, int* transferred) = 0;
    virtual ZANDREL_RESULT OverlappedSend_WaitForCompletion(OVERLAPPED* overlapped,
                                                            std::uint32_t milliseconds) = 0;
    virtual ZANDREL_RESULT OverlappedReceive_WaitForCompletion(OVERLAPPED* overlapped,
                                                               std::uint32_t milliseconds) = 0;
    virtual ZANDREL_RESULT GetErrorCounts(std::uint32_t* phyErrors, std::uint32_t* linkErrors) = 0;
    virtual ZANDREL_RESULT GetOperationalUsbSpeed(int* speed) = 0;
    virtual ~ICypressFx3ChannelApi() = default;
};

class CCypressFx3ChannelApi : public ICypressFx3ChannelApi
{
public:
    CCypressFx3ChannelApi() = default;
    CCypressFx3ChannelApi(const CCypressFx3ChannelApi&) = delete;
    CCypressFx3ChannelApi& operator=(const CCypressFx3ChannelApi&) = delete;

    ZANDREL_RESULT OpenChannel() override;
    ZANDREL_RESULT CloseChannel() override;
    ZANDREL_RESULT ProgramFx3FirmwareToRam(const std::string& imagePath) override;
    ZANDREL_RESULT ProgramFx3SpiFlash(const std::string& imagePath) override;
    ZANDREL_RESULT GetFirmwareVersion(std::uint8_t version[4]) override;
    ZANDREL_RESULT InitialiseSlaveFifo(int mode) override;
    ZANDREL_RESULT StartBootloader() override;
    ZANDREL_RESULT ReadModuleSpiFlashId(std::uint32_t* id) override;
    ZANDREL_RESULT SetModuleSpiFlashDataWidth(ESpiFlashDataWidth width) override;
    ZANDREL_RESULT ProgramSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                   const ByteBuffer& data, bool preserve, bool verify) override;
    ZANDREL_RESULT ProgramSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                   const std::uint8_t* data, bool preserve, bool verify) override;
    ZANDREL_RESULT ProgramSpiFlashFromFile(int target, std::uint32_t address, const std::string& path,
                                           bool preserve, bool verify) override;
    ZANDREL_RESULT EraseSpiFlashChip(int target) override;
    ZANDREL_RESULT EraseSpiFlashPartial(int target, std::uint32_t address, std::uint32_t length,
                                        bool preserve) override;
    ZANDREL_RESULT ReadSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                ByteBuffer& buffer) override;
    ZANDREL_RESULT ReadSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                std::uint8_t* buffer) override;
    ZANDREL_RESULT ReadSpiFlashToFile(int target, std::uint32_t address, std::uint32_t length,
                                      const std::string& path) override;
    ZANDREL_RESULT ReadSpiFlashChipToFile(int target, const std::string& path) override;
    ZANDREL_RESULT TestSpiFlash(int target, std::uint32_t address, std::uint32_t size, bool preserve,
                                int pattern) override;
    ZANDREL_RESULT ProgramFpga(const ByteBuffer& data) override;
    ZANDREL_RESULT BootFpgaFromFlash(std::uint32_t timeoutMs) override;
    ZANDREL_RESULT ProgramFpgaFromFile(const std::string& path) override;
    ZANDREL_RESULT WriteI2c(std::uint8_t deviceAddress, std::uint16_t subaddress,
                            EI2cSubaddressType subaddressType, const ByteBuffer& data, std::uint32_t length,
                            bool verify) override;
    ZANDREL_RESULT ReadI2c(std::uint8_t deviceAddress, std::uint16_t subaddress,
                           EI2cSubaddressType subaddressType, ByteBuffer& buffer,
                           std::uint32_t length) override;
    ZANDREL_RESULT DriveI2cSdaLow(std::uint32_t milliseconds) override;
    ZANDREL_RESULT BulkTransfer_Send(const ByteBuffer& data, std::uint32_t length,
                                     std::uint32_t offset) override;
    ZANDREL_RESULT BulkTransfer_Receive(ByteBuffer& buffer, std::uint32_t length,
                                        std::uint32_t offset) override;
    ZANDREL_RESULT OverlappedSend_Start(std::uint8_t* buffer, std::uint32_t length, OVERLAPPED* overlapped,
                                        std::uint8_t** context) override;
    ZANDREL_RESULT OverlappedSend_Finish(OVERLAPPED* overlapped, std::uint8_t* buffer, std::uint8_t* context,
                                         int* transferred) override;
    ZANDREL_RESULT OverlappedReceive_Start(std::uint8_t* buffer, std::uint32_t length, OVERLAPPED* overlapped,
                                           std::uint8_t** context) override;
    ZANDREL_RESULT OverlappedReceive_Finish(OVERLAPPED* overlapped, std::uint8_t* buffer,
                                            std::uint8_t* context, int* transferred) override;
    ZANDREL_RESULT OverlappedSend_WaitForCompletion(OVERLAPPED* overlapped,
                                                    std::uint32_t milliseconds) override;
    ZANDREL_RESULT OverlappedReceive_WaitForCompletion(OVERLAPPED* overlapped,
                                                       std::uint32_t milliseconds) override;
    ZANDREL_RESULT GetErrorCounts(std::uint32_t* phyErrors, std::uint32_t* linkErrors) override;
    ZANDREL_RESULT GetOperationalUsbSpeed(int* speed) override;

    // Destroys the lower channel (closing it when open) and deletes the wrapper: the deleter of the
    // factory's shared pointers.
    void Release();

    // The lower channel, null until an enumerator created it and again after Release.
    ZandrelChannelHandle Handle() const { return m_handle; }

private:
    friend class CCypressFx3EnumeratorApi;

    ZandrelChannelHandle m_handle = nullptr;
};

class CCypressFx3EnumeratorApi : public ICypressFx3EnumeratorApi
{
public:
    CCypressFx3EnumeratorApi() = default;
    CCypressFx3EnumeratorApi(const CCypressFx3EnumeratorApi&) = delete;
    CCypressFx3EnumeratorApi& operator=(const CCypressFx3EnumeratorApi&) = delete;

    ZANDREL_RESULT EnumerateDevicesAndAutoDownloadFirmware(const std::string& firmwareImagePath,
                                                           GUID driverGuid) override;
    ZANDREL_RESULT EnumerateDevices(GUID driverGuid) override;
    ZANDREL_RESULT GetConnectedDeviceCount(std::uint8_t* count) override;
    ZANDREL_RESULT GetDeviceInfo(std::uint8_t index, CypressFx3DeviceInfo_t* info) override;
    ZANDREL_RESULT EraseFx3FlashOnDevicesRunningObsoleteFirmware() override;

    // Creates the lower channel of the listed device into the channel wrapper (the module enumerator's way
    // to fill a wrapper's handle).
    ZANDREL_RESULT CreateChannel(std::uint8_t deviceIndex, CCypressFx3ChannelApi& channel);

    // Destroys the lower enumerator and deletes the wrapper: the deleter of the factory's shared pointer.
    void Release();

private:
    friend std::shared_ptr<CCypressFx3EnumeratorApi> CreateCypressFx3EnumeratorApi();
    ~CCypressFx3EnumeratorApi() override = default;

    ZandrelDeviceEnumeratorHandle m_handle = nullptr;
};

// Each factory gives a shared pointer whose last owner releases the wrapper, or an empty one on failure.
std::shared_ptr<CCypressFx3EnumeratorApi> CreateCypressFx3EnumeratorApi();
std::shared_ptr<CCypressFx3ChannelApi> CreateCypressFx3ChannelApi();
} // namespace Zandrel
