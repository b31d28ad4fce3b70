#pragma once
// The ATSHA204A secure EEPROM on an I2C bus, as its datasheet describes the parts that module provisioning
// uses. The chip sleeps, acknowledging nothing, until SDA is held low for at least 60 us (a transfer to
// address 0x00 at a slow enough clock, or the FX3 firmware's SDA pulse); 2.5 ms later it answers with the
// status packet 04 11 33 43, and its watchdog sends it back to sleep 1.3 s after the wake. The first byte of
// every write is a word address: 0x00 resets the output pointer, 0x01 sleep, 0x02 idle, 0x03 a command
// packet (count, opcode, param1, param2 low and high, data, CRC-16 low byte first). The chip checks the
// count and CRC, runs Read, Write or Lock on its configuration, OTP and data zones, and acknowledges nothing
// while a command executes; reads then return the answer packet from the output buffer.
// What a zone allows follows its lock bytes (configuration zone byte 86 locks the data and OTP zones, byte 87
// the configuration zone; 0x55 unlocked, 0x00 locked). The configuration zone is always readable and is
// written until it is locked. The OTP and data zones take writes only once the configuration zone is locked,
// and are read only once the data zone is locked too; refused accesses answer with the execution-error
// status.

#include "Simulator/Bench/I2cDevice.h"

#include "Os/Os.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CAtsha204a : public II2cDevice
{
public:
    static constexpr std::uint8_t kDefaultAddress = 0x64;
    static constexpr std::size_t kConfigZoneSize = 88;
    static constexpr std::size_t kOtpZoneSize = 64;
    static constexpr std::size_t kDataZoneSize = 512;

    enum EOpcode : std::uint8_t
    {
        Read = 0x02,
        Write = 0x12,
        Lock = 0x17,
    };

    enum EStatus : std::uint8_t
    {
        Success = 0x00,
        Miscompare = 0x01,
        ParseError = 0x03,
        ExecutionError = 0x0F,
        AfterWake = 0x11,
        CrcError = 0xFF,
    };

    // How long each command keeps the chip busy: the datasheet's typical times, or its maximums.
    struct ExecutionTimes_t
    {
        Os::Duration read;
        Os::Duration write;
        Os::Duration lock;
    };
    static ExecutionTimes_t typicalTimes();
    static ExecutionTimes_t maximumTimes();

    // A fresh chip: configuration zone as shipped (both zones unlocked, OTP mode consumption), OTP zone
    // erased (all 0xFF), data zone holding `dataZone` (the slot values loaded before the chip reaches us).
    explicit CAtsha204a(std::uint8_t address = kDefaultAddress,
                        const std::vector<std::uint8_t>& dataZone = std::vector<std::uint8_t>(kDataZoneSize,
                                                                                              0xFF));

    std::uint8_t address() const override { return m_address; }
    bool start(bool read) override;
    bool writeByte(std::uint8_t value) override;
    std::uint8_t readByte() override;
    void stop() override;
    void sdaReleased(std::chrono::nanoseconds lowFor) override;

    // Direct access for tests and bench files, outside any bus transaction.
    std::vector<std::uint8_t> configZone() const;
    std::vector<std::uint8_t> otpZone() const;
    std::vector<std::uint8_t> dataZone() const;
    void loadConfigZone(std::size_t offset, const std::vector<std::uint8_t>& bytes);
    void loadOtpZone(std::size_t offset, const std::vector<std::uint8_t>& bytes);
    // A chip provisioned earlier: both zones locked, OTP mode read only.
    void lockZones();
    bool configLocked() const;
    bool dataLocked() const;
    bool awake() const;
    void setExecutionTimes(const ExecutionTimes_t& times);

    // Faults.
    void setResponding(bool responding);   // a dead or removed chip
    void refuseNextStarts(unsigned count); // the next `count` addressings get no acknowledge
    void corruptNextAnswerCrc();           // the next answer packet carries a wrong CRC
    void refuseNextOtpRead();              // the next OTP read gets an execution error, locked or not

    // Counters for tests.
    unsigned wakes() const;
    unsigned commandsExecuted() const;

    static std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count);

private:
    enum class EState
    {
        Asleep,
        Awake,
    };

    bool isConfigLocked() const;
    bool isDataLocked() const;
    void checkWatchdog();
    bool busy() const;
    void endWrite();
    void executeCommand();
    void answer(const std::vector<std::uint8_t>& body, Os::Duration after);
    void answerStatus(std::uint8_t status, Os::Duration after) { answer({status}, after); }
    void executeRead(std::uint8_t param1, std::uint16_t param2);
    void executeWrite(std::uint8_t param1, std::uint16_t param2, const std::vector<std::uint8_t>& data);
    void executeLock(std::uint8_t param1, std::uint16_t param2);
    std::vector<std::uint8_t>* zone(std::uint8_t param1);

    const std::uint8_t m_address;
    mutable std::mutex m_mutex;
    std::array<std::uint8_t, kConfigZoneSize> m_config{};
    std::vector<std::uint8_t> m_otp;
    std::vector<std::uint8_t> m_data;
    ExecutionTimes_t m_times;

    EState m_state = EState::Asleep;
    Os::Duration m_wokeAt{0};
    Os::Duration m_readyAt{0}; // no acknowledge before this (wake-up, execution)
    bool m_writing = false;
    bool m_wordAddressSeen = false;
    std::uint8_t m_wordAddress = 0;
    std::vector<std::uint8_t> m_input;
    std::vector<std::uint8_t> m_output;
    std::size_t m_outputPointer = 0;

    bool m_responding = true;
    unsigned m_refusedStarts = 0;
    bool m_corruptNextCrc = false;
    bool m_refuseNextOtpRead = false;
    unsigned m_wakes = 0;
    unsigned m_commands = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
