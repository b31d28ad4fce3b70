// The ATSHA204A model at byte level: which zones it lets a command read or write in each lock state.
#include "Os/Os.h"
#include "Simulator/I2c/Atsha204a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Simulator::CAtsha204a;

constexpr std::uint8_t kWordCommand = 0x03;
constexpr std::uint8_t kWordSleep = 0x01;

// A host on the chip's bus: wakes it, sends one command packet and reads the answer once the chip
// acknowledges again.
class CHost
{
public:
    explicit CHost(CAtsha204a& chip) : m_chip(chip) {}

    Bytes command(std::uint8_t opcode, std::uint8_t param1, std::uint16_t param2, const Bytes& data = {})
    {
        m_chip.sdaReleased(100us);
        Os::sleepFor(3ms);
        // Made at its final size: GCC 12 at -O3 takes an insert after the five header bytes for a write out
        // of bounds.
        Bytes packet(5 + data.size());
        packet[0] = static_cast<std::uint8_t>(data.size() + 7);
        packet[1] = opcode;
        packet[2] = param1;
        packet[3] = static_cast<std::uint8_t>(param2 & 0xFF);
        packet[4] = static_cast<std::uint8_t>(param2 >> 8);
        std::copy(data.begin(), data.end(), packet.begin() + 5);
        const std::uint16_t crc = CAtsha204a::crc16(packet.data(), packet.size());
        packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        packet.push_back(static_cast<std::uint8_t>(crc >> 8));
        EXPECT_TRUE(m_chip.start(false));
        m_chip.writeByte(kWordCommand);
        for (std::uint8_t byte : packet)
            m_chip.writeByte(byte);
        m_chip.stop();

        Bytes answer;
        for (int attempt = 0; attempt < 100 && !m_chip.start(true); ++attempt)
            Os::sleepFor(1ms);
        answer.push_back(m_chip.readByte());
        for (std::size_t i = 1; i < answer[0]; ++i)
            answer.push_back(m_chip.readByte());
        m_chip.stop();
        EXPECT_TRUE(m_chip.start(false));
        m_chip.writeByte(kWordSleep);
        m_chip.stop();
        return answer;
    }

private:
    CAtsha204a& m_chip;
};

enum class ELocks
{
    None,          // as shipped
    ConfigOnly,    // configuration locked, data and OTP zones not yet
    ConfigAndData, // provisioned
};

struct ZoneAccessCase_t
{
    const char* what;
    ELocks locks;
    std::uint8_t opcode;
    std::uint8_t param1;
    std::uint16_t param2;
    std::size_t dataLength;
    // The answer's length (count byte) and, for a status packet, the status.
    std::uint8_t count;
    std::uint8_t status;
};

constexpr std::uint8_t kRead = CAtsha204a::Read;
constexpr std::uint8_t kWrite = CAtsha204a::Write;
constexpr std::uint8_t kRefused = CAtsha204a::ExecutionError;
constexpr std::uint8_t kDone = CAtsha204a::Success;

TEST(Atsha204aZoneAccess, FollowsTheLockBytes)
{
    Os::setVirtualTime(true);
    const ZoneAccessCase_t cases[] = {
        {"config word, shipped", ELocks::None, kRead, 0x00, 4, 0, 7, 0},
        {"config block, provisioned", ELocks::ConfigAndData, kRead, 0x80, 0, 0, 35, 0},
        {"OTP word, shipped", ELocks::None, kRead, 0x01, 1, 0, 4, kRefused},
        {"OTP block, shipped", ELocks::None, kRead, 0x81, 0, 0, 4, kRefused},
        {"OTP word, configuration locked", ELocks::ConfigOnly, kRead, 0x01, 1, 0, 4, kRefused},
        {"OTP word, provisioned", ELocks::ConfigAndData, kRead, 0x01, 1, 0, 7, 0},
        {"data word, configuration locked", ELocks::ConfigOnly, kRead, 0x02, 0, 0, 4, kRefused},
        {"data word, provisioned", ELocks::ConfigAndData, kRead, 0x02, 0, 0, 7, 0},
        {"OTP block write, shipped", ELocks::None, kWrite, 0x81, 0, 32, 4, kRefused},
        {"OTP block write, configuration locked", ELocks::ConfigOnly, kWrite, 0x81, 0, 32, 4, kDone},
        {"OTP block write, provisioned read-only", ELocks::ConfigAndData, kWrite, 0x81, 0, 32, 4, kRefused},
        {"config word write, configuration locked", ELocks::ConfigOnly, kWrite, 0x00, 5, 4, 4, kRefused},
    };
    for (const ZoneAccessCase_t& c : cases)
    {
        CAtsha204a chip;
        if (c.locks == ELocks::ConfigOnly)
            chip.loadConfigZone(87, {0x00});
        else if (c.locks == ELocks::ConfigAndData)
            chip.lockZones();
        const Bytes answer = CHost(chip).command(c.opcode, c.param1, c.param2, Bytes(c.dataLength, 0x00));
        ASSERT_GE(answer.size(), 4u) << c.what;
        EXPECT_EQ(c.count, answer[0]) << c.what;
        if (c.count == 4)
        {
            EXPECT_EQ(c.status, answer[1]) << c.what;
        }
        const std::uint16_t crc = CAtsha204a::crc16(answer.data(), answer.size() - 2);
        EXPECT_EQ(crc, answer[answer.size() - 2] | answer.back() << 8) << c.what;
    }
}
} // namespace
