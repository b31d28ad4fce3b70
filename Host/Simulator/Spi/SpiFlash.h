#pragma once
// A SPI NOR flash at byte level: JEDEC ID, status registers 1 and 2, write enable, page program (wrapping
// inside its page), 4 KiB / 32 KiB / sector / chip erase, read and fast read, 3-byte addressing with an
// extended address register, 4-byte addressing by mode or by the 4-byte opcodes, quad enable. Program,
// erase and status writes keep the part busy for its datasheet time on the Os clock; while busy it answers
// only status reads and ignores everything else.
// The same object serves an FT2232H port (through its SPI decoder) and the FX3 firmware model, which may
// also use the direct accessors below.

#include "Simulator/Bench/SpiDevice.h"
#include "Simulator/Spi/SpiFlashArray.h"
#include "Simulator/Spi/SpiFlashParts.h"

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
enum class ESpiFlashBusyTimes
{
    Typical,
    Maximum,
    Spread,
};

// What happened to one command (one chip-select period).
enum class ESpiFlashOutcome
{
    Done,
    IgnoredWhileBusy,
    IgnoredWithoutWriteEnable,
    IgnoredIncomplete, // too few bytes for its opcode and address
    Unsupported,
};

struct SpiFlashCommand_t
{
    std::uint8_t opcode = 0;
    std::uint32_t address = 0;    // for commands that carry one
    std::uint32_t dataLength = 0; // bytes after the opcode, address and dummy bytes
    ESpiFlashOutcome outcome = ESpiFlashOutcome::Done;
};

struct SpiFlashCounters_t
{
    std::uint64_t commands = 0;
    std::uint64_t pagePrograms = 0;
    std::uint64_t sectorErases = 0; // erases of any block size below the whole chip
    std::uint64_t chipErases = 0;
    std::uint64_t statusWrites = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesProgrammed = 0;
    std::uint64_t ignoredWhileBusy = 0;
    std::uint64_t ignoredWithoutWriteEnable = 0;
    Os::Duration busyTime{0}; // the sum of the busy times started
};

class CSpiFlash : public ISpiDevice
{
public:
    explicit CSpiFlash(const SpiFlashPart_t& part);

    // ISpiDevice
    void select() override;
    std::uint8_t exchange(std::uint8_t mosi) override;
    void deselect() override;

    const SpiFlashPart_t& part() const { return m_part; }

    // Direct access for tests and for the FX3 firmware model. Reads see stuck bits, as the bus would.
    std::vector<std::uint8_t> contents(std::uint32_t address, std::uint32_t length) const;
    void load(std::uint32_t address, const std::vector<std::uint8_t>& data);
    void eraseAll();
    std::uint8_t statusRegister1() const;
    std::uint8_t statusRegister2() const;
    bool busy() const;
    bool quadEnabled() const;
    bool fourByteAddressMode() const;

    // Fault injection.
    void stickBits(std::uint32_t address, std::uint8_t mask, bool level);
    // The busy bit stays set and every command but a status read is ignored, until released.
    void setStuckBusy(bool stuck);
    // Multiplies every busy time (1 is the datasheet's).
    void setTimeScale(double scale);
    // Sets the typical busy times.
    void setTiming(const SpiFlashTiming_t& timing);
    // Which busy times the part takes: the typical ones, the datasheet maxima, or a spread between the two
    // (most near typical, a few near the maximum) drawn from a generator with the given seed, so that a run
    // is the same every time.
    void setBusyTimes(ESpiFlashBusyTimes busyTimes, std::uint32_t seed = 1);

    SpiFlashCounters_t counters() const;
    // The commands seen since the last clear, when tracing is on (it is off at first).
    void setTracing(bool on);
    std::vector<SpiFlashCommand_t> trace() const;
    void clearTrace();

private:
    enum class EState
    {
        Deselected,
        Opcode,
        Address,
        Dummy,
        Data,
    };

    bool busyLocked() const;
    void settleLocked() const;
    std::uint8_t statusRegister1Locked() const;
    unsigned addressBytesFor(std::uint8_t opcode) const;
    unsigned dummyBytesFor(std::uint8_t opcode) const;
    bool carriesAddress(std::uint8_t opcode) const;
    void beginCommand(std::uint8_t opcode);
    std::uint8_t dataByte(std::uint8_t mosi);
    void finishCommand();
    void startBusy(Os::Duration SpiFlashTiming_t::*operation);
    void executeWrite();
    void executePageProgram();
    void executeErase(std::uint32_t blockSize);
    // False when the part has no such erase (recorded as unsupported).
    bool executeSmallErase(std::uint32_t blockSize, Os::Duration SpiFlashTiming_t::*operation);
    void executeStatusWrite();
    std::uint32_t effectiveAddress() const;
    void record(ESpiFlashOutcome outcome);

    const SpiFlashPart_t m_part;
    mutable std::mutex m_mutex;
    CSpiFlashArray m_array;
    SpiFlashTiming_t m_timing;
    ESpiFlashBusyTimes m_busyTimes = ESpiFlashBusyTimes::Typical;
    std::mt19937 m_spread;
    double m_timeScale = 1.0;

    // Registers.
    mutable bool m_writeEnabled = false;
    std::uint8_t m_status1Bits = 0; // bits 2-7 as written
    std::uint8_t m_status2 = 0;
    std::uint8_t m_extendedAddress = 0;
    bool m_fourByteMode = false;
    mutable bool m_operationPending = false;
    Os::Duration m_busyUntil{0};
    bool m_stuckBusy = false;
    bool m_resetEnabled = false;

    // The command in progress.
    EState m_state = EState::Deselected;
    std::uint8_t m_opcode = 0;
    bool m_ignored = false;
    ESpiFlashOutcome m_ignoredOutcome = ESpiFlashOutcome::Done;
    unsigned m_addressBytesLeft = 0;
    unsigned m_dummyBytesLeft = 0;
    std::uint32_t m_address = 0;
    std::uint32_t m_dataCount = 0;
    std::uint32_t m_readPosition = 0;
    std::vector<std::uint8_t> m_writeData;

    SpiFlashCounters_t m_counters;
    bool m_tracing = false;
    std::vector<SpiFlashCommand_t> m_trace;
};
} // namespace Simulator
KIV_COMPONENT_API_END
