// The exports that only one kind of module channel offers: JTAG and the base board's FT2232H on an FTDI
// channel, the FX3 controller's own boot flash on an FX3 channel. They work on the channel's lower channels
// directly; a failure below is reported with this library's code for the step.
#include <algorithm>

#include "Common/DiagnosticLogging.h"
#include "KivLib/Modules/CCypressFx3ModuleChannel.h"
#include "KivLib/Modules/CFtdiModuleChannel.h"
#include "KivLibExportChecks.h"

using namespace KivLib::Exports;
using KivLib::CCypressFx3ModuleChannel;
using KivLib::CFtdiModuleChannel;
using KivLib::CModuleChannel;

namespace
{
// The FX3 controller's own boot flash, as the FX3 library names its flash targets.
constexpr int kFx3BootFlash = 0;

// Runs body on the channel as a CFtdiModuleChannel. AsKind gets the interface wanted and the code
// that answers for a channel of another kind, so the bodies below need no test of their own. The
// checks are forwarded to OnChannel rather than made here, which keeps pointer checks in one place
// for both kinds of channel.
template <typename Body, typename... Checks>
KIVLIB_RESULT OnFtdiChannel(KivLibChannelHandle handle, Body&& body, Checks&&... checks)
{
    return OnChannel(
        handle,
        [&](CModuleChannel& channel) {
            return AsKind<CFtdiModuleChannel>(channel, ModuleInterfaceFtdi2232h,
                                              KIVLIB_ERROR_NOT_FTDI_CHANNEL, body);
        },
        std::forward<Checks>(checks)...);
}

// The FX3 counterpart of OnFtdiChannel: same path through OnChannel and AsKind, with its own
// interface constant and its own code for the wrong kind. A change to the path of one helper
// normally belongs in the other too.
template <typename Body, typename... Checks>
KIVLIB_RESULT OnFx3Channel(KivLibChannelHandle handle, Body&& body, Checks&&... checks)
{
    return OnChannel(
        handle,
        [&](CModuleChannel& channel) {
            return AsKind<CCypressFx3ModuleChannel>(channel, ModuleInterfaceCypressFx3,
                                                    KIVLIB_ERROR_NOT_FX3_CHANNEL, body);
        },
        std::forward<Checks>(checks)...);
}

// A call on the module's JTAG channel; a module whose FT2232H has no port A has none, and the step fails.
template <typename Call>
KIVLIB_RESULT OnJtagChannel(CFtdiModuleChannel& module, KIVLIB_RESULT failure, Call call)
{
    const auto& jtag = module.Channels().jtag;
    // The pointer must be tested before it is dereferenced below. The caller gets the same code
    // for a missing port as for a failed call, so the log line is what tells the two apart.
    if (!jtag)
    {
        KIV_LOG(Common::LogError, module.LogPrefix(), "No JTAG port found for this module");
        return failure;
    }
    // Every Pellix status other than success is folded into the one code the export chose for its
    // step; the lower code itself does not reach the caller.
    return call(*jtag) == PELLIX_SUCCESS ? KIVLIB_SUCCESS : failure;
}
} // namespace

extern "C"
{
    // The three buffers hold packed bits, eight to a byte, while bitCount counts bits. Each buffer
    // must therefore span the rounded-up byte count worked out below, not bitCount bytes.
    KIVLIB_API KIVLIB_RESULT KivLib_Jtag_ReadWrite(KivLibChannelHandle channel, const uint8_t* tmsBits,
                                                   const uint8_t* tdiBits, uint8_t* tdoBits,
                                                   uint32_t bitCount)
    {
        return OnChannelTransfer(
            channel, bitCount,
            [&](CModuleChannel& module) {
                return AsKind<CFtdiModuleChannel>(
                    module, ModuleInterfaceFtdi2232h, KIVLIB_ERROR_NOT_FTDI_CHANNEL,
                    [&](CFtdiModuleChannel& ftdi) {
                        // Rounds bits up to whole bytes: 8 bits give (7 >> 3) + 1 = 1, and 9 bits
                        // give (8 >> 3) + 1 = 2. Subtracting first avoids the overflow that adding
                        // 7 would cause near the top of uint32_t. It needs a bitCount of at least
                        // 1, since 0 - 1 wraps to the largest value.
                        const std::size_t bytes = ((bitCount - 1) >> 3) + 1;
                        const Pellix::ByteBuffer tms(tmsBits, tmsBits + bytes);
                        const Pellix::ByteBuffer tdi(tdiBits, tdiBits + bytes);
                        Pellix::ByteBuffer tdo;
                        const KIVLIB_RESULT result = OnJtagChannel(
                            ftdi, KIVLIB_ERROR_JTAG_SCAN, [&](Pellix::CFtdiJtagChannelApi& jtag) {
                                return jtag.Jtag_WriteRead(bitCount, tms, tdi, tdo);
                            });
                        // The caller's buffer is written only after a successful scan. The smaller
                        // of the two sizes limits the copy, so it neither reads past the end of
                        // tdo nor writes more than the rounded-up count; if tdo is shorter, the
                        // remaining bytes of tdoBits are left as they were.
                        if (result == KIVLIB_SUCCESS)
                            std::copy_n(tdo.begin(), std::min(bytes, tdo.size()), tdoBits);
                        return result;
                    });
            },
            Given(tmsBits), Given(tdiBits), Given(tdoBits));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_OpenJtagAccess(KivLibChannelHandle channel, uint32_t clockRateHz)
    {
        // OpenJtagAccess belongs to the module channel and already answers in this library's
        // codes, so its result is passed on unmapped, without OnJtagChannel.
        return OnFtdiChannel(channel,
                             [&](CFtdiModuleChannel& module) { return module.OpenJtagAccess(clockRateHz); });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_JtagIsOpen(KivLibChannelHandle channel, bool* isOpen)
    {
        return OnFtdiChannel(
            channel,
            [&](CFtdiModuleChannel& module) {
                // The state is read into a local so that *isOpen changes only on success. A closed
                // channel is a successful answer of false; the error code means that the state
                // could not be read.
                bool open = false;
                const KIVLIB_RESULT result = OnJtagChannel(
                    module, KIVLIB_ERROR_JTAG_OPEN_STATE,
                    [&](Pellix::CFtdiJtagChannelApi& jtag) { return jtag.IsChannelOpen(&open); });
                if (result == KIVLIB_SUCCESS)
                    *isOpen = open;
                return result;
            },
            Given(isOpen));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_CloseJtagAccess(KivLibChannelHandle channel)
    {
        return OnFtdiChannel(channel, [](CFtdiModuleChannel& module) { return module.CloseJtagAccess(); });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_JtagSetClockRate(KivLibChannelHandle channel, uint32_t clockRateHz)
    {
        // This goes directly to the JTAG channel, unlike opening and closing, which go through the
        // module channel.
        return OnFtdiChannel(channel, [&](CFtdiModuleChannel& module) {
            return OnJtagChannel(
                module, KIVLIB_ERROR_JTAG_CLOCK_RATE,
                [&](Pellix::CFtdiJtagChannelApi& jtag) { return jtag.Jtag_SetClockRate(clockRateHz); });
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_GetFtdiDeviceComPortNumber(KivLibChannelHandle channel, uint8_t* comPort)
    {
        return OnFtdiChannel(
            channel,
            [&](CFtdiModuleChannel& module) {
                // The local keeps *comPort untouched when the lookup fails.
                uint8_t port = 0;
                if (module.Channels().base->GetComPortNumber(&port) != PELLIX_SUCCESS)
                    return KIVLIB_ERROR_FTDI_COM_PORT;
                *comPort = port;
                return KIVLIB_SUCCESS;
            },
            Given(comPort));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_SetBaseboardFtdiDeviceMode(KivLibChannelHandle channel, int mode)
    {
        return OnFtdiChannel(channel, [&](CFtdiModuleChannel& module) {
            KIV_LOG(Common::LogNotice, module.LogPrefix(), "Setting FTDI device mode");
            // The mode is set only for a module whose descriptor names a base board. The test
            // comes before the I2C channel is used, so a refused call sends nothing to the device.
            if (module.Descriptor().baseboardType == BaseboardTypeNone)
            {
                KIV_LOG(Common::LogError, module.LogPrefix(),
                        "Can not set device mode for current base board type");
                return KIVLIB_ERROR_NO_SYSTEM_CONTROLLER;
            }
            return module.Channels().i2c->SetDeviceMode(static_cast<EFtdiDeviceMode>(mode)) == PELLIX_SUCCESS
                       ? KIVLIB_SUCCESS
                       : KIVLIB_ERROR_FTDI_SET_DEVICE_MODE;
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_CycleFtdiDevicePort(KivLibChannelHandle channel, bool reopen)
    {
        return OnFtdiChannel(channel, [&](CFtdiModuleChannel& module) { return module.CyclePort(reopen); });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_ProgramCypressFx3SpiFlash(KivLibChannelHandle channel,
                                                              const char* imagePath)
    {
        return OnFx3Channel(
            channel,
            [&](CCypressFx3ModuleChannel& module) {
                // The status is kept because it is examined twice: the wrong-file case must be
                // picked out before the general mapping below, which would otherwise turn it into
                // KIVLIB_ERROR_FX3_PROGRAM_FLASH.
                const ZANDREL_RESULT result =
                    module.Channel()->ProgramSpiFlashFromFile(kFx3BootFlash, 0, imagePath, false, false);
                // A file that is no firmware image is refused before the flash is touched; the user is told
                // why, not merely that programming failed.
                if (result == ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG)
                    return KIVLIB_ERROR_NOT_FX3_FIRMWARE_IMAGE;
                return result == ZANDREL_SUCCESS ? KIVLIB_SUCCESS : KIVLIB_ERROR_FX3_PROGRAM_FLASH;
            },
            Given(imagePath));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_EraseCypressFx3SpiFlash(KivLibChannelHandle channel)
    {
        return OnFx3Channel(channel, [](CCypressFx3ModuleChannel& module) {
            // This targets the same flash as KivLib_ProgramCypressFx3SpiFlash. Nothing is saved or
            // written back here, so restoring an image takes a separate programming call.
            return module.Channel()->EraseSpiFlashChip(kFx3BootFlash) == ZANDREL_SUCCESS
                       ? KIVLIB_SUCCESS
                       : KIVLIB_ERROR_FX3_ERASE_FLASH;
        });
    }
}
