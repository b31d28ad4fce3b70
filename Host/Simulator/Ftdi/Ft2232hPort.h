#pragma once
// One port (A or B) of a simulated FT2232H, as the D2XX calls see it: open state, driver settings, the
// MPSSE engine with its two line sets, the answer queue and the USB timing of reads and writes.

#include "Ftd2xx/Ftd2xxBackend.h"
#include "Simulator/Ftdi/Ft2232hChipState.h"
#include "Simulator/Ftdi/MpsseEngine.h"
#include "Simulator/Ftdi/PortLines.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
struct FtdiPortCounters_t
{
    std::uint64_t writes = 0;            // FT_Write calls
    std::uint64_t reads = 0;             // FT_Read calls
    std::uint64_t roundTrips = 0;        // reads that waited for an answer from the chip
    std::uint64_t latencyTimerWaits = 0; // of those, the ones held back until the latency timer fired
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t readTimeouts = 0;
};

// The driver settings a port was last given, for tests that check what reached the chip.
struct FtdiPortSettings_t
{
    std::uint8_t bitMode = FT_BITMODE_RESET;
    std::uint8_t latencyTimerMs = 16;
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = 0;
    std::uint32_t inTransferSize = 4096;
    std::uint32_t outTransferSize = 4096;
    std::uint16_t flowControl = FT_FLOW_NONE;
};

class CFt2232hPort : public Ftd2xx::IFtd2xxDevice
{
public:
    CFt2232hPort(std::shared_ptr<CFt2232hChipState> chip, char letter);

    char letter() const { return m_letter; }
    CPortLines& lowLines() { return m_low; }
    CPortLines& highLines() { return m_high; }
    // Pulls on the eight GPIO lines that a test drives (released at first).
    CLinePulls& gpioInputs() { return *m_gpioInputs; }

    CFtdiFaultPlan& faults() { return m_faults; }
    // A port that stops answering takes every write and answers no read.
    void setAnswering(bool answering);
    void setTracing(bool on);
    std::vector<MpsseCommand_t> trace() const;
    void clearTrace();
    MpsseCounters_t engineCounters() const;
    FtdiPortCounters_t counters() const;
    bool isOpen() const;
    FtdiPortSettings_t settings() const;
    std::uint32_t clockHz() const;
    void setCommandTime(Os::Duration time);
    // Told after every open that succeeded (true) and every close (false), outside the port's lock.
    void setOpenListener(std::function<void(bool open)> listener);

    // Ftd2xx::IFtd2xxDevice
    FT_STATUS listing(FT_DEVICE_LIST_INFO_NODE& node) override;
    FT_STATUS open() override;
    FT_STATUS close() override;
    FT_STATUS read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead) override;
    FT_STATUS write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesWritten) override;
    FT_STATUS resetDevice() override;
    FT_STATUS setFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff) override;
    FT_STATUS purge(std::uint32_t mask) override;
    FT_STATUS setTimeouts(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs) override;
    FT_STATUS setLatencyTimer(std::uint8_t milliseconds) override;
    FT_STATUS setBitMode(std::uint8_t mask, std::uint8_t mode) override;
    FT_STATUS setUsbParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize) override;
    FT_STATUS eraseEeprom() override;
    FT_STATUS programEeprom(const FT_PROGRAM_DATA& data) override;
    FT_STATUS readEeprom(FT_PROGRAM_DATA& data) override;
    FT_STATUS userAreaSize(std::uint32_t& size) override;
    FT_STATUS readUserArea(std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesRead) override;
    FT_STATUS writeUserArea(const std::uint8_t* data, std::uint32_t length) override;
    FT_STATUS cyclePort() override;
    FT_STATUS driverVersion(std::uint32_t& version) override;
    FT_STATUS comPortNumber(std::int32_t& number) override;

    // The chip's side of a port cycle: the port drops off the bus and its open handle goes stale.
    void dropForReenumeration();

private:
    // Fault first, then the port's own state; FT_OK when the call may go on, with what a fault that lets it
    // go on changes in `applied`.
    FT_STATUS admit(EFtdiCall call, FtdiFaultHit_t* applied = nullptr);
    // admit() for a read or a write, which also counts towards a pulled cable and costs USB time.
    FT_STATUS admitTransfer(EFtdiCall call, FtdiFaultHit_t& applied, Ft2232hTiming_t& timing);
    void releaseLines();
    // A request on the chip's control pipe, which both ports share.
    void chargeControlRequest(Os::Duration time);

    std::shared_ptr<CFt2232hChipState> m_chip;
    const char m_letter;
    CPortLines m_low;
    CPortLines m_high;
    std::shared_ptr<CLinePulls> m_gpioInputs;
    CFtdiFaultPlan m_faults;

    mutable std::mutex m_mutex;
    CMpsseEngine m_engine;
    std::vector<std::uint8_t> m_answers;
    // Answers that came too late for the read that waited for them, still on their way to the queue.
    std::vector<std::uint8_t> m_lateAnswers;
    bool m_open = false;
    bool m_stale = false;
    bool m_answering = true;
    FtdiPortSettings_t m_settings;
    FtdiPortCounters_t m_counters;
    std::function<void(bool open)> m_openListener;
};
} // namespace Simulator
KIV_COMPONENT_API_END
