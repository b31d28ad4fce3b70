/*
 * Builds whole TAP walks as TMS and TDI bit streams, sends each through one JTAG_ReadWrite call to
 * a simulated two-device chain, and checks the TDO bits against known register contents. A scan
 * records where its first bit sits in the transfer, and that same position later locates its
 * answer in the TDO buffer, because TDO is stored bit for bit alongside TMS and TDI. Scans start
 * and end in Run-Test/Idle, so they can be chained once a sequence has reset the TAPs. Other tests
 * call the API directly to cover buffer bounds, bad arguments, a silent port and clock rates.
 */
#include "InitialisationCases.h"
#include "Mpsse/Mpsse.h"

#include "Os/Os.h"
#include "Simulator/Jtag/JtagChain.h"
#include "TestSupport/BenchFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// TMS and TDI bits of one transfer, and where in the transfer each scan's TDO bits come back.
class CJtagSequence
{
public:
    void tms(std::initializer_list<int> bits)
    {
        // TDI stays 0 while TMS only steers, so both vectors grow together.
        for (int bit : bits)
            push(bit != 0, false);
    }
    // From Run-Test/Idle through a DR or IR scan of the bits (least significant first) back to
    // Run-Test/Idle; returns the position of the scan's first bit.
    std::uint32_t scan(bool instruction, std::uint64_t value, unsigned count)
    {
        // Select-DR, Select-IR, Capture-IR, Shift-IR for an instruction; a data scan skips the
        // second 1. The clock that enters the shift state moves no register bit yet.
        if (instruction)
            tms({1, 1, 0, 0});
        else
            tms({1, 0, 0});
        // Taken after the walk, so on an empty sequence a data scan returns 3 and an instruction
        // scan 4.
        const std::uint32_t first = size();
        // The last bit is shifted by the same clock that leaves the shift state, so it carries TMS
        // 1. The count must be 1 to 64: with 0 the closing bits would end in a pause state instead
        // of Run-Test/Idle.
        for (unsigned bit = 0; bit < count; ++bit)
            push(bit + 1 == count, ((value >> bit) & 1) != 0);
        // Through Update, where the shifted value takes effect, to Run-Test/Idle.
        tms({1, 0});
        return first;
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_tms.size()); }
    std::vector<std::uint8_t> tmsBytes() const { return pack(m_tms); }
    std::vector<std::uint8_t> tdiBytes() const { return pack(m_tdi); }

private:
    void push(bool tms, bool tdi)
    {
        m_tms.push_back(tms);
        m_tdi.push_back(tdi);
    }
    static std::vector<std::uint8_t> pack(const std::vector<bool>& bits)
    {
        // Rounded up: 12 bits take 2 bytes, and the unused top bits stay 0.
        std::vector<std::uint8_t> bytes((bits.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i])
                bytes[i / 8] = static_cast<std::uint8_t>(bytes[i / 8] | (1u << (i % 8)));
        return bytes;
    }

    std::vector<bool> m_tms;
    std::vector<bool> m_tdi;
};

std::uint64_t bitsFrom(const std::vector<std::uint8_t>& buffer, std::uint32_t first, unsigned count)
{
    // The first bit read becomes bit 0 of the result, matching the order in which scan() sends. At
    // most 64 bits fit, and the range must lie within the buffer.
    std::uint64_t value = 0;
    for (unsigned bit = 0; bit < count; ++bit)
        if ((buffer[(first + bit) / 8] >> ((first + bit) % 8)) & 1)
            value |= std::uint64_t{1} << bit;
    return value;
}

// Port A of a simulated FT2232H with a two-device JTAG chain, opened as a JTAG channel.
struct MpsseJtagTest : ::testing::Test
{
    // Fatal assertions cannot be used in a constructor, so a failed opening is recorded and the
    // test body still runs.
    MpsseJtagTest()
    {
        nearTdi->addDataRegister(0x02, 40);
        std::uint32_t channels = 0;
        EXPECT_EQ(JTAG_GetNumChannels(&channels), FT_OK);
        EXPECT_EQ(JTAG_OpenChannel(0, &handle), FT_OK);
        ChannelConfig config{18000000, 1, 0, 0, 0};
        EXPECT_EQ(JTAG_InitChannel(handle, &config), FT_OK);
    }
    // Runs before the members are destroyed, so the channel closes while the simulated chip still
    // exists.
    ~MpsseJtagTest() override { JTAG_CloseChannel(handle); }

    // Runs the whole sequence as one transfer; returns TDO.
    std::vector<std::uint8_t> run(const CJtagSequence& sequence)
    {
        const auto tms = sequence.tmsBytes();
        const auto tdi = sequence.tdiBytes();
        std::vector<std::uint8_t> tdo(tms.size(), 0);
        // Cleared so that a count left by an earlier run cannot satisfy a test.
        bitsTransferred = 0;
        EXPECT_EQ(
            JTAG_ReadWrite(handle, sequence.size(), tms.data(), tdi.data(), tdo.data(), &bitsTransferred),
            FT_OK);
        return tdo;
    }

    // Members initialise in declaration order: the devices and the chip must come before the chain
    // that joins them.
    std::shared_ptr<Simulator::CJtagDevice> nearTdi =
        std::make_shared<Simulator::CJtagDevice>(6, 0x13631093, 0x09);
    std::shared_ptr<Simulator::CJtagDevice> nearTdo =
        std::make_shared<Simulator::CJtagDevice>(4, 0x4BA00477, 0x0E);
    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CFt2232h> chip = bench.addFt2232h();
    std::shared_ptr<Simulator::CJtagChain> chain =
        TestSupport::attachJtagChain(chip->portA(), {nearTdi, nearTdo});
    FT_HANDLE handle = 0;
    std::uint32_t bitsTransferred = 0;
};
} // namespace

TEST_F(MpsseJtagTest, ResetThenShiftOutBothIdcodesInOneExchange)
{
    CJtagSequence sequence;
    // Five TMS ones reach Test-Logic-Reset from any state, and reset selects IDCODE, so the data
    // scan needs no instruction first. The scan's first bit is at 7 + 3 = 10.
    sequence.tms({0, 1, 1, 1, 1, 1, 0});
    const auto first = sequence.scan(false, 0, 64);
    const auto roundTrips = chip->portA().counters().roundTrips;
    const auto tdo = run(sequence);
    EXPECT_EQ(bitsTransferred, sequence.size());
    EXPECT_EQ(chip->portA().counters().roundTrips - roundTrips, 1u);
    // The device nearest TDO comes out first.
    EXPECT_EQ(bitsFrom(tdo, first, 32), 0x4BA00477u);
    EXPECT_EQ(bitsFrom(tdo, first + 32, 32), 0x13631093u);
    EXPECT_EQ(chain->counters().resets, 1u);
    EXPECT_EQ(chain->tapState(), Simulator::EJtagTapState::RunTestIdle);
}

TEST_F(MpsseJtagTest, InstructionAndDataScansRoundTrip)
{
    CJtagSequence load;
    load.tms({1, 1, 1, 1, 1, 0});
    // The device nearest TDO takes BYPASS, the other its 40-bit register; 4 + 6 IR bits.
    const auto irCapture = load.scan(true, 0xF | (0x02 << 4), 10);
    // One bypass bit, then the register.
    load.scan(false, 0xC3A55A0F1Eull << 1, 41);
    // The value 0x2F goes out low bits first, so its 1111 travels on to the device nearest TDO and
    // 000010 stays in the other. The data is shifted left by one for the same reason: the bypass
    // bit lies nearer TDO.
    const auto loaded = run(load);
    EXPECT_EQ(bitsFrom(loaded, irCapture, 4), 0x1u) << "each instruction register captures 01";
    EXPECT_EQ(bitsFrom(loaded, irCapture + 4, 6), 0x01u);
    EXPECT_EQ(nearTdi->instruction(), 0x02u);
    EXPECT_EQ(nearTdo->instruction(), 0xFu);

    // No reset here: the instructions loaded above must still be selected for the register to be
    // read back.
    CJtagSequence readBack;
    const auto first = readBack.scan(false, 0, 41);
    const auto tdo = run(readBack);
    // A bypass register captures 0, and this bit precedes the 40 data bits.
    EXPECT_EQ(bitsFrom(tdo, first, 1), 0u);
    EXPECT_EQ(bitsFrom(tdo, first + 1, 40), 0xC3A55A0F1Eull);
    EXPECT_EQ(bitsTransferred, readBack.size());
}

TEST_F(MpsseJtagTest, BitBuffersHoldBitIAtBitIMod8OfByteIDiv8)
{
    // Exactly sized buffers: the sanitizer catches any access past their end.
    auto oneByte = [] { return std::make_unique<std::uint8_t[]>(1); };
    auto twoBytes = [] { return std::make_unique<std::uint8_t[]>(2); };
    auto resetTms = oneByte();
    auto resetTdi = oneByte();
    auto resetTdo = oneByte();
    resetTms[0] = 0x1F; // five TMS ones, then Run-Test/Idle
    ASSERT_EQ(JTAG_ReadWrite(handle, 6, resetTms.get(), resetTdi.get(), resetTdo.get(), &bitsTransferred),
              FT_OK);
    EXPECT_EQ(bitsTransferred, 6u);

    auto tms = twoBytes();
    auto tdi = twoBytes();
    auto tdo = twoBytes();
    tms[0] = 0x01; // Select-DR, Capture-DR, Shift-DR, then nine shifts
    // A marker in the four bits that a 12-bit transfer does not cover.
    tdo[1] = 0xA0;
    ASSERT_EQ(JTAG_ReadWrite(handle, 12, tms.get(), tdi.get(), tdo.get(), &bitsTransferred), FT_OK);
    EXPECT_EQ(bitsTransferred, 12u);
    // Bits 3-11 are IDCODE bits 0-8 of the device nearest TDO (0x477: 1, 1, 1, 0, 1 | 1, 1, 0, 0).
    EXPECT_EQ(tdo[0] >> 3, 0x17);
    EXPECT_EQ(tdo[1] & 0x0F, 0x03);
    EXPECT_EQ(tdo[1] & 0xF0, 0xA0) << "bits above the transfer are the caller's";
}

TEST_F(MpsseJtagTest, ShortAnswerAndBadArguments)
{
    std::uint8_t tms[2] = {0x1F, 0};
    std::uint8_t tdi[2] = {0, 0};
    std::uint8_t tdo[2] = {0, 0};
    EXPECT_EQ(JTAG_ReadWrite(handle, 12, nullptr, tdi, tdo, &bitsTransferred), FT_INVALID_PARAMETER);
    EXPECT_EQ(JTAG_ReadWrite(handle, 12, tms, nullptr, tdo, &bitsTransferred), FT_INVALID_PARAMETER);
    EXPECT_EQ(JTAG_ReadWrite(handle, 12, tms, tdi, nullptr, &bitsTransferred), FT_INVALID_PARAMETER);
    EXPECT_EQ(JTAG_ReadWrite(handle, 12, tms, tdi, tdo, nullptr), FT_INVALID_PARAMETER);
    EXPECT_EQ(JTAG_ReadWrite(handle + 100, 12, tms, tdi, tdo, &bitsTransferred), FT_INVALID_HANDLE);

    // An empty transfer accepts null buffers, sets the count to 0 and clocks nothing.
    const auto clocks = chain->counters().clocks;
    bitsTransferred = 99;
    EXPECT_EQ(JTAG_ReadWrite(handle, 0, nullptr, nullptr, nullptr, &bitsTransferred), FT_OK);
    EXPECT_EQ(bitsTransferred, 0u);
    EXPECT_EQ(chain->counters().clocks, clocks);

    // A silent port still gives FT_OK, so only the count tells the caller that no bits came back.
    chip->portA().setAnswering(false);
    EXPECT_EQ(JTAG_ReadWrite(handle, 12, tms, tdi, tdo, &bitsTransferred), FT_OK);
    EXPECT_EQ(bitsTransferred, 0u);
}

TEST(MpsseJtagInit, ClockRateIsCheckedBeforeUse)
{
    CBareChipBench board;
    std::uint32_t channels = 0;
    ASSERT_EQ(JTAG_GetNumChannels(&channels), FT_OK);
    // The FT2232H divides 30 MHz by a whole number: 18 MHz needs a division by 2, giving 15 MHz,
    // and 1 kHz one by 30000. Zero and one above the maximum are the nearest rates outside the
    // range.
    expectInitialisations(*board.chip, JTAG_OpenChannel, JTAG_InitChannel, JTAG_CloseChannel,
                          {
                              {18000000, 16, 0, FT_OK, 15000000}, // the fastest clock not above the rate
                              {JTAG_MAX_CLOCK_RATE_HZ, 16, 0, FT_OK, 30000000},
                              {1000, 16, 0, FT_OK, 1000},
                              {0, 16, 0, FT_INVALID_PARAMETER, 0},
                              {JTAG_MAX_CLOCK_RATE_HZ + 1, 16, 0, FT_INVALID_PARAMETER, 0},
                          });
}
