/*
 * Tests the JTAG chain model through its pins, and its state function and JSON builder directly.
 * CPinController turns TMS and TDI bits into pin levels and collects TDO; its scans start and end
 * in Run-Test/Idle, so the tests clock a reset and one 0 before the first scan. The fixture chains
 * two devices with the second nearest TDO, which is why the second device's bits come first in
 * every scan, going in and coming out.
 */
#include "Simulator/Jtag/JtagBenchTypes.h"
#include "Simulator/Jtag/JtagChain.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

using Simulator::CJtagChain;
using Simulator::CJtagDevice;
using Simulator::EJtagTapState;

namespace
{
// Clocks the chain pin by pin: TMS and TDI are set while TCK is low, TDO is sampled at the rising edge.
class CPinController
{
public:
    explicit CPinController(CJtagChain& chain) : m_chain(chain) {}

    bool clock(bool tms, bool tdi = false)
    {
        const std::uint8_t outputs = CJtagChain::kTckLine | CJtagChain::kTdiLine | CJtagChain::kTmsLine;
        const std::uint8_t data = (tms ? CJtagChain::kTmsLine : 0) | (tdi ? CJtagChain::kTdiLine : 0);
        m_chain.drive(data, outputs);
        // TDO is read before TCK rises, so the result is the bit presented before this clock
        // shifts the register.
        const bool tdo = (m_chain.sense() & CJtagChain::kTdoLine) != 0;
        m_chain.drive(data | CJtagChain::kTckLine, outputs);
        // Ending with TCK low lets the next call change TMS and TDI without making an edge.
        m_chain.drive(data, outputs);
        return tdo;
    }
    void tms(const std::vector<int>& sequence)
    {
        for (int bit : sequence)
            clock(bit != 0);
    }
    // From Run-Test/Idle through a DR (or IR) scan back to Run-Test/Idle; bits least significant first.
    std::vector<bool> scan(bool instruction, const std::vector<bool>& in)
    {
        // The instruction path takes one more 1, to pass Select-DR-Scan on to Select-IR-Scan. The
        // two zeros then go through Capture into Shift.
        tms(instruction ? std::vector<int>{1, 1, 0, 0} : std::vector<int>{1, 0, 0});
        std::vector<bool> out;
        // The last bit is clocked with TMS high: it is still shifted while the state moves to
        // Exit1, so n bits take exactly n clocks. The input needs at least one bit, or the chain
        // would stay in Shift and the closing sequence would end in Pause.
        for (std::size_t i = 0; i < in.size(); ++i)
            out.push_back(clock(i + 1 == in.size(), in[i]));
        // The 1 enters Update, where the shifted bits take effect, and the 0 returns to
        // Run-Test/Idle.
        tms({1, 0});
        return out;
    }

private:
    CJtagChain& m_chain;
};

std::vector<bool> bitsOf(std::uint64_t value, unsigned count)
{
    // The least significant bit comes first, as scan expects: 0x02 in six bits becomes 0, 1, 0, 0,
    // 0, 0. A count above 64 would shift too far.
    std::vector<bool> bits;
    for (unsigned bit = 0; bit < count; ++bit)
        bits.push_back(((value >> bit) & 1) != 0);
    return bits;
}

std::uint64_t valueOf(const std::vector<bool>& bits, std::size_t from, std::size_t count)
{
    // The inverse of bitsOf for a slice of a scan. The range is not checked: from + count must
    // stay within bits, and count within 64.
    std::uint64_t value = 0;
    for (std::size_t bit = 0; bit < count; ++bit)
        if (bits[from + bit])
            value |= std::uint64_t{1} << bit;
    return value;
}

struct JtagChainTest : ::testing::Test
{
    JtagChainTest() { first->addDataRegister(0x02, 32); }

    std::shared_ptr<CJtagDevice> first = std::make_shared<CJtagDevice>(6, 0x13631093, 0x09);
    std::shared_ptr<CJtagDevice> second = std::make_shared<CJtagDevice>(4, 0x0BA00477, 0x0E);
    // Members are built in the order they are declared: the devices must exist before the chain,
    // and the chain before the controller that refers to it.
    CJtagChain chain{{first, second}};
    CPinController controller{chain};
};
} // namespace

TEST(JtagTapStates, FiveTmsOnesResetFromEveryState)
{
    // The loop relies on the states being numbered from 0 without gaps, with UpdateIr as the last.
    for (int start = 0; start <= static_cast<int>(EJtagTapState::UpdateIr); ++start)
    {
        auto state = static_cast<EJtagTapState>(start);
        // Shift-DR needs all five: Exit1-DR, Update-DR, Select-DR-Scan, Select-IR-Scan,
        // Test-Logic-Reset.
        for (int i = 0; i < 5; ++i)
            state = Simulator::nextJtagTapState(state, true);
        EXPECT_EQ(state, EJtagTapState::TestLogicReset) << "from state " << start;
    }
}

TEST(JtagTapStates, PauseAndExit2ReturnToShift)
{
    auto state = EJtagTapState::RunTestIdle;
    // The first four values reach Shift-IR; the next four go through Exit1, Pause and Exit2 back
    // to it.
    for (int tms : {1, 1, 0, 0, 1, 0, 1, 0})
        state = Simulator::nextJtagTapState(state, tms != 0);
    EXPECT_EQ(state, EJtagTapState::ShiftIr);
    // Leaves through Exit1-IR and Update-IR straight to Select-DR-Scan, without passing
    // Run-Test/Idle.
    for (int tms : {1, 1, 1, 0, 0})
        state = Simulator::nextJtagTapState(state, tms != 0);
    EXPECT_EQ(state, EJtagTapState::ShiftDr);
}

TEST_F(JtagChainTest, ResetSelectsIdcodesWhichLeaveDeviceNearestTdoFirst)
{
    // From Run-Test/Idle the third 1 reaches Test-Logic-Reset and the other two stay there, yet
    // the counter below expects a single reset.
    controller.tms({0, 1, 1, 1, 1, 1, 0});
    EXPECT_EQ(chain.tapState(), EJtagTapState::RunTestIdle);
    const auto out = controller.scan(false, std::vector<bool>(64, false));
    EXPECT_EQ(valueOf(out, 0, 32), 0x0BA00477u);
    EXPECT_EQ(valueOf(out, 32, 32), 0x13631093u);
    EXPECT_EQ(chain.counters().resets, 1u);
}

TEST_F(JtagChainTest, InstructionScanCapturesZeroOneAndUpdatesEveryDevice)
{
    controller.tms({1, 1, 1, 1, 1, 0});
    // The bits shifted in first travel furthest, to the device nearest TDO.
    auto in = bitsOf(0xF, 4);
    const auto firstInstruction = bitsOf(0x02, 6);
    in.insert(in.end(), firstInstruction.begin(), firstInstruction.end());
    const auto out = controller.scan(true, in);
    // Each instruction register captures a value ending in binary 01, so both the four bits and
    // the six bits read as 1.
    EXPECT_EQ(valueOf(out, 0, 4), 0x1u);
    EXPECT_EQ(valueOf(out, 4, 6), 0x01u);
    EXPECT_EQ(first->instruction(), 0x02u);
    EXPECT_EQ(second->instruction(), 0xFu);
    EXPECT_EQ(chain.counters().irUpdates, 1u);
}

TEST_F(JtagChainTest, DataRegisterKeepsWhatWasScannedInThroughTheBypassedDevice)
{
    controller.tms({1, 1, 1, 1, 1, 0});
    auto ir = bitsOf(0xF, 4);
    const auto user = bitsOf(0x02, 6);
    ir.insert(ir.end(), user.begin(), user.end());
    controller.scan(true, ir);

    // The bypass bit of the device nearest TDO, then the 32 register bits.
    const auto scanIn = [](std::uint32_t value) {
        // The padding bit goes in first and ends up in the second device's bypass bit. Without it
        // the value would land one position off in the first device's register.
        auto bits = bitsOf(0, 1);
        const auto valueBits = bitsOf(value, 32);
        bits.insert(bits.end(), valueBits.begin(), valueBits.end());
        return bits;
    };
    controller.scan(false, scanIn(0xCAFEF00D));
    EXPECT_EQ(first->dataRegister(0x02), bitsOf(0xCAFEF00D, 32));

    // One scan does both jobs: while the new value moves in, the captured old one moves out behind
    // the bypass bit.
    const auto out = controller.scan(false, scanIn(0x12345678));
    EXPECT_FALSE(out[0]); // the bypass bit captures 0
    EXPECT_EQ(valueOf(out, 1, 32), 0xCAFEF00Du);
    EXPECT_EQ(chain.counters().drUpdates, 2u);
    // A reset goes back to the IDCODE instruction but keeps the register.
    controller.tms({1, 1, 1, 1, 1, 0});
    EXPECT_EQ(first->instruction(), 0x09u);
    EXPECT_EQ(first->dataRegister(0x02), bitsOf(0x12345678, 32));
}

TEST_F(JtagChainTest, TdoIsReleasedOutsideTheShiftStates)
{
    controller.tms({1, 1, 1, 1, 1, 0, 1, 0});
    EXPECT_EQ(chain.tapState(), EJtagTapState::CaptureDr);
    // A released line reads high, so with nothing driven all eight bits are 1.
    EXPECT_EQ(chain.sense(), 0xFF);
    // This clock only moves from Capture-DR to Shift-DR. Its result is dropped because TDO was
    // sampled before the edge, while still released.
    controller.clock(false);
    // In Shift-DR the second device's IDCODE bit 0 (1) and then bit 1 (1), bit 2 (1), bit 3 (0)...
    EXPECT_TRUE(controller.clock(false));
    EXPECT_TRUE(controller.clock(false));
    EXPECT_TRUE(controller.clock(false));
    EXPECT_FALSE(controller.clock(false));
}

TEST(JtagBenchTypes, ChainFromJson)
{
    const auto chain = Simulator::makeJtagChain(nlohmann::json::parse(R"({"type": "jtag-chain", "devices": [
        {"irLength": 6, "idcode": "0x13631093", "idcodeInstruction": "0x09",
         "dataRegisters": [{"instruction": 2, "width": 8}]},
        {"irLength": 4}]})"));
    ASSERT_EQ(chain->devices().size(), 2u);
    EXPECT_EQ(chain->devices()[0]->idcode(), 0x13631093u);
    EXPECT_EQ(chain->devices()[0]->dataRegister(2).size(), 8u);
    EXPECT_EQ(chain->devices()[1]->idcode(), 0u);
    EXPECT_EQ(chain->devices()[1]->instruction(), 0xFu); // no IDCODE: reset selects bypass
}

TEST(JtagBenchTypes, BadDescriptionsAreRefusedWithAReason)
{
    // Among the limits probed: an IDCODE has bit 0 set, which 0x10 lacks; in a 4-bit register
    // instruction 15 is all ones and so means bypass, and 16 does not fit.
    const char* bad[] = {
        R"({"devices": [{"idcode": 1}]})",
        R"({"devices": [{"irLength": 1}]})",
        R"({"devices": [{"irLength": 33}]})",
        R"({"devices": [{"irLength": 4, "idcode": "0x10"}]})",
        R"({"devices": [{"irLength": 4, "idcode": 1, "idcodeInstruction": 15}]})",
        R"({"devices": [{"irLength": 4, "idcode": 1, "idcodeInstruction": 16}]})",
        R"({"devices": [{"irLength": 4, "dataRegisters": [{"instruction": 2, "width": 0}]}]})",
        R"({"devices": [{"irLength": 4, "idcode": 1, "dataRegisters": [{"instruction": 1, "width": 8}]}]})",
        R"({"devices": [{"irLength": -4}]})",
        R"({"devices": {"irLength": 4}})",
    };
    for (const char* text : bad)
    {
        // Adds the description to a failure message, which would otherwise not tell which entry
        // was accepted.
        SCOPED_TRACE(text);
        EXPECT_THROW(Simulator::makeJtagChain(nlohmann::json::parse(text)), std::runtime_error);
    }
}
