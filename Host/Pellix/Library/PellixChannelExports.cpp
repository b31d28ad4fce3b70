// The exports of the SPI, SPI-flash, I2C and JTAG channels. Each checks its handle first; the read and
// write exports then succeed at once for a length of 0, before their pointer and kind checks.
#include <algorithm>

#include "Pellix/Channels/CFtdiI2cChannel.h"
#include "Pellix/Channels/CFtdiJtagChannel.h"
#include "Pellix/Channels/CFtdiSpiFlashChannel.h"
#include "PellixExportChecks.h"

using namespace Pellix::Exports;
using Pellix::CFtdiI2cChannel;
using Pellix::CFtdiJtagChannel;
using Pellix::CFtdiSpiChannel;
using Pellix::CFtdiSpiFlashChannel;

namespace
{
// SPI settings are accepted by both SPI kinds, since the SPI-flash channel is an SPI channel too.
CFtdiSpiChannel* SpiKind(PellixChannelHandle handle)
{
    // The channel is dereferenced here, so this may run only inside a checked call, after the
    // handle has been found to be given.
    Pellix::CFtdiBaseChannel* channel = ChannelOf(handle);
    EFtdiChannelType type = channel->GetChannelType();
    // The downcast is unchecked and relies on the reported type matching the real class. Any type
    // added to this test must therefore belong to a class derived from CFtdiSpiChannel.
    return type == FtdiChannelTypeSpi || type == FtdiChannelTypeSpiFlash
               ? static_cast<CFtdiSpiChannel*>(channel)
               : nullptr;
}

template <typename Operation> PELLIX_RESULT OnSpiKind(PellixChannelHandle handle, Operation operation)
{
    // The kind lookup sits inside the lambda so that it happens under CheckedCall and not while
    // its arguments are evaluated. The operation must return a PELLIX_RESULT, which becomes the
    // result of the export.
    return CheckedCall(
        [&] {
            CFtdiSpiChannel* channel = SpiKind(handle);
            return channel ? operation(*channel) : WrongChannelType();
        },
        ChannelGiven(handle));
}

// Unlike OnSpiKind, this accepts exactly one channel type. With FtdiChannelTypeSpi it refuses an
// SPI-flash channel even though that class derives from the SPI one, so such a channel takes the
// SPI settings but not the plain SPI transfers.
template <typename Channel, EFtdiChannelType Type, typename Operation>
PELLIX_RESULT OnKind(PellixChannelHandle handle, Operation operation)
{
    return CheckedCall(
        [&] {
            Channel* channel = ChannelAs<Channel>(handle, Type);
            return channel ? operation(*channel) : WrongChannelType();
        },
        ChannelGiven(handle));
}

// This wrapper and the two after it tie each channel class to its type value in one place. A
// mismatched pair would still compile, and the cast would then be made to the wrong class.
template <typename Operation> PELLIX_RESULT OnSpiFlash(PellixChannelHandle handle, Operation operation)
{
    return OnKind<CFtdiSpiFlashChannel, FtdiChannelTypeSpiFlash>(handle, operation);
}

template <typename Operation> PELLIX_RESULT OnI2c(PellixChannelHandle handle, Operation operation)
{
    return OnKind<CFtdiI2cChannel, FtdiChannelTypeI2c>(handle, operation);
}

template <typename Operation> PELLIX_RESULT OnJtag(PellixChannelHandle handle, Operation operation)
{
    return OnKind<CFtdiJtagChannel, FtdiChannelTypeJtag>(handle, operation);
}

// The pointer must be good for the whole length, so callers test it for null first. The channel
// then works on its own copy and not on the caller's memory.
Common::ByteVector CopyOf(const uint8_t* data, uint32_t length)
{
    return Common::ByteVector(data, data + length);
}

// Never more than the caller asked for, and never more than was read.
void CopyOut(const Common::ByteVector& bytes, uint8_t* buffer, uint32_t length)
{
    // With a length of 16 and 10 bytes received, 10 are copied and the last 6 bytes of the buffer
    // keep what they held.
    std::copy_n(bytes.begin(), std::min<std::size_t>(length, bytes.size()), buffer);
}

// A read export: the handle first, then a read of nothing succeeds at once, then the buffer; the caller's
// buffer is filled only when the read succeeded.
template <typename Channel, EFtdiChannelType Type, typename Read>
PELLIX_RESULT ReadExport(PellixChannelHandle handle, uint8_t* buffer, uint32_t length, Read read)
{
    // The kind check is nested inside the transfer checks, which fixes the order: a length of 0
    // succeeds on a channel of any kind, and a null buffer is reported before a wrong kind.
    return CheckedTransfer(handle, buffer, length, [&] {
        return OnKind<Channel, Type>(handle, [&](Channel& channel) {
            // The read fills a local vector, so a transfer that fails partway leaves the caller's
            // buffer as it was.
            Common::ByteVector received;
            PELLIX_RESULT result = read(channel, received);
            if (result == PELLIX_SUCCESS)
                CopyOut(received, buffer, length);
            return result;
        });
    });
}

// Every kind registers its progress callbacks the same way: the handle first, then the callback, then the
// kind.
template <typename Channel, EFtdiChannelType Type, typename Progress>
PELLIX_RESULT SetProgressExport(PellixChannelHandle handle, int operation, PellixProgressCallback callback,
                                void* user, Progress progressOf)
{
    // These two checks come before OnKind so that a null callback is reported as a null pointer
    // even on a channel of the wrong kind. It also means a callback cannot be removed by passing
    // null.
    if (handle == nullptr)
        return InvalidChannelHandle();
    if (callback == nullptr)
        return NullPointer();
    return OnKind<Channel, Type>(handle, [&](Channel& channel) {
        // The accessor passed in chooses the progress table, since the flash channel uses a
        // different one from the other kinds. It must return a reference, or the callback would be
        // set in a temporary copy.
        progressOf(channel).Set(operation, callback, user);
        return PELLIX_SUCCESS;
    });
}
} // namespace

// C linkage keeps the exported names unmangled for callers in other languages. It also rules out
// overloads, so every name carries its channel kind.
extern "C"
{
    // SPI

    PELLIX_API PELLIX_RESULT Pellix_Spi_SetChipSelectLine(PellixChannelHandle channel, int line)
    {
        // The chip-select, clock, latency, mode and pin settings and the busy query go through
        // OnSpiKind, so they also work on an SPI-flash channel.
        return OnSpiKind(channel, [&](CFtdiSpiChannel& spi) { return spi.SetChipSelectLine(line); });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_SetClockRate(PellixChannelHandle channel, uint32_t hz)
    {
        return OnSpiKind(channel, [&](CFtdiSpiChannel& spi) { return spi.SetClockRate(hz); });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds)
    {
        return OnSpiKind(channel, [&](CFtdiSpiChannel& spi) { return spi.SetLatencyTimer(milliseconds); });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_SetSpiMode(PellixChannelHandle channel, int mode)
    {
        return OnSpiKind(channel, [&](CFtdiSpiChannel& spi) { return spi.SetSpiMode(mode); });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_SetChipSelectActiveLow(PellixChannelHandle channel, bool activeLow)
    {
        return OnSpiKind(channel,
                         [&](CFtdiSpiChannel& spi) { return spi.SetChipSelectActiveLow(activeLow); });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_SetChannelConfigPins(PellixChannelHandle channel, uint32_t pins)
    {
        return OnSpiKind(channel, [&](CFtdiSpiChannel& spi) { return spi.SetChannelConfigPins(pins); });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_IsBusy(PellixChannelHandle channel, bool* busy)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // Tested before the kind, and before the lambda below dereferences it to pass a reference
        // to the channel.
        if (busy == nullptr)
            return NullPointer();
        return OnSpiKind(channel, [&](CFtdiSpiChannel& spi) { return spi.IsBusy(*busy); });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_Read(PellixChannelHandle channel, uint8_t* buffer, uint32_t length,
                                             bool chipSelectAtStart, bool chipSelectReleaseAtEnd)
    {
        // The length is used twice: as the amount asked of the channel and, in CopyOut, as the
        // limit on what is written back.
        return ReadExport<CFtdiSpiChannel, FtdiChannelTypeSpi>(
            channel, buffer, length, [&](CFtdiSpiChannel& spi, Common::ByteVector& received) {
                return spi.Read(received, length, chipSelectAtStart, chipSelectReleaseAtEnd);
            });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_Write(PellixChannelHandle channel, const uint8_t* data,
                                              uint32_t length, bool chipSelectAtStart,
                                              bool chipSelectReleaseAtEnd)
    {
        // The copy is made in the innermost lambda, after the handle, length, pointer and kind
        // checks, so a refused call never reads the caller's data.
        return CheckedTransfer(channel, data, length, [&] {
            return OnKind<CFtdiSpiChannel, FtdiChannelTypeSpi>(channel, [&](CFtdiSpiChannel& spi) {
                return spi.Write(CopyOf(data, length), length, chipSelectAtStart, chipSelectReleaseAtEnd);
            });
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_Spi_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                    int operation,
                                                                    PellixProgressCallback callback,
                                                                    void* user)
    {
        return SetProgressExport<CFtdiSpiChannel, FtdiChannelTypeSpi>(
            channel, operation, callback, user,
            [](CFtdiSpiChannel& spi) -> Pellix::CProgressTable& { return spi.ChannelProgress(); });
    }

    // I2C

    PELLIX_API PELLIX_RESULT Pellix_I2c_SetClockRate(PellixChannelHandle channel, uint32_t hz)
    {
        // SetClockRate supplies no result here, so the lambda returns the success code that OnKind
        // needs.
        return OnI2c(channel, [&](CFtdiI2cChannel& i2c) {
            i2c.SetClockRate(hz);
            return PELLIX_SUCCESS;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_I2c_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds)
    {
        return OnI2c(channel, [&](CFtdiI2cChannel& i2c) { return i2c.SetLatencyTimer(milliseconds); });
    }

    PELLIX_API PELLIX_RESULT Pellix_I2c_EnableThreePhaseClocking(PellixChannelHandle channel, bool enable)
    {
        return OnI2c(channel, [&](CFtdiI2cChannel& i2c) { return i2c.EnableThreePhaseClocking(enable); });
    }

    PELLIX_API PELLIX_RESULT Pellix_I2c_EnableDriveOnlyZero(PellixChannelHandle channel, bool enable)
    {
        return OnI2c(channel, [&](CFtdiI2cChannel& i2c) { return i2c.EnableDriveOnlyZero(enable); });
    }

    PELLIX_API PELLIX_RESULT Pellix_I2c_Read(PellixChannelHandle channel, uint8_t deviceAddress,
                                             uint16_t subaddress, EI2cSubaddressType subaddressType,
                                             uint8_t* buffer, uint32_t length)
    {
        // The subaddress and its type are passed on unchecked; how they are combined is left to
        // the channel.
        return ReadExport<CFtdiI2cChannel, FtdiChannelTypeI2c>(
            channel, buffer, length, [&](CFtdiI2cChannel& i2c, Common::ByteVector& received) {
                return i2c.Read(deviceAddress, subaddress, subaddressType, received, length);
            });
    }

    PELLIX_API PELLIX_RESULT Pellix_I2c_Write(PellixChannelHandle channel, uint8_t deviceAddress,
                                              uint16_t subaddress, EI2cSubaddressType subaddressType,
                                              const uint8_t* data, uint32_t length, bool verify,
                                              bool startBit, bool stopBit)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (data == nullptr)
            return NullPointer();
        // The handle and the data pointer have been checked by now, so a null pointer on a channel
        // of another kind is reported as a null pointer and not as a wrong kind.
        return OnI2c(channel, [&](CFtdiI2cChannel& i2c) {
            return i2c.Write(deviceAddress, subaddress, subaddressType, CopyOf(data, length), length, verify,
                             startBit, stopBit);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_I2c_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                    int operation,
                                                                    PellixProgressCallback callback,
                                                                    void* user)
    {
        return SetProgressExport<CFtdiI2cChannel, FtdiChannelTypeI2c>(
            channel, operation, callback, user,
            [](CFtdiI2cChannel& i2c) -> Pellix::CProgressTable& { return i2c.ChannelProgress(); });
    }

    // SPI flash

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_SetDataWidth(PellixChannelHandle channel,
                                                          ESpiFlashDataWidth width)
    {
        return OnSpiFlash(channel, [&](CFtdiSpiFlashChannel& flash) {
            // The channel takes a bool, so only SpiFlashDataWidthX4 selects the wide setting;
            // every other value passes false.
            return flash.SetDataWidth(width == SpiFlashDataWidthX4);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_Program(PellixChannelHandle channel, uint32_t address,
                                                     const uint8_t* data, uint32_t length,
                                                     bool preserveBoundaryData, bool verify)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (data == nullptr)
            return NullPointer();
        // Tested after the pointer and before the kind: a length of 0 with valid data succeeds
        // without reaching the flash channel, but a null pointer is refused even then.
        if (length == 0)
            return PELLIX_SUCCESS;
        return OnSpiFlash(channel, [&](CFtdiSpiFlashChannel& flash) {
            // Refused before the caller's bytes are copied: a length past the end of the flash must not cost
            // its size in memory first.
            if (PELLIX_RESULT prepared = flash.PrepareProgram(address, length))
                return prepared;
            // Reached only when PrepareProgram returned 0, the success code. Both calls must be
            // given the same address and length, since the first approves the range that the
            // second writes.
            return flash.Program(address, CopyOf(data, length), preserveBoundaryData, verify);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_ProgramFromFile(PellixChannelHandle channel, uint32_t address,
                                                             const char* path, bool preserveBoundaryData,
                                                             bool verify)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (path == nullptr)
            return NullPointer();
        // There is no length to test here; the amount to program depends on the file, which the
        // channel reads.
        return OnSpiFlash(channel, [&](CFtdiSpiFlashChannel& flash) {
            return flash.ProgramFromFile(address, path, preserveBoundaryData, verify);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_EraseChip(PellixChannelHandle channel)
    {
        return OnSpiFlash(channel, [&](CFtdiSpiFlashChannel& flash) { return flash.EraseChip(); });
    }

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_ErasePartial(PellixChannelHandle channel, uint32_t address,
                                                          uint32_t length, bool preserveBoundaryData)
    {
        // The range goes to the channel as given, including a length of 0, because the early
        // success for empty transfers is not applied to erasing.
        return OnSpiFlash(channel, [&](CFtdiSpiFlashChannel& flash) {
            return flash.EraseRange(address, length, preserveBoundaryData);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_Read(PellixChannelHandle channel, uint32_t address,
                                                  uint8_t* buffer, uint32_t length)
    {
        return ReadExport<CFtdiSpiFlashChannel, FtdiChannelTypeSpiFlash>(
            channel, buffer, length, [&](CFtdiSpiFlashChannel& flash, Common::ByteVector& received) {
                // FastRead takes the length before the vector, the reverse of the SPI and I2C
                // reads.
                return flash.FastRead(address, length, received);
            });
    }

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_ReadToFile(PellixChannelHandle channel, uint32_t address,
                                                        uint32_t length, const char* path)
    {
        // The path takes the place of the buffer in the transfer checks. A length of 0 therefore
        // succeeds before the path is looked at, and no file is created or changed.
        return CheckedTransfer(channel, path, length, [&] {
            return OnSpiFlash(channel, [&](CFtdiSpiFlashChannel& flash) {
                return flash.ReadToFile(address, length, path);
            });
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_ReadChipToFile(PellixChannelHandle channel, const char* path)
    {
        // Without a length there is no early success, so the handle and the path are checked by
        // hand and a null path is always refused.
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (path == nullptr)
            return NullPointer();
        return OnSpiFlash(channel, [&](CFtdiSpiFlashChannel& flash) { return flash.ReadChipToFile(path); });
    }

    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                         int operation,
                                                                         PellixProgressCallback callback,
                                                                         void* user)
    {
        // Uses FlashProgress where the other three kinds use ChannelProgress. The SPI registration
        // above refuses a flash channel, so a flash callback has to be set through this export.
        return SetProgressExport<CFtdiSpiFlashChannel, FtdiChannelTypeSpiFlash>(
            channel, operation, callback, user,
            [](CFtdiSpiFlashChannel& flash) -> Pellix::CProgressTable& { return flash.FlashProgress(); });
    }

    // JTAG

    PELLIX_API PELLIX_RESULT Pellix_Jtag_SetClockRate(PellixChannelHandle channel, uint32_t hz)
    {
        // As with I2C, the success code comes from the lambda and not from the channel.
        return OnJtag(channel, [&](CFtdiJtagChannel& jtag) {
            jtag.SetClockRate(hz);
            return PELLIX_SUCCESS;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_Jtag_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds)
    {
        return OnJtag(channel, [&](CFtdiJtagChannel& jtag) { return jtag.SetLatencyTimer(milliseconds); });
    }

    PELLIX_API PELLIX_RESULT Pellix_Jtag_WriteRead(PellixChannelHandle channel, const uint8_t* tmsBits,
                                                   const uint8_t* tdiBits, uint8_t* tdoBits,
                                                   uint32_t bitCount)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // Besides succeeding early, this keeps 0 out of the byte count below, where bitCount - 1
        // would wrap and give 0x20000000 bytes.
        if (bitCount == 0)
            return PELLIX_SUCCESS;
        // Checked by hand because the shared transfer check takes a single pointer and three are
        // needed here. One null pointer among them is enough to refuse the call.
        if (tmsBits == nullptr || tdiBits == nullptr || tdoBits == nullptr)
            return NullPointer();
        return OnJtag(channel, [&](CFtdiJtagChannel& jtag) {
            // Rounds the bits up to whole bytes: 1 and 8 bits give 1 byte, 9 bits give 2.
            // Subtracting first avoids the overflow that adding 7 would cause near the 32-bit
            // limit: 0xFFFFFFFF gives 0x20000000.
            const uint32_t bytes = ((bitCount - 1) >> 3) + 1;
            Common::ByteVector tdo(bytes);
            // Both inputs are copied before anything is written back, so the caller may use the
            // same memory for input and output.
            PELLIX_RESULT result =
                jtag.WriteRead(bitCount, CopyOf(tmsBits, bytes), CopyOf(tdiBits, bytes), tdo);
            // Whole bytes are copied, so after 9 bits the caller's second byte is overwritten
            // entirely, including the 7 bits that were not part of the scan.
            if (result == PELLIX_SUCCESS)
                CopyOut(tdo, tdoBits, bytes);
            return result;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_Jtag_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                     int operation,
                                                                     PellixProgressCallback callback,
                                                                     void* user)
    {
        return SetProgressExport<CFtdiJtagChannel, FtdiChannelTypeJtag>(
            channel, operation, callback, user,
            [](CFtdiJtagChannel& jtag) -> Pellix::CProgressTable& { return jtag.ChannelProgress(); });
    }
}
