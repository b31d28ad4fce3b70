/*
 * Splits device access into an enumerator, which finds devices, and channel wrappers, which talk
 * to one of them. A caller gets both from the factories at the end, lets the enumerator list the
 * devices, and passes a channel wrapper to CreateChannel, which stores the lower handle in it;
 * opening and data transfer follow. The common operations live in one base interface and its
 * class, and each protocol adds a separate interface that its concrete class also implements. A
 * wrapper's only state is its handle, which every operation passes on without testing it for null.
 */
#pragma once
// The FTDI access library as the core library holds it: one thin wrapper per lower handle, each operation
// forwarding to the export of the same name. The wrappers add only buffer checks, buffer resizing and a few
// fixed arguments; the last shared owner of a wrapper destroys its lower object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Pellix.h"

namespace Pellix
{
using ByteBuffer = std::vector<std::uint8_t>;

// The wrappers' own refusal of a write buffer shorter than its length, and of a channel wrapper that
// CreateChannel cannot use.
constexpr PELLIX_RESULT kWrapperBufferRefused = 0x80000002u;
// Also the answer to a null channel pointer. No lower call has been made when this comes back, so
// the wrapper's handle is unchanged.
constexpr PELLIX_RESULT kWrapperChannelRefused = 0x80000000u;
// An exception inside CreateChannel.
constexpr PELLIX_RESULT kWrapperCreateChannelFailed = 0x80000042u;

// The operations common to all channel kinds, whatever protocol runs on top. CreateChannel takes
// this type, so any channel wrapper can be handed to it. Output pointers are passed on as given.
class IFtdiBaseChannelApi
{
public:
    virtual PELLIX_RESULT OpenChannel() = 0;
    // Ends the use of the channel but keeps the lower object; DestroyChannel also gives up the
    // handle.
    virtual PELLIX_RESULT CloseChannel() = 0;
    virtual PELLIX_RESULT IsChannelOpen(bool* isOpen) = 0;
    virtual PELLIX_RESULT SetDeviceMode(EFtdiDeviceMode mode) = 0;
    virtual PELLIX_RESULT GetDeviceMode(EFtdiDeviceMode* mode) = 0;
    virtual PELLIX_RESULT GetComPortNumber(std::uint8_t* port) = 0;
    // FT_PROGRAM_DATA holds string pointers as well as plain values. The wrapper passes the
    // structure on untouched, so that memory belongs to the caller.
    virtual PELLIX_RESULT WriteEeprom(FT_PROGRAM_DATA* data) = 0;
    virtual PELLIX_RESULT ReadEeprom(FT_PROGRAM_DATA* data) = 0;
    virtual PELLIX_RESULT EraseEeprom() = 0;
    virtual PELLIX_RESULT GetEepromUserAreaSizeBytes(std::uint32_t* size) = 0;
    // The length may be less than data.size(), and then only the first length bytes are written.
    // An empty or shorter buffer gives kWrapperBufferRefused.
    virtual PELLIX_RESULT WriteEepromUserArea(const ByteBuffer& data, std::uint32_t length) = 0;
    // The buffer is grown when it is too short but never cut, so after the call the bytes asked
    // for are the first length ones and anything beyond is older content.
    virtual PELLIX_RESULT ReadEepromUserArea(ByteBuffer& buffer, std::uint32_t length) = 0;
    virtual PELLIX_RESULT SetGpioInitialStates(std::uint8_t direction, std::uint8_t level) = 0;
    virtual PELLIX_RESULT WriteGpio(std::uint8_t direction, std::uint8_t level) = 0;
    virtual PELLIX_RESULT ReadGpio(std::uint8_t* levels) = 0;
    virtual PELLIX_RESULT CyclePort(bool reopen) = 0;
    // Works on raw memory, without the buffer check of the ByteBuffer methods: data must have
    // length readable bytes.
    virtual PELLIX_RESULT WriteData(const void* data, std::uint32_t length, std::uint32_t* written) = 0;
    // buffer must already have room for length bytes; nothing is resized here. The count in read
    // is separate from the result code.
    virtual PELLIX_RESULT ReadData(void* buffer, std::uint32_t length, std::uint32_t* read) = 0;
    virtual PELLIX_RESULT SetBitMode(std::uint8_t mode, std::uint8_t mask) = 0;
    // The one device setting that the protocol classes override, each sending it to its own
    // export. Through this interface the caller gets the version that fits the channel's real
    // class.
    virtual PELLIX_RESULT SetLatencyTimer(std::uint8_t milliseconds) = 0;
    virtual PELLIX_RESULT SetUsbParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) = 0;
    virtual PELLIX_RESULT SetFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) = 0;
    virtual PELLIX_RESULT Purge(bool receive, bool transmit) = 0;
    virtual PELLIX_RESULT SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) = 0;
    virtual PELLIX_RESULT ResetDevice() = 0;
    // Virtual, so deleting through this type destroys the complete wrapper. It does not destroy
    // the lower channel; the factories' deleter does that by calling Release.
    virtual ~IFtdiBaseChannelApi() = default;
    // Run once by the factory before the wrapper is handed out.
    virtual PELLIX_RESULT Initialise() = 0;
    // Destroys the lower channel (closing it when open); the handle becomes null.
    virtual PELLIX_RESULT DestroyChannel() = 0;
};

// Finds the connected devices and binds one of them to a channel wrapper. The usual path is
// EnumerateDevices, then the count, then the information for an index, then CreateChannel with
// that index.
class IFtdiEnumeratorApi
{
public:
    virtual PELLIX_RESULT EnumerateDevices() = 0;
    // The count is a byte, like the index of GetDeviceInfo and CreateChannel, so a loop over the
    // devices runs from 0 to count - 1.
    virtual PELLIX_RESULT GetConnectedDeviceCount(std::uint8_t* count) = 0;
    virtual PELLIX_RESULT GetDeviceInfo(std::uint8_t index, FtdiDeviceInfo_t* info) = 0;
    // Creates the lower channel of the device into the given channel wrapper.
    virtual PELLIX_RESULT CreateChannel(IFtdiBaseChannelApi* channel, std::uint8_t deviceIndex,
                                        EFtdiChannelType kind) = 0;
    // Public here although the concrete class hides its own, so a plain delete through this type
    // compiles; it would skip Release and leave the lower enumerator alive.
    virtual ~IFtdiEnumeratorApi() = default;
};

// The I2C operations alone. It does not derive from the base channel interface, so a class
// implementing both has just one copy of the base operations; opening and closing need the
// concrete class or the base interface.
class IFtdiI2cChannelApi
{
public:
    virtual PELLIX_RESULT I2c_SetClockRate(std::uint32_t hz) = 0;
    virtual PELLIX_RESULT I2c_SetLatencyTimer(std::uint8_t milliseconds) = 0;
    virtual PELLIX_RESULT I2c_EnableThreePhaseClocking(bool enable) = 0;
    virtual PELLIX_RESULT I2c_EnableDriveOnlyZero(bool enable) = 0;
    // Sizes the buffer as ReadEepromUserArea does. The subaddress is always passed, along with the
    // type that tells the lower library how to treat it.
    virtual PELLIX_RESULT I2c_Read(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                   EI2cSubaddressType subaddressType, ByteBuffer& buffer,
                                   std::uint32_t length) = 0;
    // A short buffer is refused before the bus is used. The start and stop flags let a caller
    // split one transfer over several calls.
    virtual PELLIX_RESULT I2c_Write(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                    EI2cSubaddressType subaddressType, const ByteBuffer& data,
                                    std::uint32_t length, bool verify, bool startCondition,
                                    bool stopCondition) = 0;
    // callback and user are handed to the lower library and not stored here, so the caller keeps
    // the object behind user alive while callbacks can still come.
    virtual PELLIX_RESULT I2c_SetProgressCallbackFunction(int operation, PellixProgressCallback callback,
                                                          void* user) = 0;

protected:
    // Protected and not virtual: a wrapper cannot be deleted through this interface, which leaves
    // ownership with the shared pointer. The other protocol interfaces follow the same rule.
    ~IFtdiI2cChannelApi() = default;
};

// The SPI operations alone, separate from the base interface in the same way as the I2C ones. The
// flash wrapper offers them too.
class IFtdiSpiChannelApi
{
public:
    virtual PELLIX_RESULT Spi_SetChipSelectLine(int line) = 0;
    virtual PELLIX_RESULT Spi_SetClockRate(std::uint32_t hz) = 0;
    virtual PELLIX_RESULT Spi_SetLatencyTimer(std::uint8_t milliseconds) = 0;
    virtual PELLIX_RESULT Spi_SetSpiMode(int mode) = 0;
    virtual PELLIX_RESULT Spi_SetChipSelectActiveLow(bool activeLow) = 0;
    virtual PELLIX_RESULT Spi_SetChannelConfigPins(std::uint32_t pins) = 0;
    virtual PELLIX_RESULT Spi_IsBusy(bool* busy) = 0;
    // With chipSelectReleaseAtEnd false the device stays selected, so a following call with
    // chipSelectAtStart false can continue the same transaction.
    virtual PELLIX_RESULT Spi_Read(ByteBuffer& buffer, std::uint32_t length, bool chipSelectAtStart,
                                   bool chipSelectReleaseAtEnd) = 0;
    // The same flags as Spi_Read. A typical command and answer is a write of (true, false)
    // followed by a read of (false, true).
    virtual PELLIX_RESULT Spi_Write(const ByteBuffer& data, std::uint32_t length, bool chipSelectAtStart,
                                    bool chipSelectReleaseAtEnd) = 0;
    virtual PELLIX_RESULT Spi_SetProgressCallbackFunction(int operation, PellixProgressCallback callback,
                                                          void* user) = 0;

protected:
    ~IFtdiSpiChannelApi() = default;
};

// Whole flash operations by address, where plain SPI only moves bytes. Program and read come in
// three forms: from or to a ByteBuffer, raw memory, or a file.
class IFtdiSpiFlashChannelApi
{
public:
    virtual PELLIX_RESULT SpiFlash_SetDataWidth(ESpiFlashDataWidth width) = 0;
    // Checked like the other ByteBuffer writes: an empty vector is refused, even with a length of
    // 0.
    virtual PELLIX_RESULT SpiFlash_Program(std::uint32_t address, const ByteBuffer& data,
                                           std::uint32_t length, bool preserveBoundaryData, bool verify) = 0;
    // From length bytes of the caller's memory, which the lower library copies only once they are known to
    // fit the flash.
    virtual PELLIX_RESULT SpiFlash_Program(std::uint32_t address, const std::uint8_t* data,
                                           std::uint32_t length, bool preserveBoundaryData, bool verify) = 0;
    // Takes no length, unlike the memory overloads, so how much is programmed is settled below
    // this layer.
    virtual PELLIX_RESULT SpiFlash_ProgramFromFile(std::uint32_t address, const std::string& path,
                                                   bool preserveBoundaryData, bool verify) = 0;
    // The vector is grown to length before the lower library is asked, so a mistaken, very large
    // length costs that much memory first. The overload below avoids this.
    virtual PELLIX_RESULT SpiFlash_Read(std::uint32_t address, ByteBuffer& buffer, std::uint32_t length) = 0;
    // Into length bytes of the caller's memory, which the lower library writes only when the read succeeded:
    // nothing is sized from the length before the flash's own range check.
    virtual PELLIX_RESULT SpiFlash_Read(std::uint32_t address, std::uint8_t* buffer,
                                        std::uint32_t length) = 0;
    virtual PELLIX_RESULT SpiFlash_ReadToFile(std::uint32_t address, std::uint32_t length,
                                              const std::string& path) = 0;
    virtual PELLIX_RESULT SpiFlash_ReadChipToFile(const std::string& path) = 0;
    virtual PELLIX_RESULT SpiFlash_EraseChip() = 0;
    // preserveBoundaryData matters where the range does not begin and end on erase block borders,
    // since flash is erased in whole blocks: it asks for the neighbouring bytes in those blocks to
    // be kept.
    virtual PELLIX_RESULT SpiFlash_ErasePartial(std::uint32_t address, std::uint32_t length,
                                                bool preserveBoundaryData) = 0;
    virtual PELLIX_RESULT SpiFlash_SetProgressCallbackFunction(int operation, PellixProgressCallback callback,
                                                               void* user) = 0;

protected:
    ~IFtdiSpiFlashChannelApi() = default;
};

// The JTAG operations alone. Lengths are counted in bits here, not in bytes as in the other
// protocols.
class IFtdiJtagChannelApi
{
public:
    virtual PELLIX_RESULT Jtag_SetClockRate(std::uint32_t hz) = 0;
    // The same setting as the base SetLatencyTimer; in the concrete class both end in one lower
    // call.
    virtual PELLIX_RESULT Jtag_SetLatencyTimer(std::uint8_t milliseconds) = 0;
    // The TMS and TDI buffers hold at least one byte per started eight bits; TDO is resized to that.
    virtual PELLIX_RESULT Jtag_WriteRead(std::uint32_t bitCount, const ByteBuffer& tms, const ByteBuffer& tdi,
                                         ByteBuffer& tdo) = 0;
    virtual PELLIX_RESULT Jtag_SetProgressCallbackFunction(int operation, PellixProgressCallback callback,
                                                           void* user) = 0;

protected:
    ~IFtdiJtagChannelApi() = default;
};

// The base of all channel wrappers and the sole owner of their handle. It can be used directly for
// a channel that needs no protocol operations, and its Release also serves the derived classes.
class CFtdiBaseChannelApi : public IFtdiBaseChannelApi
{
public:
    CFtdiBaseChannelApi() = default;
    // Copying is forbidden because two wrappers with the same handle would both destroy the lower
    // channel.
    CFtdiBaseChannelApi(const CFtdiBaseChannelApi&) = delete;
    CFtdiBaseChannelApi& operator=(const CFtdiBaseChannelApi&) = delete;

    PELLIX_RESULT OpenChannel() override;
    PELLIX_RESULT CloseChannel() override;
    PELLIX_RESULT IsChannelOpen(bool* isOpen) override;
    PELLIX_RESULT SetDeviceMode(EFtdiDeviceMode mode) override;
    PELLIX_RESULT GetDeviceMode(EFtdiDeviceMode* mode) override;
    PELLIX_RESULT GetComPortNumber(std::uint8_t* port) override;
    PELLIX_RESULT WriteEeprom(FT_PROGRAM_DATA* data) override;
    PELLIX_RESULT ReadEeprom(FT_PROGRAM_DATA* data) override;
    PELLIX_RESULT EraseEeprom() override;
    PELLIX_RESULT GetEepromUserAreaSizeBytes(std::uint32_t* size) override;
    PELLIX_RESULT WriteEepromUserArea(const ByteBuffer& data, std::uint32_t length) override;
    PELLIX_RESULT ReadEepromUserArea(ByteBuffer& buffer, std::uint32_t length) override;
    PELLIX_RESULT SetGpioInitialStates(std::uint8_t direction, std::uint8_t level) override;
    PELLIX_RESULT WriteGpio(std::uint8_t direction, std::uint8_t level) override;
    PELLIX_RESULT ReadGpio(std::uint8_t* levels) override;
    PELLIX_RESULT CyclePort(bool reopen) override;
    PELLIX_RESULT WriteData(const void* data, std::uint32_t length, std::uint32_t* written) override;
    PELLIX_RESULT ReadData(void* buffer, std::uint32_t length, std::uint32_t* read) override;
    PELLIX_RESULT SetBitMode(std::uint8_t mode, std::uint8_t mask) override;
    PELLIX_RESULT SetLatencyTimer(std::uint8_t milliseconds) override;
    PELLIX_RESULT SetUsbParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) override;
    PELLIX_RESULT SetFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) override;
    PELLIX_RESULT Purge(bool receive, bool transmit) override;
    PELLIX_RESULT SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
    PELLIX_RESULT ResetDevice() override;
    // Succeeds without doing anything here. A derived class may override it; a result other than
    // PELLIX_SUCCESS makes the factory release the wrapper and return an empty pointer.
    PELLIX_RESULT Initialise() override;
    // The caller may use this to drop the lower channel early. Release calls it again later, then
    // with the null handle.
    PELLIX_RESULT DestroyChannel() override;

    // Destroys the lower channel and deletes the wrapper: the deleter of the factories' shared pointers.
    void Release();

    // The lower channel, null until an enumerator created it and again after it was destroyed.
    PellixChannelHandle Handle() const { return m_handle; }

protected:
    // Protected so that the derived classes can pass it to their protocol exports. Its address
    // goes out in two places: to CreateChannel, which fills it, and to DestroyChannel, which
    // clears it.
    PellixChannelHandle m_handle = nullptr;

private:
    // Lets the enumerator's CreateChannel reach the protected handle without a public setter, so
    // outside code cannot replace it.
    friend class CFtdiEnumeratorApi;
};

// An I2C channel: the base class supplies the handle and common operations, the interface the I2C
// ones. A shared pointer to it converts to either interface and keeps the deleter that calls
// Release.
class CFtdiI2cChannelApi : public CFtdiBaseChannelApi, public IFtdiI2cChannelApi
{
public:
    // Overrides the base version, so even code that knows only IFtdiBaseChannelApi sets the timer
    // through the I2C export.
    PELLIX_RESULT SetLatencyTimer(std::uint8_t milliseconds) override;

    PELLIX_RESULT I2c_SetClockRate(std::uint32_t hz) override;
    PELLIX_RESULT I2c_SetLatencyTimer(std::uint8_t milliseconds) override;
    PELLIX_RESULT I2c_EnableThreePhaseClocking(bool enable) override;
    PELLIX_RESULT I2c_EnableDriveOnlyZero(bool enable) override;
    PELLIX_RESULT I2c_Read(std::uint8_t deviceAddress, std::uint16_t subaddress,
                           EI2cSubaddressType subaddressType, ByteBuffer& buffer,
                           std::uint32_t length) override;
    PELLIX_RESULT I2c_Write(std::uint8_t deviceAddress, std::uint16_t subaddress,
                            EI2cSubaddressType subaddressType, const ByteBuffer& data, std::uint32_t length,
                            bool verify, bool startCondition, bool stopCondition) override;
    PELLIX_RESULT I2c_SetProgressCallbackFunction(int operation, PellixProgressCallback callback,
                                                  void* user) override;
};

// An SPI channel, built like the I2C one, and also the base of the flash wrapper. A change here
// therefore affects flash channels too.
class CFtdiSpiChannelApi : public CFtdiBaseChannelApi, public IFtdiSpiChannelApi
{
public:
    PELLIX_RESULT SetLatencyTimer(std::uint8_t milliseconds) override;

    PELLIX_RESULT Spi_SetChipSelectLine(int line) override;
    PELLIX_RESULT Spi_SetClockRate(std::uint32_t hz) override;
    PELLIX_RESULT Spi_SetLatencyTimer(std::uint8_t milliseconds) override;
    PELLIX_RESULT Spi_SetSpiMode(int mode) override;
    PELLIX_RESULT Spi_SetChipSelectActiveLow(bool activeLow) override;
    PELLIX_RESULT Spi_SetChannelConfigPins(std::uint32_t pins) override;
    PELLIX_RESULT Spi_IsBusy(bool* busy) override;
    PELLIX_RESULT Spi_Read(ByteBuffer& buffer, std::uint32_t length, bool chipSelectAtStart,
                           bool chipSelectReleaseAtEnd) override;
    PELLIX_RESULT Spi_Write(const ByteBuffer& data, std::uint32_t length, bool chipSelectAtStart,
                            bool chipSelectReleaseAtEnd) override;
    PELLIX_RESULT Spi_SetProgressCallbackFunction(int operation, PellixProgressCallback callback,
                                                  void* user) override;
};

// Extends the SPI wrapper, so one object and one handle serve both raw SPI transfers and flash
// commands. It adds no latency override and uses the SPI one.
class CFtdiSpiFlashChannelApi : public CFtdiSpiChannelApi, public IFtdiSpiFlashChannelApi
{
public:
    PELLIX_RESULT SpiFlash_SetDataWidth(ESpiFlashDataWidth width) override;
    PELLIX_RESULT SpiFlash_Program(std::uint32_t address, const ByteBuffer& data, std::uint32_t length,
                                   bool preserveBoundaryData, bool verify) override;
    PELLIX_RESULT SpiFlash_Program(std::uint32_t address, const std::uint8_t* data, std::uint32_t length,
                                   bool preserveBoundaryData, bool verify) override;
    PELLIX_RESULT SpiFlash_ProgramFromFile(std::uint32_t address, const std::string& path,
                                           bool preserveBoundaryData, bool verify) override;
    // Grows the vector and then calls the pointer overload, so a change in that one affects both.
    PELLIX_RESULT SpiFlash_Read(std::uint32_t address, ByteBuffer& buffer, std::uint32_t length) override;
    PELLIX_RESULT SpiFlash_Read(std::uint32_t address, std::uint8_t* buffer, std::uint32_t length) override;
    PELLIX_RESULT SpiFlash_ReadToFile(std::uint32_t address, std::uint32_t length,
                                      const std::string& path) override;
    PELLIX_RESULT SpiFlash_ReadChipToFile(const std::string& path) override;
    PELLIX_RESULT SpiFlash_EraseChip() override;
    PELLIX_RESULT SpiFlash_ErasePartial(std::uint32_t address, std::uint32_t length,
                                        bool preserveBoundaryData) override;
    PELLIX_RESULT SpiFlash_SetProgressCallbackFunction(int operation, PellixProgressCallback callback,
                                                       void* user) override;
};

// A JTAG channel, derived from the base wrapper directly and so without SPI operations.
class CFtdiJtagChannelApi : public CFtdiBaseChannelApi, public IFtdiJtagChannelApi
{
public:
    PELLIX_RESULT SetLatencyTimer(std::uint8_t milliseconds) override;

    PELLIX_RESULT Jtag_SetClockRate(std::uint32_t hz) override;
    PELLIX_RESULT Jtag_SetLatencyTimer(std::uint8_t milliseconds) override;
    // Each input needs (bitCount - 1) / 8 + 1 bytes, so 16 bits take 2 and 17 take 3. If either is
    // too short, tdo is left unchanged.
    PELLIX_RESULT Jtag_WriteRead(std::uint32_t bitCount, const ByteBuffer& tms, const ByteBuffer& tdi,
                                 ByteBuffer& tdo) override;
    PELLIX_RESULT Jtag_SetProgressCallbackFunction(int operation, PellixProgressCallback callback,
                                                   void* user) override;
};

// Owns the lower enumerator, as the channel wrappers own their channels. It shares no base with
// them, and has its own Release that calls a different destroy export.
class CFtdiEnumeratorApi : public IFtdiEnumeratorApi
{
public:
    CFtdiEnumeratorApi() = default;
    // As with channels, a copy would lead to the same lower object being destroyed twice.
    CFtdiEnumeratorApi(const CFtdiEnumeratorApi&) = delete;
    CFtdiEnumeratorApi& operator=(const CFtdiEnumeratorApi&) = delete;

    PELLIX_RESULT EnumerateDevices() override;
    PELLIX_RESULT GetConnectedDeviceCount(std::uint8_t* count) override;
    PELLIX_RESULT GetDeviceInfo(std::uint8_t index, FtdiDeviceInfo_t* info) override;
    PELLIX_RESULT CreateChannel(IFtdiBaseChannelApi* channel, std::uint8_t deviceIndex,
                                EFtdiChannelType kind) override;

    // Destroys the lower enumerator and deletes the wrapper: the deleter of the factory's shared pointer.
    void Release();

private:
    // The factory needs this to fill the private handle, since the lower enumerator is created
    // there and not in a constructor or an Initialise step.
    friend std::shared_ptr<CFtdiEnumeratorApi> CreateFtdiEnumeratorApi();
    // Private, so that code holding this class cannot delete it or put it on the stack; Release is
    // the way to end it, and it destroys the lower enumerator first.
    ~CFtdiEnumeratorApi() override = default;

    // Null only until the factory has filled it: a wrapper is handed out after the lower create
    // call has succeeded.
    PellixEnumeratorHandle m_handle = nullptr;
};

// Each factory gives a shared pointer whose last owner releases the wrapper, or an empty one on failure.
std::shared_ptr<CFtdiEnumeratorApi> CreateFtdiEnumeratorApi();
// The channel factories return a wrapper with a null handle. It becomes usable once CreateChannel
// has been given it together with a device index and a matching kind.
std::shared_ptr<CFtdiBaseChannelApi> CreateFtdiBaseChannelApi();
std::shared_ptr<CFtdiSpiChannelApi> CreateFtdiSpiChannelApi();
// The result converts to a shared pointer to the flash, SPI or base interface. All of them share
// one owner count, so the channel lasts until the last of them goes.
std::shared_ptr<CFtdiSpiFlashChannelApi> CreateFtdiSpiFlashChannelApi();
std::shared_ptr<CFtdiI2cChannelApi> CreateFtdiI2cChannelApi();
std::shared_ptr<CFtdiJtagChannelApi> CreateFtdiJtagChannelApi();
} // namespace Pellix
