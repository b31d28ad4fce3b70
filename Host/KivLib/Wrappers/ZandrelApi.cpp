/*
 * Forwards calls on FX3 devices to the Zandrel C library and hands its result codes back
 * unchanged; kWrapperBufferRefused is the one code produced here, when a vector cannot cover the
 * requested bytes. The normal order is to create the enumerator wrapper, enumerate devices, create
 * an empty channel wrapper, have CreateChannel fill its handle, then open the channel and use it.
 * Each wrapper's only state is that lower handle, which every forwarded call passes on. Lifetime
 * ends in Release, which the factories install as the shared pointers' deleter.
 */
#include "KivLib/Wrappers/ZandrelApi.h"

#include <new>

namespace Zandrel
{
namespace
{
constexpr int kFx3BootFlash = ZandrelFlashTargetFx3;

// True when the vector cannot supply length bytes. An empty vector is refused even for length 0,
// while a longer one passes: 16 bytes serve lengths 0 to 16, and 17 is refused. Callers test this
// before taking data(), so a refused buffer never reaches the lower library.
bool WriteBufferRefused(const ByteBuffer& data, std::uint32_t length)
{
    return data.empty() || data.size() < length;
}

// Grows the vector to length but never shrinks it. After a 16-byte read into a 64-byte vector the
// size is still 64 and the last 48 bytes are old content, so callers must go by the length they
// asked for, not by size(). Growing may reallocate, which invalidates pointers taken into the
// vector earlier.
void SizeReadBuffer(ByteBuffer& buffer, std::uint32_t length)
{
    if (buffer.empty() || buffer.size() < length)
        buffer.resize(length);
}

// Whether offset + length bytes lie inside the buffer, summed in 64 bits so that a huge offset cannot wrap
// past the check.
bool RangeInside(const ByteBuffer& buffer, std::uint32_t length, std::uint32_t offset)
{
    // Widening one operand makes the whole sum 64-bit. Offset 0xFFFFFFF0 plus length 0x20 gives
    // 0x100000010 and fails, where a 32-bit sum would wrap to 0x10 and pass for a small buffer. A
    // range ending exactly at the end of the buffer is accepted.
    return static_cast<std::uint64_t>(offset) + length <= buffer.size();
}
} // namespace

// ---- Channel ---------------------------------------------------------------------------------------------

ZANDREL_RESULT CCypressFx3ChannelApi::OpenChannel()
{
    return Zandrel_OpenChannel(m_handle);
}

ZANDREL_RESULT CCypressFx3ChannelApi::CloseChannel()
{
    return Zandrel_CloseChannel(m_handle);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ProgramFx3FirmwareToRam(const std::string& imagePath)
{
    return Zandrel_ProgramFx3FirmwareToRam(m_handle, imagePath.c_str());
}

ZANDREL_RESULT CCypressFx3ChannelApi::ProgramFx3SpiFlash(const std::string& imagePath)
{
    // Goes through the general flash export with the target fixed to the boot flash, starting at
    // address 0, with preserve and verify both off. A caller who needs either option has to use
    // ProgramSpiFlashFromFile.
    return Zandrel_ProgramSpiFlashFromFile(m_handle, kFx3BootFlash, 0, imagePath.c_str(), false, false);
}

// The array parameter is really a plain pointer, so the compiler does not enforce the 4; the
// caller must supply room for four bytes.
ZANDREL_RESULT CCypressFx3ChannelApi::GetFirmwareVersion(std::uint8_t version[4])
{
    return Zandrel_GetFirmwareVersion(m_handle, version);
}

ZANDREL_RESULT CCypressFx3ChannelApi::InitialiseSlaveFifo(int mode)
{
    return Zandrel_InitialiseSlaveFifo(m_handle, mode);
}

ZANDREL_RESULT CCypressFx3ChannelApi::StartBootloader()
{
    return Zandrel_StartBootloader(m_handle);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ReadModuleSpiFlashId(std::uint32_t* id)
{
    return Zandrel_ReadModuleSpiFlashId(m_handle, id);
}

ZANDREL_RESULT CCypressFx3ChannelApi::SetModuleSpiFlashDataWidth(ESpiFlashDataWidth width)
{
    return Zandrel_SetModuleSpiFlashDataWidth(m_handle, width);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ProgramSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                                      const ByteBuffer& data, bool preserve, bool verify)
{
    // Only the first length bytes are offered for writing; extra bytes in the vector are ignored,
    // not treated as an error.
    if (WriteBufferRefused(data, length))
        return kWrapperBufferRefused;
    return Zandrel_ProgramSpiFlash(m_handle, target, address, length, data.data(), preserve, verify);
}

// No size is known for a raw pointer, so nothing is checked here: the caller must guarantee length
// readable bytes.
ZANDREL_RESULT CCypressFx3ChannelApi::ProgramSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                                      const std::uint8_t* data, bool preserve, bool verify)
{
    return Zandrel_ProgramSpiFlash(m_handle, target, address, length, data, preserve, verify);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ProgramSpiFlashFromFile(int target, std::uint32_t address,
                                                              const std::string& path, bool preserve,
                                                              bool verify)
{
    return Zandrel_ProgramSpiFlashFromFile(m_handle, target, address, path.c_str(), preserve, verify);
}

ZANDREL_RESULT CCypressFx3ChannelApi::EraseSpiFlashChip(int target)
{
    return Zandrel_EraseSpiFlashChip(m_handle, target);
}

ZANDREL_RESULT CCypressFx3ChannelApi::EraseSpiFlashPartial(int target, std::uint32_t address,
                                                           std::uint32_t length, bool preserve)
{
    return Zandrel_EraseSpiFlashPartial(m_handle, target, address, length, preserve);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ReadSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                                   ByteBuffer& buffer)
{
    // The vector is sized before the lower library sees the address and length, so a large length
    // costs its allocation first, and the growth remains even if the read then fails.
    SizeReadBuffer(buffer, length);
    // data() is taken after the resize, because growing may have moved the storage; its type
    // selects the raw-pointer overload.
    return ReadSpiFlash(target, address, length, buffer.data());
}

ZANDREL_RESULT CCypressFx3ChannelApi::ReadSpiFlash(int target, std::uint32_t address, std::uint32_t length,
                                                   std::uint8_t* buffer)
{
    return Zandrel_ReadSpiFlash(m_handle, target, address, length, buffer);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ReadSpiFlashToFile(int target, std::uint32_t address,
                                                         std::uint32_t length, const std::string& path)
{
    return Zandrel_ReadSpiFlashToFile(m_handle, target, address, length, path.c_str());
}

ZANDREL_RESULT CCypressFx3ChannelApi::ReadSpiFlashChipToFile(int target, const std::string& path)
{
    return Zandrel_ReadSpiFlashChipToFile(m_handle, target, path.c_str());
}

ZANDREL_RESULT CCypressFx3ChannelApi::TestSpiFlash(int target, std::uint32_t address, std::uint32_t size,
                                                   bool preserve, int pattern)
{
    return Zandrel_TestSpiFlash(m_handle, target, address, size, preserve, pattern);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ProgramFpga(const ByteBuffer& data)
{
    // There is no length parameter, so being non-empty is the only condition tested before the
    // full size is passed on.
    if (data.empty())
        return kWrapperBufferRefused;
    return Zandrel_ProgramFpga(m_handle, static_cast<std::uint32_t>(data.size()), data.data());
}

ZANDREL_RESULT CCypressFx3ChannelApi::BootFpgaFromFlash(std::uint32_t timeoutMs)
{
    return Zandrel_BootFpgaFromFlash(m_handle, timeoutMs);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ProgramFpgaFromFile(const std::string& path)
{
    return Zandrel_ProgramFpgaFromFile(m_handle, path.c_str());
}

ZANDREL_RESULT CCypressFx3ChannelApi::WriteI2c(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                               EI2cSubaddressType subaddressType, const ByteBuffer& data,
                                               std::uint32_t length, bool verify)
{
    if (WriteBufferRefused(data, length))
        return kWrapperBufferRefused;
    // The I2C exports take data before length, the reverse of the flash exports.
    return Zandrel_WriteI2c(m_handle, deviceAddress, subaddress, subaddressType, data.data(), length, verify);
}

ZANDREL_RESULT CCypressFx3ChannelApi::ReadI2c(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                              EI2cSubaddressType subaddressType, ByteBuffer& buffer,
                                              std::uint32_t length)
{
    SizeReadBuffer(buffer, length);
    return Zandrel_ReadI2c(m_handle, deviceAddress, subaddress, subaddressType, buffer.data(), length);
}

ZANDREL_RESULT CCypressFx3ChannelApi::DriveI2cSdaLow(std::uint32_t milliseconds)
{
    return Zandrel_DriveI2cSdaLow(m_handle, milliseconds);
}

ZANDREL_RESULT CCypressFx3ChannelApi::BulkTransfer_Send(const ByteBuffer& data, std::uint32_t length,
                                                        std::uint32_t offset)
{
    // The range test alone would accept an empty vector with length 0 and offset 0; the first test
    // refuses that too. With 512 bytes and length 256, offset 256 passes and 257 is refused. Both
    // tests come before the pointer is advanced.
    if (WriteBufferRefused(data, length) || !RangeInside(data, length, offset))
        return kWrapperBufferRefused;
    return Zandrel_BulkTransfer_Send(m_handle, data.data() + offset, length);
}

ZANDREL_RESULT CCypressFx3ChannelApi::BulkTransfer_Receive(ByteBuffer& buffer, std::uint32_t length,
                                                           std::uint32_t offset)
{
    // Unlike the flash and I2C reads, this never grows the vector: the caller must size it to at
    // least offset + length beforehand, or the call is refused.
    if (!RangeInside(buffer, length, offset))
        return kWrapperBufferRefused;
    return Zandrel_BulkTransfer_Receive(m_handle, buffer.data() + offset, length);
}

// The transfer may still be running when this returns, so the buffer and the OVERLAPPED structure
// must stay alive and in place until it has completed. The context handed back here is what
// OverlappedSend_Finish takes by value, so keep it with that same pair.
ZANDREL_RESULT CCypressFx3ChannelApi::OverlappedSend_Start(std::uint8_t* buffer, std::uint32_t length,
                                                           OVERLAPPED* overlapped, std::uint8_t** context)
{
    return Zandrel_OverlappedSend_Start(m_handle, buffer, length, overlapped, context);
}

ZANDREL_RESULT CCypressFx3ChannelApi::OverlappedSend_Finish(OVERLAPPED* overlapped, std::uint8_t* buffer,
                                                            std::uint8_t* context, int* transferred)
{
    return Zandrel_OverlappedSend_Finish(m_handle, overlapped, buffer, context, transferred);
}

// The same lifetime rule holds as for the send; in addition, the buffer's content should not be
// relied on before the transfer has completed.
ZANDREL_RESULT CCypressFx3ChannelApi::OverlappedReceive_Start(std::uint8_t* buffer, std::uint32_t length,
                                                              OVERLAPPED* overlapped, std::uint8_t** context)
{
    return Zandrel_OverlappedReceive_Start(m_handle, buffer, length, overlapped, context);
}

ZANDREL_RESULT CCypressFx3ChannelApi::OverlappedReceive_Finish(OVERLAPPED* overlapped, std::uint8_t* buffer,
                                                               std::uint8_t* context, int* transferred)
{
    return Zandrel_OverlappedReceive_Finish(m_handle, overlapped, buffer, context, transferred);
}

// Waits for at most the given time and reports no byte count; that comes from
// OverlappedSend_Finish.
ZANDREL_RESULT CCypressFx3ChannelApi::OverlappedSend_WaitForCompletion(OVERLAPPED* overlapped,
                                                                       std::uint32_t milliseconds)
{
    return Zandrel_OverlappedSend_WaitForCompletion(m_handle, overlapped, milliseconds);
}

ZANDREL_RESULT CCypressFx3ChannelApi::OverlappedReceive_WaitForCompletion(OVERLAPPED* overlapped,
                                                                          std::uint32_t milliseconds)
{
    return Zandrel_OverlappedReceive_WaitForCompletion(m_handle, overlapped, milliseconds);
}

ZANDREL_RESULT CCypressFx3ChannelApi::GetErrorCounts(std::uint32_t* phyErrors, std::uint32_t* linkErrors)
{
    return Zandrel_GetErrorCounts(m_handle, phyErrors, linkErrors);
}

ZANDREL_RESULT CCypressFx3ChannelApi::GetOperationalUsbSpeed(int* speed)
{
    return Zandrel_GetOperationalUsbSpeed(m_handle, speed);
}

// The handle lives inside the object, so the lower channel is destroyed first and the wrapper
// deleted last; no member may be touched afterwards. The destructor itself leaves the handle
// alone, so deleting a wrapper any other way would not destroy its channel. The object must have
// come from new.
void CCypressFx3ChannelApi::Release()
{
    Zandrel_DestroyChannel(&m_handle);
    delete this;
}

// ---- Enumerator ------------------------------------------------------------------------------------------

ZANDREL_RESULT CCypressFx3EnumeratorApi::EnumerateDevicesAndAutoDownloadFirmware(
    const std::string& firmwareImagePath, GUID driverGuid)
{
    // The export takes the GUID before the path, the reverse of this method's parameters.
    return Zandrel_EnumerateDevicesAndAutoDownloadFirmware(m_handle, driverGuid, firmwareImagePath.c_str());
}

ZANDREL_RESULT CCypressFx3EnumeratorApi::EnumerateDevices(GUID driverGuid)
{
    return Zandrel_EnumerateDevices(m_handle, driverGuid);
}

ZANDREL_RESULT CCypressFx3EnumeratorApi::GetConnectedDeviceCount(std::uint8_t* count)
{
    return Zandrel_GetConnectedDeviceCount(m_handle, count);
}

ZANDREL_RESULT CCypressFx3EnumeratorApi::GetDeviceInfo(std::uint8_t index, CypressFx3DeviceInfo_t* info)
{
    // The structure size is supplied here, so info must point to a whole CypressFx3DeviceInfo_t.
    return Zandrel_GetDeviceInfo(m_handle, index, info, ZANDREL_DEVICE_INFO_SIZE);
}

ZANDREL_RESULT CCypressFx3EnumeratorApi::EraseFx3FlashOnDevicesRunningObsoleteFirmware()
{
    return Zandrel_EraseFx3FlashOnDevicesRunningObsoleteFirmware(m_handle);
}

// Friendship lets the export write straight into the channel wrapper's handle, which that
// wrapper's Release later destroys. Pass a wrapper whose handle is still null, since an earlier
// handle is not destroyed here.
ZANDREL_RESULT CCypressFx3EnumeratorApi::CreateChannel(std::uint8_t deviceIndex,
                                                       CCypressFx3ChannelApi& channel)
{
    return Zandrel_CreateChannel(m_handle, deviceIndex, &channel.m_handle);
}

void CCypressFx3EnumeratorApi::Release()
{
    Zandrel_DestroyDeviceEnumerator(&m_handle);
    delete this;
}

// ---- Factories -------------------------------------------------------------------------------------------

std::shared_ptr<CCypressFx3EnumeratorApi> CreateCypressFx3EnumeratorApi()
{
    auto* api = new (std::nothrow) CCypressFx3EnumeratorApi();
    if (api == nullptr)
        return {};
    // The wrapper must exist first because the export writes into its member. On failure no shared
    // pointer owns it yet, so it is released by hand.
    if (Zandrel_CreateDeviceEnumerator(&api->m_handle) != ZANDREL_SUCCESS)
    {
        api->Release();
        return {};
    }
    // If the shared pointer cannot allocate its control block, its constructor runs the deleter on
    // api before throwing. The catch therefore only returns empty; a Release there would free the
    // wrapper twice.
    try
    {
        return std::shared_ptr<CCypressFx3EnumeratorApi>(
            api, [](CCypressFx3EnumeratorApi* owned) { owned->Release(); });
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

// Makes only the wrapper, with a null handle. Success here says nothing about a device:
// CreateChannel must fill the handle before the channel operations are used.
std::shared_ptr<CCypressFx3ChannelApi> CreateCypressFx3ChannelApi()
{
    auto* api = new (std::nothrow) CCypressFx3ChannelApi();
    if (api == nullptr)
        return {};
    try
    {
        return std::shared_ptr<CCypressFx3ChannelApi>(api,
                                                      [](CCypressFx3ChannelApi* owned) { owned->Release(); });
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}
} // namespace Zandrel
