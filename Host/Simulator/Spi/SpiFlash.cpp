/*
 * Simulates a serial NOR flash at the level of bytes exchanged while chip select is asserted.
 * Selection starts a command, its first byte is the opcode, and address, dummy and data bytes
 * follow as that opcode demands. Reads answer byte by byte, whereas writes, erases and mode
 * changes are only collected and take effect at deselection. The array changes at once and the
 * duration is simulated by a busy deadline on the Os clock, during which commands other than
 * status reads are ignored. Public methods take the one mutex; the private helpers rely on it
 * being held.
 */
#include "Simulator/Spi/SpiFlash.h"

namespace Simulator
{
namespace
{
enum EOpcode : std::uint8_t
{
    WriteStatus = 0x01,
    PageProgram = 0x02,
    Read = 0x03,
    WriteDisable = 0x04,
    ReadStatus1 = 0x05,
    WriteEnable = 0x06,
    FastRead = 0x0B,
    FastRead4 = 0x0C,
    PageProgram4 = 0x12,
    Read4 = 0x13,
    ReadBankRegister = 0x16,
    WriteBankRegister = 0x17,
    Erase4k = 0x20,
    Erase4k4 = 0x21,
    WriteStatus2 = 0x31,
    ReadStatus2 = 0x35,
    Erase32k = 0x52,
    Erase32k4 = 0x5C,
    ChipEraseAlternative = 0x60,
    ResetEnable = 0x66,
    Reset = 0x99,
    ReadId = 0x9F,
    EnterFourByteMode = 0xB7,
    WriteExtendedAddress = 0xC5,
    ChipErase = 0xC7,
    ReadExtendedAddress = 0xC8,
    EraseSector = 0xD8,
    EraseSector4 = 0xDC,
    ExitFourByteMode = 0xE9,
};

constexpr std::uint8_t kBusyBit = 0x01;
constexpr std::uint8_t kWriteEnableBit = 0x02;
// The answer whenever the part has nothing to say, as on a data line left high.
constexpr std::uint8_t kReleased = 0xFF;

// These opcodes take four address bytes whatever the address mode is.
bool isFourByteOpcode(std::uint8_t opcode)
{
    switch (opcode)
    {
        case FastRead4:
        case PageProgram4:
        case Read4:
        case Erase4k4:
        case Erase32k4:
        case EraseSector4:
            return true;
        default:
            return false;
    }
}

bool isStatusRead(std::uint8_t opcode)
{
    return opcode == ReadStatus1 || opcode == ReadStatus2;
}
} // namespace

// m_timing begins as the part's typical timing and can be replaced later; m_part keeps the maximum
// times.
CSpiFlash::CSpiFlash(const SpiFlashPart_t& part) : m_part(part), m_array(part.size), m_timing(part.timing) {}

bool CSpiFlash::busyLocked() const
{
    return m_stuckBusy || Os::now() < m_busyUntil;
}

// Write enable drops when a program, erase or status write has finished.
void CSpiFlash::settleLocked() const
{
    // Completion is noticed lazily, so this must run before m_writeEnabled is relied on:
    // beginCommand and the status read do so. While the part is stuck busy, the operation stays
    // pending and write enable stays set.
    if (m_operationPending && !busyLocked())
    {
        m_operationPending = false;
        m_writeEnabled = false;
    }
}

std::uint8_t CSpiFlash::statusRegister1Locked() const
{
    settleLocked();
    // The stored bits never include busy or write enable, which are added from live state. With
    // 0x40 stored, a running program reads as 0x43 and a finished one as 0x40.
    std::uint8_t value = m_status1Bits;
    if (busyLocked())
        value |= kBusyBit;
    if (m_writeEnabled)
        value |= kWriteEnableBit;
    return value;
}

// An opcode missing here is treated as having no address phase, and its trace entry shows address
// 0.
bool CSpiFlash::carriesAddress(std::uint8_t opcode) const
{
    switch (opcode)
    {
        case PageProgram:
        case PageProgram4:
        case Read:
        case Read4:
        case FastRead:
        case FastRead4:
        case Erase4k:
        case Erase4k4:
        case Erase32k:
        case Erase32k4:
        case EraseSector:
        case EraseSector4:
            return true;
        default:
            return false;
    }
}

unsigned CSpiFlash::addressBytesFor(std::uint8_t opcode) const
{
    if (!carriesAddress(opcode))
        return 0;
    return (isFourByteOpcode(opcode) || m_fourByteMode) ? 4 : 3;
}

unsigned CSpiFlash::dummyBytesFor(std::uint8_t opcode) const
{
    return (opcode == FastRead || opcode == FastRead4) ? 1 : 0;
}

// Starts from a clean address and data count. The previous opcode and write data remain until the
// first byte arrives and beginCommand replaces them.
void CSpiFlash::select()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = EState::Opcode;
    m_ignored = false;
    m_dataCount = 0;
    m_address = 0;
}

void CSpiFlash::beginCommand(std::uint8_t opcode)
{
    settleLocked();
    ++m_counters.commands;
    m_opcode = opcode;
    m_writeData.clear();
    // Status reads pass so that the host can poll for the end of an operation. An ignored command
    // goes straight to the data state, where its remaining bytes are counted and answered with
    // 0xFF, and its outcome is recorded at deselection.
    if (busyLocked() && !isStatusRead(opcode))
    {
        m_ignored = true;
        m_ignoredOutcome = ESpiFlashOutcome::IgnoredWhileBusy;
        ++m_counters.ignoredWhileBusy;
        m_state = EState::Data;
        return;
    }
    // The phase lengths are fixed when the opcode arrives. A Read in 3-byte mode takes three
    // address bytes and then data; FastRead4 takes four address bytes and one dummy byte.
    m_addressBytesLeft = addressBytesFor(opcode);
    m_dummyBytesLeft = dummyBytesFor(opcode);
    m_state = m_addressBytesLeft > 0 ? EState::Address : EState::Data;
}

// The extended address supplies the top byte only for 3-byte addresses on parts above 16 MiB: with
// m_extendedAddress 1, address 0x000100 becomes 0x01000100. The modulo wraps addresses beyond the
// end of the part.
std::uint32_t CSpiFlash::effectiveAddress() const
{
    std::uint32_t address = m_address;
    if (addressBytesFor(m_opcode) == 3 && m_part.size > (1u << 24))
        address |= std::uint32_t(m_extendedAddress) << 24;
    return address % m_part.size;
}

std::uint8_t CSpiFlash::exchange(std::uint8_t mosi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (m_state)
    {
        case EState::Deselected:
            return kReleased;
        case EState::Opcode:
            beginCommand(mosi);
            return kReleased;
        case EState::Address:
            m_address = (m_address << 8) | mosi;
            if (--m_addressBytesLeft == 0)
            {
                // The address is resolved once, when its last byte is in; from then on reads
                // advance m_readPosition alone.
                m_readPosition = effectiveAddress();
                m_state = m_dummyBytesLeft > 0 ? EState::Dummy : EState::Data;
            }
            return kReleased;
        case EState::Dummy:
            if (--m_dummyBytesLeft == 0)
                m_state = EState::Data;
            return kReleased;
        case EState::Data:
            break;
    }
    std::uint8_t answer = m_ignored ? kReleased : dataByte(mosi);
    // Counted after dataByte, which therefore sees the zero-based index of the current byte.
    ++m_dataCount;
    return answer;
}

std::uint8_t CSpiFlash::dataByte(std::uint8_t mosi)
{
    switch (m_opcode)
    {
        case ReadId:
            // Reading past the end of the ID gives zeros instead of repeating it.
            return m_dataCount < m_part.jedecId.size() ? m_part.jedecId[m_dataCount] : 0x00;
        case ReadStatus1:
            // Evaluated afresh for each byte, so a host that keeps the part selected sees the busy
            // bit drop.
            return statusRegister1Locked();
        case ReadStatus2:
            return m_status2;
        case ReadExtendedAddress:
        case ReadBankRegister:
            return m_extendedAddress;
        case Read:
        case Read4:
        case FastRead:
        case FastRead4: {
            std::uint8_t value = m_array.read(m_readPosition);
            // A sequential read runs on across the 16 MiB boundary of a larger part without a new
            // extended address, and wraps to 0 only at the end of the array.
            m_readPosition = (m_readPosition + 1) % m_part.size;
            ++m_counters.bytesRead;
            return value;
        }
        case PageProgram:
        case PageProgram4:
            // Only the last page's worth of data is kept, as in the part's page buffer.
            if (m_writeData.size() < m_part.pageSize)
                m_writeData.push_back(mosi);
            else
                m_writeData[m_dataCount % m_part.pageSize] = mosi;
            return kReleased;
        case WriteStatus:
        case WriteStatus2:
        case WriteExtendedAddress:
        case WriteBankRegister:
            // The first two bytes are kept, the most a status write uses; further ones only raise
            // m_dataCount.
            if (m_writeData.size() < 2)
                m_writeData.push_back(mosi);
            return kReleased;
        default:
            return kReleased;
    }
}

void CSpiFlash::deselect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // In the Opcode state no byte has arrived, so there is no command to finish or record. A
    // second deselection does nothing.
    if (m_state != EState::Deselected && m_state != EState::Opcode)
        finishCommand();
    m_state = EState::Deselected;
}

// The counter for missing write enable runs even with tracing off. In the entry of a command
// ignored while busy, the address bytes count as data, because they were never taken as an
// address.
void CSpiFlash::record(ESpiFlashOutcome outcome)
{
    if (outcome == ESpiFlashOutcome::IgnoredWithoutWriteEnable)
        ++m_counters.ignoredWithoutWriteEnable;
    if (!m_tracing)
        return;
    SpiFlashCommand_t command;
    command.opcode = m_opcode;
    command.address = carriesAddress(m_opcode) ? effectiveAddress() : 0;
    command.dataLength = m_dataCount;
    command.outcome = outcome;
    m_trace.push_back(command);
}

void CSpiFlash::finishCommand()
{
    // The flag is taken and cleared before anything else, so any command in between, even an
    // ignored one, cancels a reset enable.
    bool resetEnabled = m_resetEnabled;
    m_resetEnabled = false;
    if (m_ignored)
    {
        record(m_ignoredOutcome);
        return;
    }
    // Deselection before the address and dummy bytes were complete means the command has no
    // effect. A page program with an address but no data gets past this check and is caught in
    // executeWrite.
    if (m_state == EState::Address || m_state == EState::Dummy)
    {
        record(ESpiFlashOutcome::IgnoredIncomplete);
        return;
    }
    switch (m_opcode)
    {
        case WriteEnable:
            m_writeEnabled = true;
            break;
        case WriteDisable:
            m_writeEnabled = false;
            break;
        case EnterFourByteMode:
            m_fourByteMode = true;
            break;
        case ExitFourByteMode:
            m_fourByteMode = false;
            break;
        case WriteExtendedAddress:
        case WriteBankRegister:
            if (m_writeData.empty())
            {
                record(ESpiFlashOutcome::IgnoredIncomplete);
                return;
            }
            // The bank register is stored whole, top bit included, so a read of it returns the
            // byte that was written.
            m_extendedAddress = m_writeData[0];
            // The bank register's top bit selects 4-byte addressing on the parts that have one.
            if (m_opcode == WriteBankRegister)
                m_fourByteMode = (m_writeData[0] & 0x80) != 0;
            break;
        case ResetEnable:
            m_resetEnabled = true;
            break;
        case Reset:
            // A reset counts only right after a reset enable.
            if (resetEnabled && !m_operationPending)
            {
                // A reset gives up write enable and the address modes; status register bits and
                // array contents are left as they are.
                m_writeEnabled = false;
                m_fourByteMode = false;
                m_extendedAddress = 0;
            }
            break;
        case PageProgram:
        case PageProgram4:
        case Erase4k:
        case Erase4k4:
        case Erase32k:
        case Erase32k4:
        case EraseSector:
        case EraseSector4:
        case ChipErase:
        case ChipEraseAlternative:
        case WriteStatus:
        case WriteStatus2:
            // executeWrite records its own outcome, so control must not fall through to the Done
            // record below.
            executeWrite();
            return;
        case Read:
        case Read4:
        case FastRead:
        case FastRead4:
        case ReadId:
        case ReadStatus1:
        case ReadStatus2:
        case ReadExtendedAddress:
        case ReadBankRegister:
            break;
        default:
            record(ESpiFlashOutcome::Unsupported);
            return;
    }
    record(ESpiFlashOutcome::Done);
}

// False means that the outcome is already recorded and the caller must return without adding Done.
// A refused erase starts no busy time, so write enable stays set.
bool CSpiFlash::executeSmallErase(std::uint32_t blockSize, Os::Duration SpiFlashTiming_t::*operation)
{
    // Parts with large sectors only have no 4 KiB or 32 KiB erase.
    if (!m_part.hasSmallSectors)
    {
        record(ESpiFlashOutcome::Unsupported);
        return false;
    }
    executeErase(blockSize);
    startBusy(operation);
    return true;
}

// Runs a command that needs write enable. Refused or incomplete commands change nothing and leave
// write enable as it was; accepted ones change the array or registers immediately and then start
// the busy time, whose end drops write enable.
void CSpiFlash::executeWrite()
{
    if (!m_writeEnabled)
    {
        record(ESpiFlashOutcome::IgnoredWithoutWriteEnable);
        return;
    }
    switch (m_opcode)
    {
        case PageProgram:
        case PageProgram4:
            if (m_writeData.empty())
            {
                record(ESpiFlashOutcome::IgnoredIncomplete);
                return;
            }
            executePageProgram();
            break;
        case Erase4k:
        case Erase4k4:
            if (!executeSmallErase(4096, &SpiFlashTiming_t::smallSectorErase))
                return;
            break;
        case Erase32k:
        case Erase32k4:
            if (!executeSmallErase(32768, &SpiFlashTiming_t::blockErase32k))
                return;
            break;
        case EraseSector:
        case EraseSector4:
            executeErase(m_part.sectorSize);
            startBusy(&SpiFlashTiming_t::sectorErase);
            break;
        case ChipErase:
        case ChipEraseAlternative:
            m_array.eraseAll();
            ++m_counters.chipErases;
            startBusy(&SpiFlashTiming_t::chipErase);
            break;
        // Only the two status writes get here, as finishCommand passes on no other opcodes.
        default:
            if (m_writeData.empty())
            {
                record(ESpiFlashOutcome::IgnoredIncomplete);
                return;
            }
            executeStatusWrite();
            break;
    }
    record(ESpiFlashOutcome::Done);
}

// Programming wraps inside the page and never enters the next one. With 256-byte pages and start
// offset 0xF0, 20 bytes fill 0xF0 to 0xFF and then 0x00 to 0x03. With 300 bytes the loop covers
// positions 44 to 299, landing on offsets 28 to 255 and then 0 to 27; the first 44 bytes were
// overwritten in the buffer.
void CSpiFlash::executePageProgram()
{
    std::uint32_t address = effectiveAddress();
    std::uint32_t pageStart = address - address % m_part.pageSize;
    std::uint32_t startOffset = address % m_part.pageSize;
    // Data byte p went to buffer slot p % pageSize, so with more data than a page each slot holds the last
    // byte sent for it, and the bytes land at page offset (start + p) % pageSize.
    std::uint32_t count = static_cast<std::uint32_t>(m_writeData.size());
    for (std::uint32_t position = m_dataCount - count; position < m_dataCount; ++position)
        m_array.program(pageStart + (startOffset + position) % m_part.pageSize,
                        m_writeData[position % m_part.pageSize]);
    ++m_counters.pagePrograms;
    m_counters.bytesProgrammed += count;
    startBusy(&SpiFlashTiming_t::pageProgram);
}

void CSpiFlash::executeErase(std::uint32_t blockSize)
{
    std::uint32_t address = effectiveAddress();
    // The address may lie anywhere in the block, as it is rounded down: 0x12345 with a 4096-byte
    // block erases from 0x12000.
    m_array.erase(address - address % blockSize, blockSize);
    // Counts 4 KiB, 32 KiB and sector erases together; chip erases have their own counter.
    ++m_counters.sectorErases;
}

void CSpiFlash::executeStatusWrite()
{
    if (m_opcode == WriteStatus2)
        m_status2 = m_writeData[0];
    else
    {
        // Busy and write enable cannot be set through a status write: 0xFF is stored as 0xFC. With
        // a single data byte the second register keeps its value.
        m_status1Bits = static_cast<std::uint8_t>(m_writeData[0] & ~(kBusyBit | kWriteEnableBit));
        if (m_writeData.size() > 1)
            m_status2 = m_writeData[1];
    }
    ++m_counters.statusWrites;
    startBusy(&SpiFlashTiming_t::statusWrite);
}

// The member pointer picks the same operation from the typical and the maximum timing, so one
// routine serves all operations.
void CSpiFlash::startBusy(Os::Duration SpiFlashTiming_t::*operation)
{
    const Os::Duration typical = m_timing.*operation;
    // setTiming may raise a typical time above the part's maximum. Taking the larger keeps the
    // spread from becoming negative.
    const Os::Duration maximum = std::max(typical, m_part.maximumTiming.*operation);
    Os::Duration time = typical;
    if (m_busyTimes == ESpiFlashBusyTimes::Maximum)
        time = maximum;
    else if (m_busyTimes == ESpiFlashBusyTimes::Spread)
    {
        // The fourth power keeps most draws near typical and lets a few reach the maximum.
        const double draw = std::uniform_real_distribution<double>(0.0, 1.0)(m_spread);
        // With typical 100, maximum 500 and a draw of 0.5, the fourth power is 0.0625 and the time
        // becomes 125.
        time = typical + Os::Duration(static_cast<Os::Duration::rep>(
                             static_cast<double>((maximum - typical).count()) * draw * draw * draw * draw));
    }
    auto scaled =
        Os::Duration(static_cast<Os::Duration::rep>(static_cast<double>(time.count()) * m_timeScale));
    m_busyUntil = Os::now() + scaled;
    // Set even when the scaled time is zero, because settleLocked needs it to drop write enable
    // after the operation.
    m_operationPending = true;
    m_counters.busyTime += scaled;
}

// Looks straight into the array, without regard to busy state and without counting the bytes as
// read. The sum is formed in 64 bits so that it cannot overflow before the modulo wraps it to the
// start of the part.
std::vector<std::uint8_t> CSpiFlash::contents(std::uint32_t address, std::uint32_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint8_t> data(length);
    for (std::uint32_t offset = 0; offset < length; ++offset)
        data[offset] =
            m_array.read(static_cast<std::uint32_t>((std::uint64_t(address) + offset) % m_part.size));
    return data;
}

// Places data directly, with no write enable, busy time or counters involved.
void CSpiFlash::load(std::uint32_t address, const std::vector<std::uint8_t>& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_array.load(address, data);
}

// Unlike a chip erase command, this starts no busy time and is not counted.
void CSpiFlash::eraseAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_array.eraseAll();
}

std::uint8_t CSpiFlash::statusRegister1() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return statusRegister1Locked();
}

std::uint8_t CSpiFlash::statusRegister2() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status2;
}

bool CSpiFlash::busy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return busyLocked();
}

bool CSpiFlash::quadEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Parts keep the quad enable bit in different places: bit 6 of status register 1, or otherwise
    // bit 1 of status register 2.
    if (m_part.quadEnableBit == EQuadEnableBit::StatusRegister1Bit6)
        return (m_status1Bits & 0x40) != 0;
    return (m_status2 & 0x02) != 0;
}

bool CSpiFlash::fourByteAddressMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fourByteMode;
}

void CSpiFlash::stickBits(std::uint32_t address, std::uint8_t mask, bool level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_array.stickBits(address, mask, level);
}

void CSpiFlash::setStuckBusy(bool stuck)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clearing the flag hands the decision back to m_busyUntil, so an operation whose time has
    // passed meanwhile counts as finished at once.
    m_stuckBusy = stuck;
}

void CSpiFlash::setTimeScale(double scale)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Negative scales become 0, which makes operations finish immediately. An operation already
    // running keeps its deadline.
    m_timeScale = scale < 0 ? 0 : scale;
}

void CSpiFlash::setBusyTimes(ESpiFlashBusyTimes busyTimes, std::uint32_t seed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_busyTimes = busyTimes;
    // The same seed repeats the same sequence of spread times. The generator is used in Spread
    // mode only.
    m_spread.seed(seed);
}

void CSpiFlash::setTiming(const SpiFlashTiming_t& timing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the typical times for operations started from now on; the maximum times still come
    // from the part.
    m_timing = timing;
}

SpiFlashCounters_t CSpiFlash::counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

void CSpiFlash::setTracing(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Switching tracing off keeps the entries already gathered; clearTrace removes them.
    m_tracing = on;
}

std::vector<SpiFlashCommand_t> CSpiFlash::trace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can go through it while further commands are being recorded.
    return m_trace;
}

void CSpiFlash::clearTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trace.clear();
}
} // namespace Simulator
