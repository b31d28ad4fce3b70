/*
 * Runs a JTAG port on top of the shared MPSSE channel by supplying the JTAG calls and default
 * settings that the base class opens and closes with. A transfer first opens the port if it is
 * closed, then checks both outgoing bit streams against the requested length, and then makes one
 * MPSSE call. The two constructors differ only in who supplies the driver wrappers.
 */
#include "Pellix/Channels/CFtdiJtagChannel.h"

#include "Common/DiagnosticLogging.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"
#include "Pellix/Wrappers/CFtdiMpsseInterface.h"

namespace Pellix
{
namespace
{
const MpsseFamily_t kJtagFamily{"JTAG", &IFtdiMpsseInterface::Jtag_OpenChannel,
                                &IFtdiMpsseInterface::Jtag_InitChannel,
                                &IFtdiMpsseInterface::Jtag_CloseChannel};

const ChannelConfig kJtagDefaults{18000000, 16, 0, 0, 0};
} // namespace

CFtdiJtagChannel::CFtdiJtagChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing)
    : CFtdiJtagChannel(deviceIndex, listing, std::make_unique<CFtdiFtd2xxInterface>(),
                       std::make_unique<CFtdiMpsseInterface>())
{
}

CFtdiJtagChannel::CFtdiJtagChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                                   std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                                   std::unique_ptr<IFtdiMpsseInterface> mpsse)
    : CFtdiMpsseChannel(deviceIndex, listing, kJtagFamily, kJtagDefaults, std::move(ftd2xx), std::move(mpsse))
{
}

PELLIX_RESULT CFtdiJtagChannel::WriteRead(std::uint32_t bitCount, const Common::ByteVector& tms,
                                          const Common::ByteVector& tdi, Common::ByteVector& tdo)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    const struct
    {
        const Common::ByteVector& bits;
        const char* name;
    } streams[] = {{tms, "TMS"}, {tdi, "TDI"}};
    // Both streams are checked before the driver sees either, so a refused transfer clocks nothing
    // out.
    for (const auto& stream : streams)
    {
        // Widened to 64 bits before the multiplication so that a large buffer can't wrap. A 9-bit
        // transfer needs two bytes: one byte gives 8 bits, and 8 < 9 is refused.
        std::uint64_t bits = static_cast<std::uint64_t>(stream.bits.size()) * 8;
        if (bits < bitCount)
        {
            KIV_LOG(Common::LogNotice, LogPrefix(), "JTAG read/write aborted - ", stream.name,
                    " buffer size (", bits, " bits) is smaller than transfer size (", bitCount, " bits)");
            return PELLIX_ERROR_INVALID_ARGUMENT;
        }
    }
    return Mpsse()->Jtag_ReadWrite(Handle(), tms, tdi, tdo, 0, bitCount);
}
} // namespace Pellix
