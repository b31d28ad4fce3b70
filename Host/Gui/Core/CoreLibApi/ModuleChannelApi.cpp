/*
 * Turns each C++ call on a module channel into one C export of the library: strings go as c_str(),
 * vectors as a pointer with a length, and output references as addresses. Little is decided on the
 * way: a length is checked before programming from memory, buffers are grown before reads, a port
 * number is widened to int, and a null text becomes an empty string. No handle is created here.
 * GetHandleAddress lends the address of m_handle to a creating call, which has to come before the
 * operations, and Release ends the handle's life.
 */
#include "Gui/CoreLibApi/ModuleChannelApi.h"

namespace KivLib
{
KIVLIB_RESULT ModuleChannelApi::GetConfigurationPropertyCount(std::uint8_t& count)
{
    return KivLib_GetConfigurationPropertyCount(m_handle, &count);
}

KIVLIB_RESULT ModuleChannelApi::GetConfigurationProperty(std::uint8_t index, ModuleConfigProperty_t& property)
{
    // The size tells the library how large the record behind the pointer is; it has to be that of
    // the very type passed.
    return KivLib_GetConfigurationProperty(m_handle, index, &property, sizeof(ModuleConfigProperty_t));
}

KIVLIB_RESULT ModuleChannelApi::ProgramSpiFlashFromFile(std::uint32_t startAddress, const std::string& path,
                                                        int dataWidth, bool preserveBoundaryData, bool verify,
                                                        bool bootAfterProgramming,
                                                        std::uint32_t bootTimeoutMs)
{
    // The path is not looked at here, so a missing or unreadable file can show only in the status
    // returned.
    return KivLib_ProgramSpiFlashFromFile(m_handle, startAddress, path.c_str(), dataWidth,
                                          preserveBoundaryData, verify, bootAfterProgramming, bootTimeoutMs);
}

KIVLIB_RESULT ModuleChannelApi::ProgramSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                                const ByteVector& data, int dataWidth,
                                                bool preserveBoundaryData, bool verify,
                                                bool bootAfterProgramming, std::uint32_t bootTimeoutMs)
{
    // The library copies `length` bytes from the pointer: more than the vector holds would be read past it.
    if (length > data.size())
        return KIVLIB_ERROR_INVALID_ARGUMENT;
    // With 256 bytes in data, a length of 256 passes the check and 257 is refused; with a length
    // of 100 the other 156 bytes are not part of the request.
    return KivLib_ProgramSpiFlash(m_handle, startAddress, length, data.data(), dataWidth,
                                  preserveBoundaryData, verify, bootAfterProgramming, bootTimeoutMs);
}

KIVLIB_RESULT ModuleChannelApi::ReadSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                             ByteVector& data)
{
    // The library writes through a raw pointer and cannot enlarge the vector, so the room must
    // exist before the call. With length 256, a vector of 16 bytes grows to 256, while one of 512
    // stays at 512.
    if (data.size() < length)
        data.resize(length, 0);
    return KivLib_ReadSpiFlash(m_handle, startAddress, length, data.data());
}

KIVLIB_RESULT ModuleChannelApi::ReadSpiFlashToFile(std::uint32_t startAddress, std::uint32_t length,
                                                   const std::string& path)
{
    return KivLib_ReadSpiFlashToFile(m_handle, startAddress, length, path.c_str());
}

KIVLIB_RESULT ModuleChannelApi::ReadSpiFlashChipToFile(const std::string& path)
{
    return KivLib_ReadSpiFlashChipToFile(m_handle, path.c_str());
}

KIVLIB_RESULT ModuleChannelApi::EraseSpiFlashChip()
{
    return KivLib_EraseSpiFlashChip(m_handle);
}

KIVLIB_RESULT ModuleChannelApi::EraseSpiFlashPartial(std::uint32_t startAddress, std::uint32_t length,
                                                     bool preserveBoundaryData)
{
    return KivLib_EraseSpiFlashPartial(m_handle, startAddress, length, preserveBoundaryData);
}

KIVLIB_RESULT ModuleChannelApi::TestSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                             bool preserveBoundaryData, int pattern)
{
    return KivLib_TestSpiFlash(m_handle, startAddress, length, preserveBoundaryData, pattern);
}

KIVLIB_RESULT ModuleChannelApi::ProgramFpga(const ByteVector& data)
{
    // The length comes from the vector itself, so pointer and length cannot disagree. For an empty
    // vector the length is 0 and the pointer may be null.
    return KivLib_ProgramFpga(m_handle, data.data(), static_cast<std::uint32_t>(data.size()));
}

KIVLIB_RESULT ModuleChannelApi::ProgramFpgaFromFile(const std::string& path)
{
    return KivLib_ProgramFpgaFromFile(m_handle, path.c_str());
}

KIVLIB_RESULT ModuleChannelApi::BootFpgaFromSpiFlash(std::uint32_t bootTimeoutMs)
{
    return KivLib_BootFpgaFromSpiFlash(m_handle, bootTimeoutMs);
}

KIVLIB_RESULT ModuleChannelApi::ProgramCypressFx3SpiFlash(const std::string& imagePath)
{
    return KivLib_ProgramCypressFx3SpiFlash(m_handle, imagePath.c_str());
}

KIVLIB_RESULT ModuleChannelApi::EraseCypressFx3SpiFlash()
{
    return KivLib_EraseCypressFx3SpiFlash(m_handle);
}

KIVLIB_RESULT ModuleChannelApi::SetBaseboardFtdiDeviceMode(int mode)
{
    return KivLib_SetBaseboardFtdiDeviceMode(m_handle, mode);
}

KIVLIB_RESULT ModuleChannelApi::CycleFtdiDevicePort(bool reopen)
{
    return KivLib_CycleFtdiDevicePort(m_handle, reopen);
}

KIVLIB_RESULT ModuleChannelApi::GetFtdiDeviceComPortNumber(int& comPort)
{
    // The export writes a single byte, so it gets a byte of its own rather than the address of the
    // caller's wider int.
    std::uint8_t port = 0;
    const KIVLIB_RESULT result = KivLib_GetFtdiDeviceComPortNumber(m_handle, &port);
    // On failure comPort keeps the value it had, not the 0 that port started with.
    if (result == KIVLIB_SUCCESS)
        comPort = port;
    return result;
}

KIVLIB_RESULT ModuleChannelApi::OpenI2cAccess(std::uint32_t clockHz)
{
    return KivLib_OpenI2cAccess(m_handle, clockHz);
}

KIVLIB_RESULT ModuleChannelApi::CloseI2cAccess()
{
    return KivLib_CloseI2cAccess(m_handle);
}

KIVLIB_RESULT ModuleChannelApi::I2cRead(std::uint8_t deviceAddress, std::uint32_t subAddress,
                                        int subAddressKind, std::uint32_t length, ByteVector& data)
{
    // The same growing as in ReadSpiFlash, but the export below takes the buffer before the
    // length, where KivLib_ReadSpiFlash takes the length first.
    if (data.size() < length)
        data.resize(length, 0);
    return KivLib_I2cRead(m_handle, deviceAddress, subAddress, subAddressKind, data.data(), length);
}

KIVLIB_RESULT ModuleChannelApi::I2cWrite(std::uint8_t deviceAddress, std::uint32_t subAddress,
                                         int subAddressKind, const ByteVector& data)
{
    return KivLib_I2cWrite(m_handle, deviceAddress, subAddress, subAddressKind, data.data(),
                           static_cast<std::uint32_t>(data.size()));
}

KIVLIB_RESULT ModuleChannelApi::SetProgressCallbackFunction(int operation, ProgressCallbackFunction callback,
                                                            void* user)
{
    // Both pointers go straight to the library; the wrapper keeps no copy that could be asked for
    // or cleared later.
    return KivLib_SetProgressCallbackFunction(m_handle, operation, callback, user);
}

std::string ModuleChannelApi::GetErrorString(KIVLIB_RESULT code)
{
    const char* text = KivLib_GetErrorString(code);
    // Building a std::string from a null pointer is undefined, so a code without a text gives an
    // empty string.
    return text != nullptr ? std::string(text) : std::string();
}

// Hands out the address of the member, not a copy of the handle, so that what the library writes
// there is at once what the operations use. The address is good only while this wrapper lives.
KIVLIB_RESULT ModuleChannelApi::GetHandleAddress(KivLibChannelHandle** out)
{
    *out = &m_handle;
    return KIVLIB_SUCCESS;
}

void ModuleChannelApi::Release(ModuleChannelApi* api)
{
    if (api == nullptr)
        return;
    // The handle is stored inside the wrapper and is passed by address, so this has to come before
    // the delete. A wrapper that never got a channel passes its null handle here too.
    KivLib_DestroyModuleChannel(&api->m_handle);
    delete api;
}

ModuleChannelApi* NewModuleChannelApi()
{
    return new ModuleChannelApi();
}

std::shared_ptr<ModuleChannelApi> MakeModuleChannelApi()
{
    // Release is bound here as the deleter because a plain delete would free the wrapper alone.
    // Should the shared pointer fail to allocate its own bookkeeping, it calls the deleter on the
    // new wrapper before it throws.
    return std::shared_ptr<ModuleChannelApi>(NewModuleChannelApi(), &ModuleChannelApi::Release);
}
} // namespace KivLib
