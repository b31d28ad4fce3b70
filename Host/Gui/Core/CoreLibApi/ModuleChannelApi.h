/*
 * Splits access to a channel in two: an abstract interface to program against, and the class that
 * holds the library's handle. A new wrapper is empty; a creation call of the module enumerator
 * fills it through GetHandleAddress, and from then on the operations act on that channel until
 * Release. Results come back through reference arguments, and library failures as status codes, so
 * a caller has to test the status before it uses a result.
 */
#pragma once
// The window program's view of one core-library module channel: each operation forwards to one export of
// KivLib.h with the wrapped handle first and returns its status unchanged. Held by a shared pointer whose
// deleter is Release, which gives the handle back to the library.

#include "KivLib.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KivLib
{
using ByteVector = std::vector<std::uint8_t>;

// Callers can be written against this type alone, but the enumerator's creation calls accept only
// a ModuleChannelApi behind it, because they need the address of its handle.
class IModuleChannelApi
{
public:
    // The count is one byte, so at most 255 properties can be reported.
    virtual KIVLIB_RESULT GetConfigurationPropertyCount(std::uint8_t& count) = 0;
    virtual KIVLIB_RESULT GetConfigurationProperty(std::uint8_t index, ModuleConfigProperty_t& property) = 0;
    // bootTimeoutMs is handed on even when bootAfterProgramming is false; this layer does not tie
    // the two together.
    virtual KIVLIB_RESULT ProgramSpiFlashFromFile(std::uint32_t startAddress, const std::string& path,
                                                  int dataWidth, bool preserveBoundaryData, bool verify,
                                                  bool bootAfterProgramming, std::uint32_t bootTimeoutMs) = 0;
    virtual KIVLIB_RESULT ProgramSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                          const ByteVector& data, int dataWidth, bool preserveBoundaryData,
                                          bool verify, bool bootAfterProgramming,
                                          std::uint32_t bootTimeoutMs) = 0;
    // Only the first length bytes of data belong to the read. When a larger buffer is reused its
    // size stays as it was, so data.size() does not tell how much was asked for.
    virtual KIVLIB_RESULT ReadSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                       ByteVector& data) = 0;
    virtual KIVLIB_RESULT ReadSpiFlashToFile(std::uint32_t startAddress, std::uint32_t length,
                                             const std::string& path) = 0;
    virtual KIVLIB_RESULT ReadSpiFlashChipToFile(const std::string& path) = 0;
    virtual KIVLIB_RESULT EraseSpiFlashChip() = 0;
    virtual KIVLIB_RESULT EraseSpiFlashPartial(std::uint32_t startAddress, std::uint32_t length,
                                               bool preserveBoundaryData) = 0;
    // pattern is a plain int that is passed on unchecked, so only the library can refuse a value
    // it does not support.
    virtual KIVLIB_RESULT TestSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                       bool preserveBoundaryData, int pattern) = 0;
    // The whole vector is sent. A caller with a partly filled buffer has to cut it to size first,
    // as there is no length argument.
    virtual KIVLIB_RESULT ProgramFpga(const ByteVector& data) = 0;
    virtual KIVLIB_RESULT ProgramFpgaFromFile(const std::string& path) = 0;
    virtual KIVLIB_RESULT BootFpgaFromSpiFlash(std::uint32_t bootTimeoutMs) = 0;
    virtual KIVLIB_RESULT ProgramCypressFx3SpiFlash(const std::string& imagePath) = 0;
    virtual KIVLIB_RESULT EraseCypressFx3SpiFlash() = 0;
    virtual KIVLIB_RESULT SetBaseboardFtdiDeviceMode(int mode) = 0;
    virtual KIVLIB_RESULT CycleFtdiDevicePort(bool reopen) = 0;
    // comPort is set only on KIVLIB_SUCCESS and is then between 0 and 255.
    virtual KIVLIB_RESULT GetFtdiDeviceComPortNumber(int& comPort) = 0;
    virtual KIVLIB_RESULT OpenI2cAccess(std::uint32_t clockHz) = 0;
    virtual KIVLIB_RESULT CloseI2cAccess() = 0;
    // data is purely a destination and may be empty on entry, which is why the length is an
    // argument of its own.
    virtual KIVLIB_RESULT I2cRead(std::uint8_t deviceAddress, std::uint32_t subAddress, int subAddressKind,
                                  std::uint32_t length, ByteVector& data) = 0;
    // The number of bytes to write is data.size(), unlike in I2cRead.
    virtual KIVLIB_RESULT I2cWrite(std::uint8_t deviceAddress, std::uint32_t subAddress, int subAddressKind,
                                   const ByteVector& data) = 0;
    // No ownership of user is taken: the caller keeps what it points to alive for as long as the
    // callback may run.
    virtual KIVLIB_RESULT SetProgressCallbackFunction(int operation, ProgressCallbackFunction callback,
                                                      void* user) = 0;
    // Virtual, so that an implementation can be deleted through a pointer to the interface.
    virtual ~IModuleChannelApi() = default;
};

// Declares no destructor that gives the handle back, so an object that ends in any way other than
// Release leaves the library's channel undestroyed. For the same reason it is meant to be made by
// MakeModuleChannelApi, not on the stack or with make_shared.
class ModuleChannelApi : public IModuleChannelApi
{
public:
    KIVLIB_RESULT GetConfigurationPropertyCount(std::uint8_t& count) override;
    KIVLIB_RESULT GetConfigurationProperty(std::uint8_t index, ModuleConfigProperty_t& property) override;
    KIVLIB_RESULT ProgramSpiFlashFromFile(std::uint32_t startAddress, const std::string& path, int dataWidth,
                                          bool preserveBoundaryData, bool verify, bool bootAfterProgramming,
                                          std::uint32_t bootTimeoutMs) override;
    // Programs the first `length` bytes of data; a length beyond the data is refused with
    // KIVLIB_ERROR_INVALID_ARGUMENT before the library is called.
    KIVLIB_RESULT ProgramSpiFlash(std::uint32_t startAddress, std::uint32_t length, const ByteVector& data,
                                  int dataWidth, bool preserveBoundaryData, bool verify,
                                  bool bootAfterProgramming, std::uint32_t bootTimeoutMs) override;
    // Grows data to length bytes when it holds fewer (never shrinks it).
    KIVLIB_RESULT ReadSpiFlash(std::uint32_t startAddress, std::uint32_t length, ByteVector& data) override;
    KIVLIB_RESULT ReadSpiFlashToFile(std::uint32_t startAddress, std::uint32_t length,
                                     const std::string& path) override;
    KIVLIB_RESULT ReadSpiFlashChipToFile(const std::string& path) override;
    KIVLIB_RESULT EraseSpiFlashChip() override;
    KIVLIB_RESULT EraseSpiFlashPartial(std::uint32_t startAddress, std::uint32_t length,
                                       bool preserveBoundaryData) override;
    KIVLIB_RESULT TestSpiFlash(std::uint32_t startAddress, std::uint32_t length, bool preserveBoundaryData,
                               int pattern) override;
    KIVLIB_RESULT ProgramFpga(const ByteVector& data) override;
    KIVLIB_RESULT ProgramFpgaFromFile(const std::string& path) override;
    KIVLIB_RESULT BootFpgaFromSpiFlash(std::uint32_t bootTimeoutMs) override;
    KIVLIB_RESULT ProgramCypressFx3SpiFlash(const std::string& imagePath) override;
    KIVLIB_RESULT EraseCypressFx3SpiFlash() override;
    KIVLIB_RESULT SetBaseboardFtdiDeviceMode(int mode) override;
    KIVLIB_RESULT CycleFtdiDevicePort(bool reopen) override;
    KIVLIB_RESULT GetFtdiDeviceComPortNumber(int& comPort) override;
    KIVLIB_RESULT OpenI2cAccess(std::uint32_t clockHz) override;
    KIVLIB_RESULT CloseI2cAccess() override;
    // Grows data to length bytes when it holds fewer.
    KIVLIB_RESULT I2cRead(std::uint8_t deviceAddress, std::uint32_t subAddress, int subAddressKind,
                          std::uint32_t length, ByteVector& data) override;
    KIVLIB_RESULT I2cWrite(std::uint8_t deviceAddress, std::uint32_t subAddress, int subAddressKind,
                           const ByteVector& data) override;
    KIVLIB_RESULT SetProgressCallbackFunction(int operation, ProgressCallbackFunction callback,
                                              void* user) override;

    // Static because the text depends on the code alone: it needs no channel, and it also serves
    // for a status that came from the enumerator's calls.
    static std::string GetErrorString(KIVLIB_RESULT code);
    // Where a channel-creation export writes the new handle.
    KIVLIB_RESULT GetHandleAddress(KivLibChannelHandle** out);
    // The shared pointer's deleter: destroys the library's channel, then the wrapper.
    static void Release(ModuleChannelApi* api);

private:
    // Null until a creation call has written to it. The operations pass it on without testing it,
    // so a call made too early reaches the library with a null handle.
    KivLibChannelHandle m_handle = nullptr;
};

// A wrapper with a null handle; no export is called.
ModuleChannelApi* NewModuleChannelApi();
// The wrapper with its deleter in place: the last owner to let go destroys the channel. It still
// has to be given to one of the enumerator's creation calls before it stands for a module.
std::shared_ptr<ModuleChannelApi> MakeModuleChannelApi();
} // namespace KivLib
