#pragma once
// A JTAG chain on an MPSSE port: TCK on ADBUS0, TDI on ADBUS1, TDO on ADBUS2, TMS on ADBUS3. One TAP
// controller state machine, shared by every device because TCK and TMS reach them all, moves on each rising
// TCK edge; TDI enters the first device, each device feeds the next, and the last one drives TDO, which
// changes on falling TCK edges as IEEE 1149.1 has it. TDO is released (reads high) outside the shift states.

#include "Simulator/Bench/PortWiring.h"
#include "Simulator/Jtag/JtagDevice.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
enum class EJtagTapState
{
    TestLogicReset,
    RunTestIdle,
    SelectDrScan,
    CaptureDr,
    ShiftDr,
    Exit1Dr,
    PauseDr,
    Exit2Dr,
    UpdateDr,
    SelectIrScan,
    CaptureIr,
    ShiftIr,
    Exit1Ir,
    PauseIr,
    Exit2Ir,
    UpdateIr,
};

EJtagTapState nextJtagTapState(EJtagTapState state, bool tms);

class CJtagChain : public IPortWiring
{
public:
    static constexpr std::uint8_t kTckLine = 0x01;
    static constexpr std::uint8_t kTdiLine = 0x02;
    static constexpr std::uint8_t kTdoLine = 0x04;
    static constexpr std::uint8_t kTmsLine = 0x08;

    struct Counters_t
    {
        unsigned clocks = 0; // rising TCK edges
        unsigned resets = 0; // entries into Test-Logic-Reset
        unsigned irUpdates = 0;
        unsigned drUpdates = 0;
    };

    // Devices in the order TDI reaches them; the last one drives TDO.
    explicit CJtagChain(std::vector<std::shared_ptr<CJtagDevice>> devices);

    const std::vector<std::shared_ptr<CJtagDevice>>& devices() const { return m_devices; }

    void drive(std::uint8_t levels, std::uint8_t outputs) override;
    std::uint8_t sense() override;

    EJtagTapState tapState() const;
    Counters_t counters() const;

private:
    void onClockRise(bool tms, bool tdi);
    void onClockFall();

    const std::vector<std::shared_ptr<CJtagDevice>> m_devices;
    mutable std::mutex m_mutex;
    // A released TCK is held low and released TMS and TDI high, as the usual pull resistors do.
    bool m_tck = false;
    bool m_tdo = true;
    EJtagTapState m_state = EJtagTapState::TestLogicReset;
    Counters_t m_counters;
};
} // namespace Simulator
KIV_COMPONENT_API_END
