/*
 * Models an ATSHA204A: waking and sleeping, framed commands, and three memory zones guarded by two
 * locks. A write only collects bytes; its command runs when a stop or a repeated start ends it.
 * The answer is built at once, but starts are refused until its execution time has passed, which
 * is how the host sees the chip as busy. The locks are bytes in the configuration zone, so
 * changing that zone can change what the other two permit. Calls from outside take m_mutex, and
 * helpers such as endWrite() and isConfigLocked() rely on it being held.
 */
#include "Simulator/I2c/Atsha204a.h"

#include <algorithm>
#include <stdexcept>

namespace Simulator
{
namespace
{
using namespace std::chrono_literals;

// Word addresses: the first byte of every write.
enum EWordAddress : std::uint8_t
{
    WordReset = 0x00,
    WordSleep = 0x01,
    WordIdle = 0x02,
    WordCommand = 0x03,
};

// Configuration zone bytes.
constexpr std::size_t kFirstWritableConfigByte = 16;
constexpr std::size_t kFirstLockOnlyConfigByte = 84; // UserExtra, Selector and the lock bytes
constexpr std::size_t kOtpModeByte = 18;
constexpr std::size_t kDataLockByte = 86;
constexpr std::size_t kConfigLockByte = 87;
constexpr std::uint8_t kUnlocked = 0x55;
constexpr std::uint8_t kLocked = 0x00;
constexpr std::uint8_t kOtpModeReadOnly = 0xAA;
constexpr std::uint8_t kOtpModeConsumption = 0x55;

// Param1 of Read, Write and Lock.
constexpr std::uint8_t kZoneMask = 0x03;
// Three of the four two-bit codes name a zone. The fourth equals kZoneMask, and reads and writes
// refuse it.
constexpr std::uint8_t kZoneConfig = 0;
constexpr std::uint8_t kZoneOtp = 1;
constexpr std::uint8_t kZoneData = 2;
// Set for 32-byte access, clear for 4 bytes: 0x82 means 32 bytes of the data zone.
constexpr std::uint8_t kThirtyTwoBytes = 0x80;
constexpr std::uint8_t kLockDataZone = 0x01;
constexpr std::uint8_t kLockIgnoringCrc = 0x80;

constexpr std::size_t kMinimumPacket = 7; // count, opcode, param1, param2 (2), CRC (2)
constexpr std::size_t kMaximumPacket = 84;

constexpr Os::Duration kWakeLowMinimum = 60us;
constexpr Os::Duration kWakeToReady = 2500us;
// Counted from the wake; commands do not extend it.
constexpr Os::Duration kWatchdog = 1300ms;
constexpr Os::Duration kParseTime = 50us;

// Fills the zone in address order: 20 head bytes, 16 two-byte entries in bytes 20 to 51, pairs of
// FF 00 up to byte 67, then FF up to byte 83. Bytes 84 and 85 stay 0, and both locks start open.
std::vector<std::uint8_t> shippedConfigZone()
{
    std::vector<std::uint8_t> zone(CAtsha204a::kConfigZoneSize, 0x00);
    const std::uint8_t head[] = {0x01, 0x23, 0x5A, 0x17, 0x00, 0x09, 0x04, 0x00, 0x9C, 0x31,
                                 0x44, 0x2B, 0xEE, 0x00, 0x01, 0x00, 0xC8, 0x00, 0x55, 0x00};
    std::copy(std::begin(head), std::end(head), zone.begin());
    for (std::size_t slot = 0; slot < 16; ++slot)
    {
        zone[20 + 2 * slot] = 0x8F;
        zone[21 + 2 * slot] = 0x80;
    }
    for (std::size_t i = 52; i < 68; i += 2)
        zone[i] = 0xFF;
    std::fill(zone.begin() + 68, zone.begin() + 84, 0xFF);
    zone[kDataLockByte] = kUnlocked;
    zone[kConfigLockByte] = kUnlocked;
    return zone;
}
} // namespace

// A new chip uses these times until setExecutionTimes() replaces them.
CAtsha204a::ExecutionTimes_t CAtsha204a::typicalTimes()
{
    return {100us, 4ms, 5ms};
}

CAtsha204a::ExecutionTimes_t CAtsha204a::maximumTimes()
{
    return {4ms, 42ms, 24ms};
}

// Starts with both locks open, OTP all ones and the caller's data. OTP and data reads are refused
// until both locks are closed, by Lock commands or lockZones().
CAtsha204a::CAtsha204a(std::uint8_t address, const std::vector<std::uint8_t>& dataZone)
    : m_address(address), m_otp(kOtpZoneSize, 0xFF), m_data(dataZone), m_times(typicalTimes())
{
    if (address > 0x7F)
        throw std::invalid_argument("an I2C address has 7 bits");
    if (dataZone.size() != kDataZoneSize)
        throw std::invalid_argument("the ATSHA204A data zone holds 512 bytes");
    const auto shipped = shippedConfigZone();
    std::copy(shipped.begin(), shipped.end(), m_config.begin());
}

std::uint16_t CAtsha204a::crc16(const std::uint8_t* bytes, std::size_t count)
{
    // Polynomial 0x8005, register starting at 0, each byte fed least significant bit first.
    std::uint16_t crc = 0;
    // The inner loop ends when the 8-bit mask shifts out to 0. The single byte 0x01 gives 0x8303,
    // and no bytes at all give 0.
    for (std::size_t i = 0; i < count; ++i)
        for (std::uint8_t bit = 0x01; bit != 0; bit = static_cast<std::uint8_t>(bit << 1))
        {
            const bool dataBit = (bytes[i] & bit) != 0;
            const bool topBit = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (dataBit != topBit)
                crc ^= 0x8005;
        }
    return crc;
}

// No timer runs: the time-out takes effect when a start or a wake pulse looks at the chip, so this
// must be called before m_state is tested.
void CAtsha204a::checkWatchdog()
{
    if (m_state == EState::Awake && Os::now() - m_wokeAt >= kWatchdog)
        m_state = EState::Asleep;
}

bool CAtsha204a::busy() const
{
    return Os::now() < m_readyAt;
}

bool CAtsha204a::start(bool read)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A repeated start ends the write before it as a stop would.
    if (m_writing)
        endWrite();
    checkWatchdog();
    if (!m_responding || m_state != EState::Awake || busy())
        return false;
    // Only starts that would otherwise have been accepted use up the count.
    if (m_refusedStarts > 0)
    {
        --m_refusedStarts;
        return false;
    }
    // A read start leaves the answer and its pointer alone, so reading goes on where it stopped.
    m_writing = !read;
    m_wordAddressSeen = false;
    m_input.clear();
    return true;
}

bool CAtsha204a::writeByte(std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Not acknowledged unless an accepted write is open.
    if (!m_writing)
        return false;
    if (!m_wordAddressSeen)
    {
        m_wordAddressSeen = true;
        m_wordAddress = value;
        // Rewinds at once, so the host can read the same answer again.
        if (value == WordReset)
            m_outputPointer = 0;
        // Word addresses above 3 are not acknowledged.
        return value <= WordCommand;
    }
    // Bytes after reset, sleep or idle are ignored; a command packet fills the input buffer.
    if (m_wordAddress != WordCommand)
        return true;
    // The 85th packet byte is not acknowledged; the 84 before it stay in the buffer.
    if (m_input.size() >= kMaximumPacket)
        return false;
    m_input.push_back(value);
    return true;
}

std::uint8_t CAtsha204a::readByte()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_outputPointer < m_output.size())
        return m_output[m_outputPointer++];
    // Past the end of the answer the bus reads as all ones.
    return 0xFF;
}

void CAtsha204a::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing)
        endWrite();
}

void CAtsha204a::endWrite()
{
    m_writing = false;
    // A write without any bytes, such as an address probe, has no effect.
    if (!m_wordAddressSeen)
        return;
    switch (m_wordAddress)
    {
        // Sleep and idle are treated alike: either way the chip needs a new wake pulse.
        case WordSleep:
        case WordIdle:
            m_state = EState::Asleep;
            break;
        case WordCommand:
            executeCommand();
            break;
        // A reset has already done its work in writeByte().
        default:
            break;
    }
}

void CAtsha204a::sdaReleased(std::chrono::nanoseconds lowFor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Comes first so that a chip whose watchdog has run out can be woken by this very pulse. A
    // chip still awake ignores the pulse and keeps its answer.
    checkWatchdog();
    if (!m_responding || m_state == EState::Awake || lowFor < kWakeLowMinimum)
        return;
    m_state = EState::Awake;
    ++m_wakes;
    m_wokeAt = Os::now();
    // Starts are refused until this time, so the host must wait 2.5 ms before it reads the wake
    // answer.
    m_readyAt = m_wokeAt + kWakeToReady;
    // The wake answer is fixed: 04 11 33 43.
    m_output = {0x04, AfterWake, 0x33, 0x43};
    m_outputPointer = 0;
}

void CAtsha204a::answer(const std::vector<std::uint8_t>& body, Os::Duration after)
{
    // The count includes itself and the two CRC bytes: 4 bytes of data give 7, and 32 give 35. The
    // CRC covers the count and the body and is sent low byte first.
    m_output.assign(1, static_cast<std::uint8_t>(body.size() + 3));
    m_output.insert(m_output.end(), body.begin(), body.end());
    std::uint16_t crc = crc16(m_output.data(), m_output.size());
    if (m_corruptNextCrc)
    {
        // Flips one bit in each CRC byte, so the answer cannot match. The flag works once.
        crc ^= 0x0101;
        m_corruptNextCrc = false;
    }
    m_output.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    m_output.push_back(static_cast<std::uint8_t>(crc >> 8));
    m_outputPointer = 0;
    m_readyAt = Os::now() + after;
}

void CAtsha204a::executeCommand()
{
    const std::vector<std::uint8_t> packet = m_input;
    m_input.clear();
    // The size test comes first, so packet[0] is never read from an empty packet. The count byte
    // must equal the whole length, CRC included.
    if (packet.size() < kMinimumPacket || packet[0] != packet.size())
    {
        answerStatus(ParseError, kParseTime);
        return;
    }
    // In a 7-byte packet the CRC covers bytes 0 to 4 and stands in bytes 5 and 6.
    const std::size_t covered = packet.size() - 2;
    const std::uint16_t crc = crc16(packet.data(), covered);
    if (packet[covered] != (crc & 0xFF) || packet[covered + 1] != (crc >> 8))
    {
        answerStatus(CrcError, kParseTime);
        return;
    }
    // Counts packets that pass both checks, including those with an unknown opcode or refused
    // parameters.
    ++m_commands;
    const std::uint8_t opcode = packet[1];
    const std::uint8_t param1 = packet[2];
    const auto param2 = static_cast<std::uint16_t>(packet[3] | (packet[4] << 8));
    const std::vector<std::uint8_t> data(packet.begin() + 5, packet.begin() + static_cast<long>(covered));
    switch (opcode)
    {
        case Read:
            if (!data.empty())
                return answerStatus(ParseError, kParseTime);
            return executeRead(param1, param2);
        case Write:
            return executeWrite(param1, param2, data);
        case Lock:
            if (!data.empty())
                return answerStatus(ParseError, kParseTime);
            return executeLock(param1, param2);
        default:
            return answerStatus(ParseError, kParseTime);
    }
}

// Returns nullptr for the configuration zone and for code 3. Callers deal with both before they
// use the pointer.
std::vector<std::uint8_t>* CAtsha204a::zone(std::uint8_t param1)
{
    switch (param1 & kZoneMask)
    {
        case kZoneOtp:
            return &m_otp;
        case kZoneData:
            return &m_data;
        default:
            return nullptr;
    }
}

void CAtsha204a::executeRead(std::uint8_t param1, std::uint16_t param2)
{
    const std::size_t length = (param1 & kThirtyTwoBytes) != 0 ? 32 : 4;
    const std::uint8_t zoneCode = param1 & kZoneMask;
    // Stray bits and code 3 are refused here, so zone(param1) below is valid for each zone but the
    // configuration.
    if ((param1 & ~(kZoneMask | kThirtyTwoBytes)) != 0 || zoneCode == kZoneMask)
        return answerStatus(ParseError, kParseTime);
    // The address counts 4-byte words, and 32-byte access rounds down to its block: word 10 is
    // byte 40, which becomes 32.
    std::size_t offset = std::size_t{param2} * 4;
    if (length == 32)
        offset &= ~std::size_t{31};
    const std::size_t size = zoneCode == kZoneConfig ? kConfigZoneSize : zone(param1)->size();
    // A 32-byte read at byte 64 would end at 96, beyond the 88-byte configuration zone, so its
    // tail has to be read in 4-byte steps.
    if (offset + length > size)
        return answerStatus(ParseError, kParseTime);
    // The configuration zone is always readable. Before the configuration zone is locked the OTP and data
    // zones can be neither read nor written, and until the data zone (which locks the OTP zone with it) is
    // locked they cannot be read: a factory-fresh chip refuses every OTP read.
    if (zoneCode != kZoneConfig && !(isConfigLocked() && isDataLocked()))
        return answerStatus(ExecutionError, m_times.read);
    // Tested after the lock check, so a read the locks refuse does not use up the flag.
    if (zoneCode == kZoneOtp && m_refuseNextOtpRead)
    {
        m_refuseNextOtpRead = false;
        return answerStatus(ExecutionError, m_times.read);
    }
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = zoneCode == kZoneConfig ? m_config[offset + i] : (*zone(param1))[offset + i];
    answer(bytes, m_times.read);
}

void CAtsha204a::executeWrite(std::uint8_t param1, std::uint16_t param2,
                              const std::vector<std::uint8_t>& data)
{
    const std::size_t length = (param1 & kThirtyTwoBytes) != 0 ? 32 : 4;
    const std::uint8_t zoneCode = param1 & kZoneMask;
    // The data must be exactly as long as param1 says, which the copies below rely on.
    if ((param1 & ~(kZoneMask | kThirtyTwoBytes)) != 0 || zoneCode == kZoneMask || data.size() != length)
        return answerStatus(ParseError, kParseTime);
    std::size_t offset = std::size_t{param2} * 4;
    if (length == 32)
        offset &= ~std::size_t{31};
    if (zoneCode == kZoneConfig)
    {
        // Bytes 16 to 83 can be written. Of the 32-byte blocks only the one at byte 32 fits; the
        // rest takes 4-byte writes, the last at byte 80.
        if (isConfigLocked() || offset < kFirstWritableConfigByte ||
            offset + length > kFirstLockOnlyConfigByte)
            return answerStatus(ExecutionError, m_times.write);
        std::copy(data.begin(), data.end(), m_config.begin() + static_cast<long>(offset));
        return answerStatus(Success, m_times.write);
    }
    auto& target = *zone(param1);
    if (offset + length > target.size())
        return answerStatus(ParseError, kParseTime);
    // Neither the OTP nor the data zone takes a write before the configuration is locked.
    if (!isConfigLocked())
        return answerStatus(ExecutionError, m_times.write);
    if (isDataLocked())
    {
        // After the data lock only OTP consumption mode lets bits be cleared; encrypted data writes are
        // not modelled.
        if (zoneCode != kZoneOtp || m_config[kOtpModeByte] != kOtpModeConsumption)
            return answerStatus(ExecutionError, m_times.write);
        // Bits can go from 1 to 0 but not back: 0xF0 written with 0x3C becomes 0x30.
        for (std::size_t i = 0; i < length; ++i)
            target[offset + i] &= data[i];
        return answerStatus(Success, m_times.write);
    }
    std::copy(data.begin(), data.end(), target.begin() + static_cast<long>(offset));
    answerStatus(Success, m_times.write);
}

// Closes one of the two locks, the configuration first. No command opens a lock again, as writes
// cannot reach the lock bytes.
void CAtsha204a::executeLock(std::uint8_t param1, std::uint16_t param2)
{
    if ((param1 & ~(kLockDataZone | kLockIgnoringCrc)) != 0)
        return answerStatus(ParseError, kParseTime);
    const bool checkCrc = (param1 & kLockIgnoringCrc) == 0;
    if ((param1 & kLockDataZone) == 0)
    {
        // The CRC is taken over the whole zone while its lock byte still reads unlocked, so the
        // host must compute it over those same bytes.
        if (isConfigLocked() || (checkCrc && crc16(m_config.data(), m_config.size()) != param2))
            return answerStatus(ExecutionError, m_times.lock);
        m_config[kConfigLockByte] = kLocked;
        return answerStatus(Success, m_times.lock);
    }
    std::vector<std::uint8_t> covered(m_data);
    // The CRC runs over the data zone first and then OTP; the other order would not match.
    covered.insert(covered.end(), m_otp.begin(), m_otp.end());
    if (!isConfigLocked() || isDataLocked() || (checkCrc && crc16(covered.data(), covered.size()) != param2))
        return answerStatus(ExecutionError, m_times.lock);
    m_config[kDataLockByte] = kLocked;
    answerStatus(Success, m_times.lock);
}

std::vector<std::uint8_t> CAtsha204a::configZone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the mutex, so later commands do not change what the caller holds.
    return {m_config.begin(), m_config.end()};
}

std::vector<std::uint8_t> CAtsha204a::otpZone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_otp;
}

std::vector<std::uint8_t> CAtsha204a::dataZone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
}

void CAtsha204a::loadConfigZone(std::size_t offset, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Subtracting after the offset is checked avoids a sum that could overflow. Locks are not
    // consulted, and bytes loaded at 86 and 87 set them.
    if (offset > kConfigZoneSize || bytes.size() > kConfigZoneSize - offset)
        throw std::invalid_argument("bytes beyond the ATSHA204A configuration zone");
    std::copy(bytes.begin(), bytes.end(), m_config.begin() + static_cast<long>(offset));
}

void CAtsha204a::loadOtpZone(std::size_t offset, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Offset and length must fit the zone, but the locks are ignored, so a test can fill OTP at
    // any time.
    if (offset > kOtpZoneSize || bytes.size() > kOtpZoneSize - offset)
        throw std::invalid_argument("bytes beyond the ATSHA204A OTP zone");
    std::copy(bytes.begin(), bytes.end(), m_otp.begin() + static_cast<long>(offset));
}

// Closes both locks without a CRC check. The read-only mode also makes OTP refuse the bit-clearing
// writes that consumption mode would allow.
void CAtsha204a::lockZones()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config[kOtpModeByte] = kOtpModeReadOnly;
    m_config[kDataLockByte] = kLocked;
    m_config[kConfigLockByte] = kLocked;
}

bool CAtsha204a::configLocked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return isConfigLocked();
}

bool CAtsha204a::dataLocked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return isDataLocked();
}

bool CAtsha204a::isConfigLocked() const
{
    // Only 0x00 counts as locked; any other value leaves the zone open.
    return m_config[kConfigLockByte] == kLocked;
}

bool CAtsha204a::isDataLocked() const
{
    return m_config[kDataLockByte] == kLocked;
}

bool CAtsha204a::awake() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Repeats the watchdog test instead of calling checkWatchdog(), since a const query must not
    // change the state.
    return m_state == EState::Awake && Os::now() - m_wokeAt < kWatchdog;
}

void CAtsha204a::setExecutionTimes(const ExecutionTimes_t& times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Applies to later commands; a wait already running keeps its end time.
    m_times = times;
}

void CAtsha204a::setResponding(bool responding)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // While false, starts are refused and wake pulses ignored; zones, state and pending answer are
    // kept.
    m_responding = responding;
}

void CAtsha204a::refuseNextStarts(unsigned count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces any count left over instead of adding to it.
    m_refusedStarts = count;
}

void CAtsha204a::corruptNextAnswerCrc()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays armed until answer() builds the next answer; the fixed wake answer does not use it up.
    m_corruptNextCrc = true;
}

void CAtsha204a::refuseNextOtpRead()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseNextOtpRead = true;
}

unsigned CAtsha204a::wakes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wakes;
}

unsigned CAtsha204a::commandsExecuted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}
} // namespace Simulator
