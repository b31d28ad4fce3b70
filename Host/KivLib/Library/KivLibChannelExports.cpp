// The exports of the module operations that every module channel offers, whatever its USB interface. Each
// copies the caller's data into the library's own buffer, runs the channel's operation, and copies read data
// back only when it succeeded; a flash read goes straight into the caller's memory, which the lower library
// writes only when its read succeeded, and the bytes to program come from it, which the lower library copies
// only once they fit the flash.
#include <algorithm>

#include "KivLibExportChecks.h"

using namespace KivLib::Exports;
using KivLib::ByteBuffer;
using KivLib::CModuleChannel;

namespace
{
ByteBuffer CopyOf(const uint8_t* data, uint32_t length)
{
    return ByteBuffer(data, data + length);
}

// Exactly length bytes of what was read; never more than the channel gave.
void CopyOut(const ByteBuffer& bytes, uint8_t* out, uint32_t length)
{
    std::copy_n(bytes.begin(), std::min<std::size_t>(length, bytes.size()), out);
}

template <typename Read>
KIVLIB_RESULT ReadExport(KivLibChannelHandle handle, uint8_t* out, uint32_t length, Read read)
{
    return OnChannelTransfer(
        handle, length,
        [&](CModuleChannel& channel) {
            ByteBuffer buffer;
            const KIVLIB_RESULT result = read(channel, buffer);
            if (result == KIVLIB_SUCCESS)
                CopyOut(buffer, out, length);
            return result;
        },
        Given(out));
}
} // namespace

extern "C"
{
    // The caller's bytes go down as they are: the lower library copies them only once it knows they fit the
    // flash, so that a length past its end is refused at once, without reading past the caller's buffer.
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                    uint32_t length, const uint8_t* data, int dataWidth,
                                                    bool preserveBoundaryData, bool verify,
                                                    bool bootAfterProgramming, uint32_t bootTimeoutMs)
    {
        return OnChannelTransfer(
            channel, length,
            [&](CModuleChannel& module) {
                return module.ProgramSpiFlash(startAddress, length, data, length, dataWidth,
                                              preserveBoundaryData, verify, bootAfterProgramming,
                                              bootTimeoutMs);
            },
            Given(data));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_ProgramSpiFlashFromFile(KivLibChannelHandle channel,
                                                            uint32_t startAddress, const char* path,
                                                            int dataWidth, bool preserveBoundaryData,
                                                            bool verify, bool bootAfterProgramming,
                                                            uint32_t bootTimeoutMs)
    {
        return OnChannel(
            channel,
            [&](CModuleChannel& module) {
                return module.ProgramSpiFlashFromFile(startAddress, path, dataWidth, preserveBoundaryData,
                                                      verify, bootAfterProgramming, bootTimeoutMs);
            },
            Given(path));
    }

    // The flash is read straight into the caller's memory: a buffer of the library's own would be sized
    // from the length before the lower library can refuse a range past the end of the flash.
    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                 uint32_t length, uint8_t* out)
    {
        return OnChannelTransfer(
            channel, length,
            [&](CModuleChannel& module) { return module.ReadSpiFlash(startAddress, length, out); },
            Given(out));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlashToFile(KivLibChannelHandle channel, uint32_t startAddress,
                                                       uint32_t length, const char* path)
    {
        return OnChannelTransfer(
            channel, length,
            [&](CModuleChannel& module) { return module.ReadSpiFlashToFile(startAddress, length, path); },
            Given(path));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlashChipToFile(KivLibChannelHandle channel, const char* path)
    {
        return OnChannel(
            channel, [&](CModuleChannel& module) { return module.ReadSpiFlashChipToFile(path); },
            Given(path));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_EraseSpiFlashChip(KivLibChannelHandle channel)
    {
        return OnChannel(channel, [](CModuleChannel& module) { return module.EraseSpiFlashChip(); });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_EraseSpiFlashPartial(KivLibChannelHandle channel, uint32_t startAddress,
                                                         uint32_t length, bool preserveBoundaryData)
    {
        return OnChannel(channel, [&](CModuleChannel& module) {
            return module.EraseSpiFlashPartial(startAddress, length, preserveBoundaryData);
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_TestSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                 uint32_t length, bool preserveBoundaryData, int pattern)
    {
        return OnChannel(channel, [&](CModuleChannel& module) {
            return module.TestSpiFlash(startAddress, length, preserveBoundaryData, pattern);
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_ProgramFpga(KivLibChannelHandle channel, const uint8_t* data,
                                                uint32_t length)
    {
        return OnChannelTransfer(
            channel, length, [&](CModuleChannel& module) { return module.ProgramFpga(CopyOf(data, length)); },
            Given(data));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_ProgramFpgaFromFile(KivLibChannelHandle channel, const char* path)
    {
        return OnChannel(
            channel, [&](CModuleChannel& module) { return module.ProgramFpgaFromFile(path); }, Given(path));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_BootFpgaFromSpiFlash(KivLibChannelHandle channel, uint32_t bootTimeoutMs)
    {
        return OnChannel(channel,
                         [&](CModuleChannel& module) { return module.BootFpgaFromSpiFlash(bootTimeoutMs); });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_SetProgressCallbackFunction(KivLibChannelHandle channel, int operation,
                                                                ProgressCallbackFunction callback, void* user)
    {
        return OnChannel(channel, [&](CModuleChannel& module) {
            return module.SetProgressCallbackFunction(operation, callback, user);
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_OpenI2cAccess(KivLibChannelHandle channel, uint32_t clockRateHz)
    {
        return OnChannel(channel, [&](CModuleChannel& module) { return module.OpenI2cAccess(clockRateHz); });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_CloseI2cAccess(KivLibChannelHandle channel)
    {
        return OnChannel(channel, [](CModuleChannel& module) { return module.CloseI2cAccess(); });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_I2cRead(KivLibChannelHandle channel, uint8_t deviceAddress,
                                            uint32_t subAddress, int subAddressKind, uint8_t* out,
                                            uint32_t length)
    {
        return ReadExport(channel, out, length, [&](CModuleChannel& module, ByteBuffer& buffer) {
            return module.I2cRead(deviceAddress, subAddress, subAddressKind, length, buffer);
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_I2cWrite(KivLibChannelHandle channel, uint8_t deviceAddress,
                                             uint32_t subAddress, int subAddressKind, const uint8_t* data,
                                             uint32_t length)
    {
        return OnChannelTransfer(
            channel, length,
            [&](CModuleChannel& module) {
                return module.I2cWrite(deviceAddress, subAddress, subAddressKind, CopyOf(data, length));
            },
            Given(data));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_ClearEeprom(KivLibChannelHandle channel)
    {
        return OnChannel(channel, [](CModuleChannel& module) { return module.ClearEeprom(); });
    }
}
