/*
 * Turns calls on C++ wrapper objects into calls of the lower C library, passing along the one
 * handle each wrapper holds. Control starts at the factories at the end: the enumerator factory
 * creates its lower object at once, while a channel wrapper starts with a null handle that the
 * enumerator's CreateChannel fills later, so channel operations belong after that step. Calls that
 * take a ByteBuffer go through the size helpers first; the others hand their arguments straight
 * on, and the lower result comes back unchanged. Both kinds of wrapper end in Release, which
 * destroys the lower object before the wrapper itself.
 */
#include "KivLib/Wrappers/PellixApi.h"

#include <new>

namespace Pellix
{
namespace
{
// A write buffer must hold at least the bytes it is said to hold.
bool WriteBufferRefused(const ByteBuffer& data, std::uint32_t length)
{
    // An empty vector, whose data() may be null, is refused even for a length of 0. Otherwise only
    // a shortfall counts: with 4 bytes held, a length of 3 or 4 passes and 5 is refused.
    return data.empty() || data.size() < length;
}

// A read buffer is grown to the length when it is shorter; the lower library writes into its memory.
void SizeReadBuffer(ByteBuffer& buffer, std::uint32_t length)
{
    // The buffer never shrinks: 16 bytes asked to hold 4 stay 16, so a caller must go by the
    // length, not by size(), to find what was read. A buffer of 4 asked to hold 16 keeps its first
    // 4 bytes and gains 12 zeros. When resize throws for want of memory, the exception passes
    // through the calling method.
    if (buffer.empty() || buffer.size() < length)
        buffer.resize(length);
}

// The bytes that bitCount bits take, computed as the lower library computes them: a count of 0 wraps to
// 2^29 bytes, which no caller's buffer holds, so such a scan is refused.
std::uint32_t JtagByteCount(std::uint32_t bitCount)
{
    // Subtracting first makes the division round up: 8 bits give (7 >> 3) + 1 = 1 byte and 9 bits
    // give (8 >> 3) + 1 = 2. The more usual (bitCount + 7) >> 3 agrees on both but gives 0 for a
    // count of 0, and a zero-bit scan would then pass the buffer check.
    return ((bitCount - 1u) >> 3) + 1u;
}

// Shared body of the channel factories. Api must have a default constructor, Initialise and
// Release, which the channel classes get from the base wrapper. Every failure ends in an empty
// pointer, so callers test the pointer and get no result code.
template <typename Api> std::shared_ptr<Api> CreateChannelApi()
{
    // The non-throwing new reports a lack of memory as null, which becomes the empty result below.
    Api* api = new (std::nothrow) Api();
    if (api == nullptr)
        return {};
    // Initialise is virtual and runs here, on the finished object, so an override in a derived
    // class takes effect; called from a base constructor it would not.
    if (api->Initialise() != PELLIX_SUCCESS)
    {
        // Release rather than a plain delete, so that a lower channel already held in the handle
        // is destroyed as well.
        api->Release();
        return {};
    }
    try
    {
        // The custom deleter is essential: the wrapper's destructor does not touch the handle, so
        // a default shared pointer would free the wrapper and leave the lower channel behind.
        return std::shared_ptr<Api>(api, [](Api* owned) { owned->Release(); });
    }
    catch (const std::bad_alloc&)
    {
        // The shared pointer has already released the wrapper.
        return {};
    }
}
} // namespace

// ---- Base channel ----------------------------------------------------------------------------------------

PELLIX_RESULT CFtdiBaseChannelApi::OpenChannel()
{
    return Pellix_OpenChannel(m_handle);
}

PELLIX_RESULT CFtdiBaseChannelApi::CloseChannel()
{
    // The handle goes by value and stays in m_handle, so the wrapper still refers to the same
    // lower channel after closing. DestroyChannel is the call that gives the handle up.
    return Pellix_CloseChannel(m_handle);
}

PELLIX_RESULT CFtdiBaseChannelApi::IsChannelOpen(bool* isOpen)
{
    return Pellix_IsChannelOpen(m_handle, isOpen);
}

PELLIX_RESULT CFtdiBaseChannelApi::SetDeviceMode(EFtdiDeviceMode mode)
{
    return Pellix_SetDeviceMode(m_handle, mode);
}

PELLIX_RESULT CFtdiBaseChannelApi::GetDeviceMode(EFtdiDeviceMode* mode)
{
    return Pellix_GetDeviceMode(m_handle, mode);
}

PELLIX_RESULT CFtdiBaseChannelApi::GetComPortNumber(std::uint8_t* port)
{
    return Pellix_GetComPortNumber(m_handle, port);
}

PELLIX_RESULT CFtdiBaseChannelApi::WriteEeprom(FT_PROGRAM_DATA* data)
{
    return Pellix_WriteEeprom(m_handle, data);
}

PELLIX_RESULT CFtdiBaseChannelApi::ReadEeprom(FT_PROGRAM_DATA* data)
{
    return Pellix_ReadEeprom(m_handle, data);
}

PELLIX_RESULT CFtdiBaseChannelApi::EraseEeprom()
{
    return Pellix_EraseEeprom(m_handle);
}

PELLIX_RESULT CFtdiBaseChannelApi::GetEepromUserAreaSizeBytes(std::uint32_t* size)
{
    return Pellix_GetEepromUserAreaSizeBytes(m_handle, size);
}

PELLIX_RESULT CFtdiBaseChannelApi::WriteEepromUserArea(const ByteBuffer& data, std::uint32_t length)
{
    // The check comes before the lower call because that call receives only a bare pointer and a
    // length, and cannot tell how much memory the vector really holds.
    if (WriteBufferRefused(data, length))
        return kWrapperBufferRefused;
    return Pellix_WriteEepromUserArea(m_handle, data.data(), length);
}

PELLIX_RESULT CFtdiBaseChannelApi::ReadEepromUserArea(ByteBuffer& buffer, std::uint32_t length)
{
    SizeReadBuffer(buffer, length);
    // data() is taken after the buffer was sized, since growing a vector can move its memory and
    // leave an earlier pointer dangling.
    return Pellix_ReadEepromUserArea(m_handle, buffer.data(), length);
}

PELLIX_RESULT CFtdiBaseChannelApi::SetGpioInitialStates(std::uint8_t direction, std::uint8_t level)
{
    // Direction comes before level, as in WriteGpio. Both are bytes, so a swapped pair would
    // compile without complaint.
    return Pellix_SetGpioInitialStates(m_handle, direction, level);
}

PELLIX_RESULT CFtdiBaseChannelApi::WriteGpio(std::uint8_t direction, std::uint8_t level)
{
    return Pellix_WriteGpio(m_handle, direction, level);
}

PELLIX_RESULT CFtdiBaseChannelApi::ReadGpio(std::uint8_t* levels)
{
    return Pellix_ReadGpio(m_handle, levels);
}

PELLIX_RESULT CFtdiBaseChannelApi::CyclePort(bool reopen)
{
    return Pellix_CyclePort(m_handle, reopen);
}

PELLIX_RESULT CFtdiBaseChannelApi::WriteData(const void* data, std::uint32_t length, std::uint32_t* written)
{
    // Raw memory gets no size check here: the caller answers for length readable bytes at data.
    // The count in written is separate from the result code.
    return Pellix_WriteData(m_handle, data, length, written);
}

PELLIX_RESULT CFtdiBaseChannelApi::ReadData(void* buffer, std::uint32_t length, std::uint32_t* read)
{
    return Pellix_ReadData(m_handle, buffer, length, read);
}

PELLIX_RESULT CFtdiBaseChannelApi::SetBitMode(std::uint8_t mode, std::uint8_t mask)
{
    // The order is mode, then mask, the reverse of FT_SetBitMode in FTDI's own D2XX interface.
    // Both are bytes, so code carried over from there compiles even with the two swapped.
    return Pellix_SetBitMode(m_handle, mode, mask);
}

PELLIX_RESULT CFtdiBaseChannelApi::SetLatencyTimer(std::uint8_t milliseconds)
{
    return Pellix_SetLatencyTimer(m_handle, milliseconds);
}

PELLIX_RESULT CFtdiBaseChannelApi::SetUsbParameters(std::uint32_t inTransferSize,
                                                    std::uint32_t outTransferSize)
{
    return Pellix_SetUsbParameters(m_handle, inTransferSize, outTransferSize);
}

PELLIX_RESULT CFtdiBaseChannelApi::SetFlowControl(std::uint16_t flowControl, std::uint8_t xon,
                                                  std::uint8_t xoff)
{
    return Pellix_SetFlowControl(m_handle, flowControl, xon, xoff);
}

PELLIX_RESULT CFtdiBaseChannelApi::Purge(bool receive, bool transmit)
{
    return Pellix_Purge(m_handle, receive, transmit);
}

PELLIX_RESULT CFtdiBaseChannelApi::SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs)
{
    return Pellix_SetTimeouts(m_handle, readMs, writeMs);
}

PELLIX_RESULT CFtdiBaseChannelApi::ResetDevice()
{
    return Pellix_ResetDevice(m_handle);
}

PELLIX_RESULT CFtdiBaseChannelApi::Initialise()
{
    // The base wrapper has nothing to prepare; its handle stays null until the enumerator fills
    // it.
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiBaseChannelApi::DestroyChannel()
{
    // The address is passed, not the handle, so that the lower library can reset m_handle and
    // Handle() stops giving out a destroyed channel.
    return Pellix_DestroyChannel(&m_handle);
}

void CFtdiBaseChannelApi::Release()
{
    // The lower channel must go first, while m_handle still exists. The result is dropped, so the
    // wrapper is deleted even when the destroy call reports an error.
    DestroyChannel();
    // The interface's virtual destructor makes this delete the whole derived object, although
    // Release is written only in the base. No member may be touched after it.
    delete this;
}

// ---- I2C -------------------------------------------------------------------------------------------------

PELLIX_RESULT CFtdiI2cChannelApi::SetLatencyTimer(std::uint8_t milliseconds)
{
    // Replaces the base version, so a call through a base channel pointer also reaches the I2C
    // export.
    return Pellix_I2c_SetLatencyTimer(m_handle, milliseconds);
}

PELLIX_RESULT CFtdiI2cChannelApi::I2c_SetClockRate(std::uint32_t hz)
{
    return Pellix_I2c_SetClockRate(m_handle, hz);
}

PELLIX_RESULT CFtdiI2cChannelApi::I2c_SetLatencyTimer(std::uint8_t milliseconds)
{
    // Goes through the virtual method, so both names end in the same lower call and cannot drift
    // apart.
    return SetLatencyTimer(milliseconds);
}

PELLIX_RESULT CFtdiI2cChannelApi::I2c_EnableThreePhaseClocking(bool enable)
{
    return Pellix_I2c_EnableThreePhaseClocking(m_handle, enable);
}

PELLIX_RESULT CFtdiI2cChannelApi::I2c_EnableDriveOnlyZero(bool enable)
{
    return Pellix_I2c_EnableDriveOnlyZero(m_handle, enable);
}

PELLIX_RESULT CFtdiI2cChannelApi::I2c_Read(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                           EI2cSubaddressType subaddressType, ByteBuffer& buffer,
                                           std::uint32_t length)
{
    SizeReadBuffer(buffer, length);
    return Pellix_I2c_Read(m_handle, deviceAddress, subaddress, subaddressType, buffer.data(), length);
}

PELLIX_RESULT CFtdiI2cChannelApi::I2c_Write(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                            EI2cSubaddressType subaddressType, const ByteBuffer& data,
                                            std::uint32_t length, bool verify, bool startCondition,
                                            bool stopCondition)
{
    // Refused before anything is sent, so no start condition or partial write comes from a short
    // buffer.
    if (WriteBufferRefused(data, length))
        return kWrapperBufferRefused;
    // Three flags of the same type follow the length: verify, start, stop. Their order has to
    // match the export, as the compiler cannot notice a swap.
    return Pellix_I2c_Write(m_handle, deviceAddress, subaddress, subaddressType, data.data(), length, verify,
                            startCondition, stopCondition);
}

PELLIX_RESULT CFtdiI2cChannelApi::I2c_SetProgressCallbackFunction(int operation,
                                                                  PellixProgressCallback callback, void* user)
{
    // The callback and the user pointer are passed on and not kept in the wrapper, so whatever
    // user points to must be kept alive by the caller.
    return Pellix_I2c_SetProgressCallbackFunction(m_handle, operation, callback, user);
}

// ---- SPI -------------------------------------------------------------------------------------------------

PELLIX_RESULT CFtdiSpiChannelApi::SetLatencyTimer(std::uint8_t milliseconds)
{
    // The SPI flash wrapper does not override this again, so its latency calls come here too.
    return Pellix_Spi_SetLatencyTimer(m_handle, milliseconds);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_SetChipSelectLine(int line)
{
    return Pellix_Spi_SetChipSelectLine(m_handle, line);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_SetClockRate(std::uint32_t hz)
{
    return Pellix_Spi_SetClockRate(m_handle, hz);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_SetLatencyTimer(std::uint8_t milliseconds)
{
    return SetLatencyTimer(milliseconds);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_SetSpiMode(int mode)
{
    return Pellix_Spi_SetSpiMode(m_handle, mode);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_SetChipSelectActiveLow(bool activeLow)
{
    return Pellix_Spi_SetChipSelectActiveLow(m_handle, activeLow);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_SetChannelConfigPins(std::uint32_t pins)
{
    return Pellix_Spi_SetChannelConfigPins(m_handle, pins);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_IsBusy(bool* busy)
{
    return Pellix_Spi_IsBusy(m_handle, busy);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_Read(ByteBuffer& buffer, std::uint32_t length, bool chipSelectAtStart,
                                           bool chipSelectReleaseAtEnd)
{
    SizeReadBuffer(buffer, length);
    // The two flags let one chip select period span several calls: assert it in the first, release
    // it in the last, and pass false in between.
    return Pellix_Spi_Read(m_handle, buffer.data(), length, chipSelectAtStart, chipSelectReleaseAtEnd);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_Write(const ByteBuffer& data, std::uint32_t length,
                                            bool chipSelectAtStart, bool chipSelectReleaseAtEnd)
{
    if (WriteBufferRefused(data, length))
        return kWrapperBufferRefused;
    // Only length bytes are passed on, even from a longer vector: 10 bytes held with a length of 4
    // leaves the last 6 out.
    return Pellix_Spi_Write(m_handle, data.data(), length, chipSelectAtStart, chipSelectReleaseAtEnd);
}

PELLIX_RESULT CFtdiSpiChannelApi::Spi_SetProgressCallbackFunction(int operation,
                                                                  PellixProgressCallback callback, void* user)
{
    return Pellix_Spi_SetProgressCallbackFunction(m_handle, operation, callback, user);
}

// ---- SPI flash -------------------------------------------------------------------------------------------

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_SetDataWidth(ESpiFlashDataWidth width)
{
    return Pellix_SpiFlash_SetDataWidth(m_handle, width);
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_Program(std::uint32_t address, const ByteBuffer& data,
                                                        std::uint32_t length, bool preserveBoundaryData,
                                                        bool verify)
{
    // This overload checks the vector and then makes the same lower call as the pointer overload
    // below.
    if (WriteBufferRefused(data, length))
        return kWrapperBufferRefused;
    return Pellix_SpiFlash_Program(m_handle, address, data.data(), length, preserveBoundaryData, verify);
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_Program(std::uint32_t address, const std::uint8_t* data,
                                                        std::uint32_t length, bool preserveBoundaryData,
                                                        bool verify)
{
    // No check is possible on a bare pointer; data must cover length bytes.
    return Pellix_SpiFlash_Program(m_handle, address, data, length, preserveBoundaryData, verify);
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_ProgramFromFile(std::uint32_t address,
                                                                const std::string& path,
                                                                bool preserveBoundaryData, bool verify)
{
    // The path crosses as a C string, so it ends at its first null character, and the pointer
    // holds only for the duration of the call.
    return Pellix_SpiFlash_ProgramFromFile(m_handle, address, path.c_str(), preserveBoundaryData, verify);
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_Read(std::uint32_t address, ByteBuffer& buffer,
                                                     std::uint32_t length)
{
    SizeReadBuffer(buffer, length);
    // Delegates to the pointer overload once the vector is large enough. The vector therefore
    // grows before the lower library sees the address, and it stays grown even if the read then
    // fails.
    return SpiFlash_Read(address, buffer.data(), length);
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_Read(std::uint32_t address, std::uint8_t* buffer,
                                                     std::uint32_t length)
{
    return Pellix_SpiFlash_Read(m_handle, address, buffer, length);
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_ReadToFile(std::uint32_t address, std::uint32_t length,
                                                           const std::string& path)
{
    return Pellix_SpiFlash_ReadToFile(m_handle, address, length, path.c_str());
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_ReadChipToFile(const std::string& path)
{
    return Pellix_SpiFlash_ReadChipToFile(m_handle, path.c_str());
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_EraseChip()
{
    return Pellix_SpiFlash_EraseChip(m_handle);
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_ErasePartial(std::uint32_t address, std::uint32_t length,
                                                             bool preserveBoundaryData)
{
    // Address and length share a type; the address comes first, as in the flash reads.
    return Pellix_SpiFlash_ErasePartial(m_handle, address, length, preserveBoundaryData);
}

PELLIX_RESULT CFtdiSpiFlashChannelApi::SpiFlash_SetProgressCallbackFunction(int operation,
                                                                            PellixProgressCallback callback,
                                                                            void* user)
{
    // Registered through an export of its own, apart from the one behind
    // Spi_SetProgressCallbackFunction, which this wrapper inherits.
    return Pellix_SpiFlash_SetProgressCallbackFunction(m_handle, operation, callback, user);
}

// ---- JTAG ------------------------------------------------------------------------------------------------

PELLIX_RESULT CFtdiJtagChannelApi::SetLatencyTimer(std::uint8_t milliseconds)
{
    // The JTAG counterpart of the I2C and SPI overrides, reached from a base pointer as well.
    return Pellix_Jtag_SetLatencyTimer(m_handle, milliseconds);
}

PELLIX_RESULT CFtdiJtagChannelApi::Jtag_SetClockRate(std::uint32_t hz)
{
    return Pellix_Jtag_SetClockRate(m_handle, hz);
}

PELLIX_RESULT CFtdiJtagChannelApi::Jtag_SetLatencyTimer(std::uint8_t milliseconds)
{
    return SetLatencyTimer(milliseconds);
}

PELLIX_RESULT CFtdiJtagChannelApi::Jtag_WriteRead(std::uint32_t bitCount, const ByteBuffer& tms,
                                                  const ByteBuffer& tdi, ByteBuffer& tdo)
{
    const std::uint32_t bytes = JtagByteCount(bitCount);
    // Both inputs are checked before tdo is touched, so a refused scan leaves the output buffer as
    // it was. For 12 bits, each input must hold (11 >> 3) + 1 = 2 bytes.
    if (WriteBufferRefused(tms, bytes) || WriteBufferRefused(tdi, bytes))
        return kWrapperBufferRefused;
    SizeReadBuffer(tdo, bytes);
    // The lower call takes the count in bits, not the byte count used for the checks, because the
    // last byte may be only partly used.
    return Pellix_Jtag_WriteRead(m_handle, tms.data(), tdi.data(), tdo.data(), bitCount);
}

PELLIX_RESULT CFtdiJtagChannelApi::Jtag_SetProgressCallbackFunction(int operation,
                                                                    PellixProgressCallback callback,
                                                                    void* user)
{
    return Pellix_Jtag_SetProgressCallbackFunction(m_handle, operation, callback, user);
}

// ---- Enumerator ------------------------------------------------------------------------------------------

PELLIX_RESULT CFtdiEnumeratorApi::EnumerateDevices()
{
    return Pellix_EnumerateDevices(m_handle);
}

PELLIX_RESULT CFtdiEnumeratorApi::GetConnectedDeviceCount(std::uint8_t* count)
{
    return Pellix_GetConnectedDeviceCount(m_handle, count);
}

PELLIX_RESULT CFtdiEnumeratorApi::GetDeviceInfo(std::uint8_t index, FtdiDeviceInfo_t* info)
{
    // The structure's size goes along with the pointer, so info must point to one whole
    // FtdiDeviceInfo_t as this code was compiled with it.
    return Pellix_GetDeviceInfo(m_handle, index, info, static_cast<int>(sizeof(FtdiDeviceInfo_t)));
}

PELLIX_RESULT CFtdiEnumeratorApi::CreateChannel(IFtdiBaseChannelApi* channel, std::uint8_t deviceIndex,
                                                EFtdiChannelType kind)
{
    // Only a wrapper of ours holds a handle the lower library can fill; any other (or none) is refused
    // like a missing one.
    auto* wrapper = dynamic_cast<CFtdiBaseChannelApi*>(channel);
    // The cast gives null both for a null pointer and for another implementation of the interface,
    // so one test covers both. It does not compare the wrapper's class with kind; the caller has
    // to pair them.
    if (wrapper == nullptr)
        return kWrapperChannelRefused;
    try
    {
        // The lower library writes the new handle straight into the channel wrapper, which works
        // because the channel class names the enumerator a friend.
        return Pellix_CreateChannel(m_handle, deviceIndex, kind, &wrapper->m_handle);
    }
    catch (...)
    {
        // Any exception becomes a result code, so callers have a single way to learn of failure.
        return kWrapperCreateChannelFailed;
    }
}

void CFtdiEnumeratorApi::Release()
{
    // Same order as for channels: the lower enumerator first, then the object that holds its
    // handle.
    Pellix_DestroyDeviceEnumerator(&m_handle);
    delete this;
}

// ---- Factories -------------------------------------------------------------------------------------------

std::shared_ptr<CFtdiEnumeratorApi> CreateFtdiEnumeratorApi()
{
    auto* api = new (std::nothrow) CFtdiEnumeratorApi();
    if (api == nullptr)
        return {};
    // Unlike a channel wrapper, an enumerator is of no use without its lower object, so that is
    // created here and a failure gives no wrapper at all.
    if (Pellix_CreateDeviceEnumerator(&api->m_handle) != PELLIX_SUCCESS)
    {
        // Frees the wrapper through the one path its private destructor leaves open; m_handle is
        // still null unless the failed call wrote to it.
        api->Release();
        return {};
    }
    try
    {
        return std::shared_ptr<CFtdiEnumeratorApi>(api, [](CFtdiEnumeratorApi* owned) { owned->Release(); });
    }
    catch (const std::bad_alloc&)
    {
        // When its control block cannot be allocated, shared_ptr runs the deleter before it
        // throws. Calling Release here would act on a deleted object.
        return {};
    }
}

std::shared_ptr<CFtdiBaseChannelApi> CreateFtdiBaseChannelApi()
{
    return CreateChannelApi<CFtdiBaseChannelApi>();
}

std::shared_ptr<CFtdiSpiChannelApi> CreateFtdiSpiChannelApi()
{
    return CreateChannelApi<CFtdiSpiChannelApi>();
}

std::shared_ptr<CFtdiSpiFlashChannelApi> CreateFtdiSpiFlashChannelApi()
{
    // The template is given the concrete flash class, so the object created also carries the plain
    // SPI operations.
    return CreateChannelApi<CFtdiSpiFlashChannelApi>();
}

std::shared_ptr<CFtdiI2cChannelApi> CreateFtdiI2cChannelApi()
{
    return CreateChannelApi<CFtdiI2cChannelApi>();
}

std::shared_ptr<CFtdiJtagChannelApi> CreateFtdiJtagChannelApi()
{
    return CreateChannelApi<CFtdiJtagChannelApi>();
}
} // namespace Pellix
