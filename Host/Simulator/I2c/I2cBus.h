#pragma once
// The I2C bus on an MPSSE port: SCL on ADBUS0, SDA driven on ADBUS1 and read on ADBUS2 (the board ties the
// two together). The bus turns pin changes into start, address, data, acknowledge and stop events for the
// byte-level devices on it. SDA is the wired-AND of the master and the devices; a master driving SDA high
// while a device holds it low is a fault, which the bus records. Once told the speed of its devices, the
// bus also checks the master's line timing against that speed's minimums, on the modelled clock (the time
// of Os::now() at each line change, which the MPSSE engine moves on edge by edge under virtual time).

#include "Simulator/Bench/I2cDevice.h"
#include "Simulator/Bench/PortWiring.h"

#include "Os/Os.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// The bus speeds whose timing minimums the bus can check.
enum class EI2cSpeed
{
    Standard, // 100 kHz
    Fast,     // 400 kHz
    FastPlus, // 1 MHz
};

class CI2cBus : public IPortWiring
{
public:
    static constexpr std::uint8_t kSclLine = 0x01;
    static constexpr std::uint8_t kSdaOutLine = 0x02;
    static constexpr std::uint8_t kSdaInLine = 0x04;

    struct Counters_t
    {
        unsigned starts = 0; // repeated starts included
        unsigned repeatedStarts = 0;
        unsigned stops = 0;
        unsigned addressNacks = 0; // address bytes that no device acknowledged
        // SCL pulses after the ninth clock of an address that no device acknowledged and before the next
        // start or stop: a master must send nothing there but the stop (or a repeated start).
        unsigned clocksAfterAddressNack = 0;
        unsigned bytesWritten = 0; // data bytes the master wrote to a device
        unsigned bytesRead = 0;    // data bytes a device gave the master
        unsigned contentionFaults = 0;
        unsigned timingFaults = 0; // line states shorter than the minimums of the checked speed
    };

    // Throws std::invalid_argument when another device on the bus already has the address.
    void attach(std::shared_ptr<II2cDevice> device);
    std::vector<std::shared_ptr<II2cDevice>> devices() const;

    // From now on, checks SCL high and low times, start set-up and hold, stop set-up and the bus free time
    // against the minimums of the speed; each shortfall is a timing fault.
    void checkTiming(EI2cSpeed speed);

    // Fault injection: SDA stays low whatever the master does, as when a device has lost count of the clock
    // and holds the line for a bit that no clock ends, until released. The line changing level while SCL is
    // high is a start or a stop, as on a real bus. Releasing also drops the two faults below.
    void setSdaStuckLow(bool stuck);
    // The same, from the moment a device begins to send its data byte `byte` from now on (0 the next one),
    // as when a device resets in the middle of a read.
    void stickSdaLowAtReadByte(unsigned byte);
    // A stuck SDA lets go by itself after `clocks` more SCL pulses, as a device that has lost count does once
    // it has sent the bits it thinks it still owes; 0 keeps it stuck until released.
    void releaseSdaAfterClocks(unsigned clocks);

    void drive(std::uint8_t levels, std::uint8_t outputs) override;
    std::uint8_t sense() override;

    Counters_t counters() const;
    // One line per fault, in the order they happened; each also goes to stderr as it happens.
    std::vector<std::string> faults() const;

    // The transactions seen since the last clear, compactly: "S" start, "Sr" repeated start, "P" stop, and
    // each byte in hexadecimal followed by "+" (acknowledged) or "-" (not acknowledged), space-separated,
    // e.g. "S A0+ 00+ Sr A1+ 5A- P".
    std::string trace() const;
    void clearTrace();

private:
    // Minimum durations in nanoseconds.
    struct TimingMinimums_t
    {
        const char* speedName;
        std::int64_t holdStart;
        std::int64_t sclLow;
        std::int64_t sclHigh;
        std::int64_t setUpStart;
        std::int64_t setUpStop;
        std::int64_t busFree;
    };

    enum class EPhase
    {
        Idle,       // no transaction, or one that no longer concerns any device
        Refused,    // after an address that no device acknowledged
        Address,    // the master shifts the address byte
        AddressAck, // the ninth clock after the address
        Write,      // the master shifts a data byte
        WriteAck,   // the ninth clock after a written byte
        Read,       // the device shifts a data byte
        ReadAck,    // the master acknowledges (or not) a read byte
    };

    bool sdaLevel() const { return m_masterSda && m_deviceSda && !m_sdaStuckLow; }
    void onStart();
    void onStop();
    void onClockRise();
    void onClockFall();
    void beginReadByte();
    void checkContention();
    void noticeSdaLevel();
    // Records a timing fault when the time since `since` (when known) is below the minimum.
    void checkDuration(const char* what, const std::optional<Os::Duration>& since, std::int64_t minimum);
    void fault(const std::string& text);
    void record(const std::string& event);
    std::shared_ptr<II2cDevice> deviceAt(std::uint8_t address) const;

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<II2cDevice>> m_devices;
    bool m_scl = true;
    bool m_masterSda = true; // what the master lets the line be: false while it drives low
    bool m_masterDrivesHigh = false;
    bool m_deviceSda = true; // false while the addressed device holds the line low
    bool m_inContention = false;
    bool m_sdaStuckLow = false;
    std::optional<unsigned> m_stickAtReadByte;
    unsigned m_stuckClocksLeft = 0; // 0: stuck until released
    EPhase m_phase = EPhase::Idle;
    bool m_inTransaction = false; // between a start and a stop, for telling a repeated start apart
    unsigned m_bitCount = 0;
    bool m_ninthClockSeen = false;
    std::uint8_t m_shift = 0;
    bool m_reading = false;
    bool m_acknowledged = false;
    std::shared_ptr<II2cDevice> m_active;
    std::optional<TimingMinimums_t> m_timing;
    Os::Duration m_now{0};
    std::optional<Os::Duration> m_sclRose;
    std::optional<Os::Duration> m_sclFell;
    std::optional<Os::Duration> m_started; // the last start, until SCL falls after it
    std::optional<Os::Duration> m_stopped;
    bool m_sdaLineHigh = true;
    Os::Duration m_sdaFell{0};
    Counters_t m_counters;
    std::vector<std::string> m_faults;
    std::string m_trace;
};
} // namespace Simulator
KIV_COMPONENT_API_END
