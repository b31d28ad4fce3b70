/*
 * Runs the TAP controller of a simulated JTAG chain from the levels a host puts on the port.
 * drive() turns level changes of TCK into edges: a rise captures or shifts in the devices and then
 * moves the state, a fall performs updates and sets the TDO level that sense() reports. The state,
 * counters and line levels are shared under one mutex, which the two edge handlers expect their
 * caller to hold.
 */
#include "Simulator/Jtag/JtagChain.h"

#include <stdexcept>

namespace Simulator
{
// Five clocks with TMS high reach TestLogicReset from whichever state. From ShiftDr they pass
// Exit1Dr, UpdateDr, SelectDrScan and SelectIrScan first.
EJtagTapState nextJtagTapState(EJtagTapState state, bool tms)
{
    using S = EJtagTapState;
    switch (state)
    {
        case S::TestLogicReset:
            return tms ? S::TestLogicReset : S::RunTestIdle;
        case S::RunTestIdle:
            return tms ? S::SelectDrScan : S::RunTestIdle;
        case S::SelectDrScan:
            return tms ? S::SelectIrScan : S::CaptureDr;
        case S::CaptureDr:
            return tms ? S::Exit1Dr : S::ShiftDr;
        case S::ShiftDr:
            return tms ? S::Exit1Dr : S::ShiftDr;
        case S::Exit1Dr:
            return tms ? S::UpdateDr : S::PauseDr;
        case S::PauseDr:
            return tms ? S::Exit2Dr : S::PauseDr;
        case S::Exit2Dr:
            return tms ? S::UpdateDr : S::ShiftDr;
        case S::UpdateDr:
            return tms ? S::SelectDrScan : S::RunTestIdle;
        case S::SelectIrScan:
            return tms ? S::TestLogicReset : S::CaptureIr;
        case S::CaptureIr:
            return tms ? S::Exit1Ir : S::ShiftIr;
        case S::ShiftIr:
            return tms ? S::Exit1Ir : S::ShiftIr;
        case S::Exit1Ir:
            return tms ? S::UpdateIr : S::PauseIr;
        case S::PauseIr:
            return tms ? S::Exit2Ir : S::PauseIr;
        case S::Exit2Ir:
            return tms ? S::UpdateIr : S::ShiftIr;
        case S::UpdateIr:
            return tms ? S::SelectDrScan : S::RunTestIdle;
    }
    return S::TestLogicReset;
}

CJtagChain::CJtagChain(std::vector<std::shared_ptr<CJtagDevice>> devices) : m_devices(std::move(devices))
{
    // The whole list is checked before the first device is reset, so a refused list leaves its
    // devices untouched.
    for (const auto& device : m_devices)
        if (!device)
            throw std::invalid_argument("a JTAG chain cannot hold a null device");
    for (const auto& device : m_devices)
        device->testLogicReset();
}

void CJtagChain::drive(std::uint8_t levels, std::uint8_t outputs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With outputs 0x0B and levels 0x09, TCK is high, TDI low and TMS high.
    const bool tck = (outputs & kTckLine) != 0 && (levels & kTckLine) != 0;
    const bool tdi = (outputs & kTdiLine) == 0 || (levels & kTdiLine) != 0;
    const bool tms = (outputs & kTmsLine) == 0 || (levels & kTmsLine) != 0;
    // Only a change against the stored level is an edge, so driving the same TCK level again does
    // nothing. TMS and TDI are taken from the same call that raises TCK.
    if (!m_tck && tck)
        onClockRise(tms, tdi);
    else if (m_tck && !tck)
        onClockFall();
    m_tck = tck;
}

std::uint8_t CJtagChain::sense()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tdo ? 0xFF : static_cast<std::uint8_t>(~kTdoLine);
}

void CJtagChain::onClockRise(bool tms, bool tdi)
{
    ++m_counters.clocks;
    // The work belongs to the state before this edge. The clock that leaves a shift state with TMS
    // high therefore still shifts a bit: 32 bits need 32 clocks, the last of them with TMS high.
    switch (m_state)
    {
        case EJtagTapState::CaptureDr:
            for (const auto& device : m_devices)
                device->captureDr();
            break;
        case EJtagTapState::CaptureIr:
            for (const auto& device : m_devices)
                device->captureIr();
            break;
        case EJtagTapState::ShiftDr:
            // The bit leaving one device enters the next within the same clock, so the whole chain
            // moves by one place.
            for (const auto& device : m_devices)
                tdi = device->shiftDr(tdi);
            break;
        case EJtagTapState::ShiftIr:
            for (const auto& device : m_devices)
                tdi = device->shiftIr(tdi);
            break;
        default:
            break;
    }
    const auto next = nextJtagTapState(m_state, tms);
    // Only an entry counts. Clocks with TMS high right after construction add no reset, as the
    // chain starts in this state.
    if (next == EJtagTapState::TestLogicReset && m_state != EJtagTapState::TestLogicReset)
    {
        ++m_counters.resets;
        for (const auto& device : m_devices)
            device->testLogicReset();
    }
    m_state = next;
}

void CJtagChain::onClockFall()
{
    switch (m_state)
    {
        case EJtagTapState::UpdateIr:
            ++m_counters.irUpdates;
            for (const auto& device : m_devices)
                device->updateIr();
            break;
        case EJtagTapState::UpdateDr:
            ++m_counters.drUpdates;
            for (const auto& device : m_devices)
                device->updateDr();
            break;
        default:
            break;
    }
    // The first fall after entering a shift state shows the captured bit 0, before any shift has
    // taken place.
    if (m_state == EJtagTapState::ShiftDr && !m_devices.empty())
        m_tdo = m_devices.back()->drOut();
    else if (m_state == EJtagTapState::ShiftIr && !m_devices.empty())
        m_tdo = m_devices.back()->irOut();
    else
        m_tdo = true;
}

EJtagTapState CJtagChain::tapState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

CJtagChain::Counters_t CJtagChain::counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}
} // namespace Simulator
