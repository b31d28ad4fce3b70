#pragma once
// The ways one USB transfer of an FT2232H port or of an FX3 pipe goes wrong while the device stays open, as
// the bench injects them: for tests that check what a channel answers to the calls after such a failure.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Simulator/Ftdi/FtdiFaults.h"
#include "Simulator/Fx3/Fx3Faults.h"

namespace TestSupport
{
struct TransferFault_t
{
    const char* name;
    Simulator::FtdiFault_t fault;
};

inline void PrintTo(const TransferFault_t& fault, std::ostream* os)
{
    *os << fault.name;
}

inline Simulator::FtdiFault_t OnceOn(Simulator::EFtdiCall call, FT_STATUS status,
                                     std::optional<std::uint32_t> shortCount = std::nullopt,
                                     bool lateAnswer = false)
{
    Simulator::FtdiFault_t fault;
    fault.call = call;
    fault.status = status;
    fault.shortCount = shortCount;
    fault.lateAnswer = lateAnswer;
    return fault;
}

// The next read or write of the port fails. FT_IO_ERROR is not among them: through libftdi1 it stands for a
// device that has left the bus, after which nothing of the port works again.
inline const std::vector<TransferFault_t>& OneFailedTransfer()
{
    using Simulator::EFtdiCall;
    static const std::vector<TransferFault_t> faults{
        {"ReadFailsOnce", OnceOn(EFtdiCall::Read, FT_OTHER_ERROR)},
        {"ReadFallsShort", OnceOn(EFtdiCall::Read, FT_OK, 0u)},
        {"WriteFailsOnce", OnceOn(EFtdiCall::Write, FT_OTHER_ERROR)},
        {"AnswerArrivesLate", OnceOn(EFtdiCall::Read, FT_OK, std::nullopt, true)},
    };
    return faults;
}

struct Fx3TransferFaultKind_t
{
    const char* name;
    Simulator::EFx3TransferFault kind;
};

// A stall halts the pipe until the host clears it, with the device's answer still queued behind it; no answer
// ends in the host's time-out; a short packet brings 3 bytes of an answer (only IN transfers have one).
inline const std::vector<Fx3TransferFaultKind_t>& Fx3TransferFaultKinds()
{
    using Simulator::EFx3TransferFault;
    static const std::vector<Fx3TransferFaultKind_t> kinds{
        {"stall", EFx3TransferFault::Stall},
        {"no answer", EFx3TransferFault::NoAnswer},
        {"short packet", EFx3TransferFault::ShortPacket},
    };
    return kinds;
}

// One point of an FX3 exchange: the transfer on the endpoint after `skip` others went through.
struct Fx3FaultPoint_t
{
    const char* name;
    std::uint8_t endpoint;
    unsigned skip;
    bool retried; // the host tries this transfer five times before it gives up
};

// The fault at that point, as often as the host tries the transfer, so that the call fails there.
inline Simulator::Fx3TransferFault_t Fx3FaultAt(const Fx3FaultPoint_t& point,
                                                Simulator::EFx3TransferFault kind)
{
    const bool repeated = point.retried && kind != Simulator::EFx3TransferFault::ShortPacket;
    return {point.endpoint, kind, repeated ? 5u : 1u, 3u, point.skip};
}

// A short packet is an answer cut short: there is none towards the device.
inline bool Fx3FaultApplies(const Fx3FaultPoint_t& point, Simulator::EFx3TransferFault kind)
{
    return kind != Simulator::EFx3TransferFault::ShortPacket || (point.endpoint & 0x80) != 0;
}
} // namespace TestSupport
