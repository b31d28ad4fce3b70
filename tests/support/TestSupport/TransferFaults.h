#pragma once
// The ways one USB transfer of an FT2232H port goes wrong while the port stays open, as the bench injects
// them: for tests that check what a channel answers to the calls after such a failure.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Simulator/Ftdi/FtdiFaults.h"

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
} // namespace TestSupport
