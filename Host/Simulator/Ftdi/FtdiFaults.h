#pragma once
// Named failures of the D2XX calls that reach a simulated FT2232H: the next call of a kind (or the n-th, or
// every one from then on) answers a status, transfers fewer bytes than asked, or (a read) times out before
// an answer that arrives after it.

#include "Ftd2xx/Ftd2xx.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
enum class EFtdiCall
{
    CreateDeviceInfoList,
    GetDeviceInfoDetail,
    GetLibraryVersion,
    Open,
    Close,
    Read,
    Write,
    ResetDevice,
    SetFlowControl,
    Purge,
    SetTimeouts,
    SetLatencyTimer,
    SetBitMode,
    SetUsbParameters,
    EraseEeprom,
    ProgramEeprom,
    ReadEeprom,
    UserAreaSize,
    ReadUserArea,
    WriteUserArea,
    CyclePort,
    GetDriverVersion,
    GetComPortNumber,
};

struct FtdiFault_t
{
    EFtdiCall call = EFtdiCall::Read;
    // The status the call answers (FT_OK together with a short count makes a short transfer).
    FT_STATUS status = FT_IO_ERROR;
    // For reads and writes (and the user-area read): at most this many bytes are transferred.
    std::optional<std::uint32_t> shortCount;
    // Calls of this kind that pass untouched first.
    unsigned after = 0;
    // How many calls fail; 0 = every call from then on.
    unsigned times = 1;
    // For reads: the answer comes too late for the read, which times out with what the short count lets
    // through (none without one); the rest of the answer lands in the queue with the port's next write,
    // ahead of that write's own answers, so that a purge in between does not drop it.
    bool lateAnswer = false;
};

// What a failing call does instead.
struct FtdiFaultHit_t
{
    FT_STATUS status = FT_OK;
    std::optional<std::uint32_t> shortCount;
    bool lateAnswer = false;
};

class CFtdiFaultPlan
{
public:
    void inject(const FtdiFault_t& fault);
    void clear();
    // Called at the start of each call: the fault that applies to it, if one does.
    std::optional<FtdiFaultHit_t> next(EFtdiCall call);

private:
    std::mutex m_mutex;
    std::vector<FtdiFault_t> m_faults;
};
} // namespace Simulator
KIV_COMPONENT_API_END
