/*
 * Simulates an I2C bus at the level of its lines: pin updates become clock and data edges, and a
 * phase machine turns these into calls on the attached devices. drive compares the new levels with
 * the remembered ones and passes on a start, stop, clock rise or clock fall. Rises sample bits;
 * falls hand over bytes and change what the device puts on SDA, which sense reports back. The
 * public methods take m_mutex and the private ones rely on it being held, so a device must not
 * call back into the bus from its handlers.
 */
#include "Simulator/I2c/I2cBus.h"

#include <cstdio>
#include <stdexcept>

namespace Simulator
{
namespace
{
std::string byteText(std::uint8_t value, bool acknowledged)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X%c", static_cast<unsigned>(value), acknowledged ? '+' : '-');
    return text;
}
} // namespace

void CI2cBus::attach(std::shared_ptr<II2cDevice> device)
{
    if (!device)
        throw std::invalid_argument("an I2C bus cannot hold a null device");
    std::lock_guard<std::mutex> lock(m_mutex);
    if (deviceAt(device->address()))
    {
        char text[80];
        std::snprintf(text, sizeof text, "two devices on one I2C bus answer to address 0x%02X",
                      static_cast<unsigned>(device->address()));
        throw std::invalid_argument(text);
    }
    m_devices.push_back(std::move(device));
}

std::vector<std::shared_ptr<II2cDevice>> CI2cBus::devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices;
}

// Takes no lock: the callers hold m_mutex, and one thread cannot take a std::mutex twice. Null
// means that no device has the address, which onClockFall treats as a refusal.
std::shared_ptr<II2cDevice> CI2cBus::deviceAt(std::uint8_t address) const
{
    for (const auto& device : m_devices)
        if (device->address() == address)
            return device;
    return nullptr;
}

void CI2cBus::checkTiming(EI2cSpeed speed)
{
    // The minimums of the I2C-bus characteristics of SDA and SCL, in nanoseconds.
    static const TimingMinimums_t minimums[] = {
        {"standard mode", 4000, 4700, 4000, 4700, 4000, 4700},
        {"fast mode", 600, 1300, 600, 600, 600, 1300},
        {"fast-mode plus", 260, 500, 260, 260, 260, 500},
    };
    std::lock_guard<std::mutex> lock(m_mutex);
    // The speed is the row index, so the rows must keep the order of EI2cSpeed. Edge times are
    // kept even without checking, so the first check may measure from an edge before this call.
    m_timing = minimums[static_cast<int>(speed)];
}

void CI2cBus::setSdaStuckLow(bool stuck)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The line can change here without a pin update, so the time that onStart, onStop and
    // noticeSdaLevel use is read afresh.
    m_now = Os::now();
    const bool before = sdaLevel();
    m_sdaStuckLow = stuck;
    // Setting the fault keeps a count given to releaseSdaAfterClocks, so that call may come before
    // or after this one.
    if (!stuck)
    {
        m_stickAtReadByte.reset();
        m_stuckClocksLeft = 0;
    }
    const bool after = sdaLevel();
    if (m_scl && before && !after)
        onStart();
    else if (m_scl && !before && after)
        onStop();
    noticeSdaLevel();
}

void CI2cBus::stickSdaLowAtReadByte(unsigned byte)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stickAtReadByte = byte;
}

void CI2cBus::releaseSdaAfterClocks(unsigned clocks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stuckClocksLeft = clocks;
}

void CI2cBus::drive(std::uint8_t levels, std::uint8_t outputs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = Os::now();
    // A released line floats high on the board's pull-ups.
    const bool scl = (outputs & kSclLine) == 0 || (levels & kSclLine) != 0;
    const bool masterSda = (outputs & kSdaOutLine) == 0 || (levels & kSdaOutLine) != 0;
    // Only an output pin set high drives the line; an input pin leaves it to the pull-ups. With
    // levels 0x03, outputs 0x03 drive SDA high and outputs 0x01 release it, yet masterSda is true
    // for both.
    m_masterDrivesHigh = (outputs & kSdaOutLine) != 0 && (levels & kSdaOutLine) != 0;

    // Pins that change together are taken in the order that keeps data valid around the clock edge: on a
    // falling clock the clock goes first, on a rising clock the data is set first.
    if (m_scl && !scl)
    {
        m_scl = false;
        if (m_timing)
        {
            checkDuration("SCL high", m_sclRose, m_timing->sclHigh);
            checkDuration("start hold", m_started, m_timing->holdStart);
        }
        m_sclFell = m_now;
        m_started.reset();
        // Counts the clocks that ended while SDA was stuck, and lets go while SCL is low, as a device changes
        // SDA only then.
        const bool stuck = m_sdaStuckLow;
        // This call may begin a read byte that sets the stuck fault, so the state was sampled
        // before it and the fall that starts the fault uses up no clock. With 3 clocks left, the
        // next three falls count 2, 1, 0 and the last lets go.
        onClockFall();
        m_masterSda = masterSda;
        if (stuck && m_stuckClocksLeft > 0 && --m_stuckClocksLeft == 0)
            m_sdaStuckLow = false;
    }
    else if (!m_scl && scl)
    {
        m_masterSda = masterSda;
        m_scl = true;
        if (m_timing)
            checkDuration("SCL low", m_sclFell, m_timing->sclLow);
        m_sclRose = m_now;
        onClockRise();
    }
    else
    {
        // The level of the whole line is compared, not the master's pin: while a device or the
        // stuck fault holds SDA low, the master's changes make no start or stop. With SCL low a
        // change is only the next data bit.
        const bool before = sdaLevel();
        m_masterSda = masterSda;
        const bool after = sdaLevel();
        if (m_scl && before && !after)
            onStart();
        else if (m_scl && !before && after)
            onStop();
    }
    checkContention();
    noticeSdaLevel();
}

// Tells the attached devices how long SDA was low once the line rises, whoever held it. m_now must
// be fresh: a fall at 1000 ns and a rise at 61000 ns report 60000 ns.
void CI2cBus::noticeSdaLevel()
{
    const bool high = sdaLevel();
    if (m_sdaLineHigh && !high)
        m_sdaFell = m_now;
    else if (!m_sdaLineHigh && high)
        for (const auto& device : m_devices)
            device->sdaReleased(m_now - m_sdaFell);
    m_sdaLineHigh = high;
}

std::uint8_t CI2cBus::sense()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint8_t pulled = 0xFF;
    // A device holding SDA low pulls down the master's SDA output too; the tie on the board carries the
    // master's own low level to the SDA input.
    if (!m_deviceSda || m_sdaStuckLow)
        pulled &= static_cast<std::uint8_t>(~kSdaOutLine);
    // A device's low clears both SDA bits and gives 0xF9; the master's own low clears only the
    // input bit and gives 0xFB.
    if (!sdaLevel())
        pulled &= static_cast<std::uint8_t>(~kSdaInLine);
    return pulled;
}

void CI2cBus::onStart()
{
    const bool repeated = m_inTransaction;
    if (m_timing)
    {
        if (repeated)
            checkDuration("repeated start set-up", m_sclRose, m_timing->setUpStart);
        else
            checkDuration("bus free time", m_stopped, m_timing->busFree);
    }
    m_started = m_now;
    ++m_counters.starts;
    if (repeated)
        ++m_counters.repeatedStarts;
    record(repeated ? "Sr" : "S");
    m_inTransaction = true;
    m_phase = EPhase::Address;
    // The clock rise before a repeated start may already have counted as a bit, so counting begins
    // again. m_active stays set until the new address shows whether the same device is meant.
    m_bitCount = 0;
    m_shift = 0;
    m_deviceSda = true;
}

void CI2cBus::onStop()
{
    if (m_timing)
        checkDuration("stop set-up", m_sclRose, m_timing->setUpStop);
    m_stopped = m_now;
    ++m_counters.stops;
    record("P");
    if (m_active)
        m_active->stop();
    m_active.reset();
    m_inTransaction = false;
    m_phase = EPhase::Idle;
    m_deviceSda = true;
}

void CI2cBus::onClockRise()
{
    const bool sda = sdaLevel();
    switch (m_phase)
    {
        case EPhase::Address:
        case EPhase::Write:
            if (m_bitCount < 8)
            {
                m_shift = static_cast<std::uint8_t>((m_shift << 1) | (sda ? 1 : 0));
                ++m_bitCount;
            }
            break;
        case EPhase::Read:
            if (m_bitCount < 8)
                ++m_bitCount;
            break;
        case EPhase::ReadAck:
            // The master acknowledges by pulling SDA low. The whole line is sampled, so a stuck
            // SDA also reads as an acknowledge and the read goes on.
            m_acknowledged = !sda;
            m_ninthClockSeen = true;
            break;
        case EPhase::AddressAck:
        case EPhase::WriteAck:
            m_ninthClockSeen = true;
            break;
        case EPhase::Refused:
        case EPhase::Idle:
            break;
    }
}

void CI2cBus::onClockFall()
{
    switch (m_phase)
    {
        case EPhase::Address:
            // The fall that ends the start condition comes with no bits counted and has no effect
            // here.
            if (m_bitCount == 8)
            {
                // The upper seven bits are the address and the lowest is the direction: 0xA1 is a
                // read from 0x50.
                const auto address = static_cast<std::uint8_t>(m_shift >> 1);
                m_reading = (m_shift & 1) != 0;
                auto device = deviceAt(address);
                // A repeated start to another device ends the conversation with the previous one.
                if (m_active && m_active != device)
                    m_active->stop();
                // The same device addressed again gets start without a stop in between, so one
                // conversation can write and then read.
                m_active.reset();
                m_acknowledged = device && device->start(m_reading);
                if (m_acknowledged)
                    m_active = device;
                else
                    ++m_counters.addressNacks;
                record(byteText(m_shift, m_acknowledged));
                m_deviceSda = !m_acknowledged;
                m_ninthClockSeen = false;
                m_phase = EPhase::AddressAck;
            }
            break;
        case EPhase::Write:
            if (m_bitCount == 8)
            {
                // m_active is set here, because the phase Write is reached only through an
                // acknowledged address and a stop leaves it.
                m_acknowledged = m_active->writeByte(m_shift);
                ++m_counters.bytesWritten;
                record(byteText(m_shift, m_acknowledged));
                m_deviceSda = !m_acknowledged;
                m_ninthClockSeen = false;
                m_phase = EPhase::WriteAck;
            }
            break;
        case EPhase::AddressAck:
            if (m_ninthClockSeen)
            {
                m_deviceSda = true;
                if (!m_acknowledged)
                    m_phase = EPhase::Refused;
                else if (m_reading)
                    beginReadByte();
                else
                {
                    m_phase = EPhase::Write;
                    m_bitCount = 0;
                    m_shift = 0;
                }
            }
            break;
        case EPhase::WriteAck:
            if (m_ninthClockSeen)
            {
                // A device that refused a byte still hears the next ones: whether to go on is the master's
                // call.
                m_deviceSda = true;
                m_phase = EPhase::Write;
                m_bitCount = 0;
                m_shift = 0;
            }
            break;
        case EPhase::Read:
            // The rises have raised the count, so it names the bit due next: after the first rise
            // it is 1 and bit 6 goes out. 0x5A appears as 0, 1, 0, 1, 1, 0, 1, 0.
            if (m_bitCount < 8)
                m_deviceSda = ((m_shift >> (7 - m_bitCount)) & 1) != 0;
            else
            {
                m_deviceSda = true;
                m_ninthClockSeen = false;
                m_phase = EPhase::ReadAck;
            }
            break;
        case EPhase::ReadAck:
            if (m_ninthClockSeen)
            {
                m_active->readAcknowledged(m_acknowledged);
                record(byteText(m_shift, m_acknowledged));
                // A refused byte ends the read but keeps m_active, so that the stop still reaches
                // the device.
                if (m_acknowledged)
                    beginReadByte();
                else
                    m_phase = EPhase::Idle;
            }
            break;
        case EPhase::Refused:
            // Counted when the pulse ends, since the clock of a stop or a repeated start also rises.
            ++m_counters.clocksAfterAddressNack;
            break;
        case EPhase::Idle:
            break;
    }
}

void CI2cBus::beginReadByte()
{
    // Counts down once per read byte begun: with 1, the first byte leaves 0, and the second finds
    // 0 and sticks the line before its first bit.
    if (m_stickAtReadByte && (*m_stickAtReadByte)-- == 0)
    {
        m_stickAtReadByte.reset();
        // The device's byte is still fetched and traced, though the master sees a line that stays
        // low.
        m_sdaStuckLow = true;
    }
    // The device puts the first bit on the line at once, while the clock is low.
    m_shift = m_active->readByte();
    ++m_counters.bytesRead;
    m_bitCount = 0;
    m_deviceSda = (m_shift & 0x80) != 0;
    m_phase = EPhase::Read;
}

void CI2cBus::checkContention()
{
    // One fault per episode, however many pin updates it lasts.
    const bool contention = m_masterDrivesHigh && (!m_deviceSda || m_sdaStuckLow);
    if (contention && !m_inContention)
    {
        ++m_counters.contentionFaults;
        char text[112];
        std::snprintf(
            text, sizeof text,
            "I2C bus contention: the master drives SDA high while the device at 0x%02X holds it low",
            m_active ? static_cast<unsigned>(m_active->address()) : 0u);
        fault(text);
    }
    m_inContention = contention;
}

void CI2cBus::checkDuration(const char* what, const std::optional<Os::Duration>& since, std::int64_t minimum)
{
    if (!since)
        return;
    const std::int64_t lasted = (m_now - *since).count();
    // A duration equal to the minimum passes: in standard mode SCL low for 4700 ns is accepted and
    // 4699 ns is a fault.
    if (lasted >= minimum)
        return;
    ++m_counters.timingFaults;
    char text[128];
    std::snprintf(text, sizeof text, "I2C timing: %s of %lld ns, below the %lld ns minimum of %s", what,
                  static_cast<long long>(lasted), static_cast<long long>(minimum), m_timing->speedName);
    fault(text);
}

void CI2cBus::fault(const std::string& text)
{
    m_faults.push_back(text);
    // Also where a person trying the program on a bench file sees it.
    std::fprintf(stderr, "Simulated bench fault: %s\n", text.c_str());
}

void CI2cBus::record(const std::string& event)
{
    if (!m_trace.empty())
        m_trace += ' ';
    m_trace += event;
}

CI2cBus::Counters_t CI2cBus::counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

std::vector<std::string> CI2cBus::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

std::string CI2cBus::trace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trace;
}

// Counters, faults and the current phase are kept, so clearing within a transaction leaves a trace
// without its start.
void CI2cBus::clearTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trace.clear();
}
} // namespace Simulator
