// I2C access through the core library's exports, as a host program holds it open on a module behind an
// FT2232H, while single USB transfers of the base board's bridge fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivLib.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/I2cReadFaults.h"

namespace
{
// A Tolva GX7 (family 0x0017), revision 1, serial number 4711: serial number, product number,
// configuration bytes from address 8, erased bytes, the MAC address at 0x18.
TestSupport::Ds28cn01Options_t TolvaEeprom()
{
    TestSupport::Ds28cn01Options_t options;
    options.provisioned = true;
    options.memory = {0, 0, 0x12, 0x67, 0, 23, 0, 1, 16, 4, 18, 100};
    options.memory.resize(0x18, 0xFF);
    for (uint8_t byte : {0x00, 0x0A, 0x35, 0x00, 0x00, 0x01})
        options.memory.push_back(byte);
    return options;
}

// The module's channel, with the register devices of the I2C read table on the module's I2C bus beside its
// secure EEPROM and the base board's system controller.
class KivLibI2cAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::attachDs28cn01(*module.board->i2cBus(), TolvaEeprom());
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleEnumerator(&enumerator));
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_EnumerateModules(enumerator));
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleChannelByIndex(enumerator, 0, &channel));
    }

    void TearDown() override
    {
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleChannel(&channel));
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleEnumerator(&enumerator));
    }

    TestSupport::CBenchFixture bench;
    TestSupport::ModuleBoard_t module = bench.addModuleBoard();
    TestSupport::CI2cRegisterDevices registers{*module.board->i2cBus()};
    KivLibEnumeratorHandle enumerator = nullptr;
    KivLibChannelHandle channel = nullptr;
};
} // namespace

// With I2C access held open, a read that one failed transfer stops after its repeated start and read address
// were acknowledged fails, and no later read gets wrong bytes as success. Every transfer of reads of each
// shape fails in each way, under first data bits that hold SDA low and that leave it high.
TEST_F(KivLibI2cAccess, ReadStoppedMidWayLeavesNoLaterReadWrong)
{
    Simulator::CFt2232hPort& port = module.ft2232h->portB();
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_OpenI2cAccess(channel, 400000));
    uint32_t subaddress = 0;
    // Reads the shape from the next sub-address; `right` tells whether it got what the device holds.
    auto read = [&](const TestSupport::I2cReadShape_t& shape, bool& right) {
        subaddress = (subaddress + 53) % 256;
        const std::vector<uint8_t> expected = registers.Expected(shape, static_cast<uint16_t>(subaddress));
        std::vector<uint8_t> bytes(shape.length);
        const KIVLIB_RESULT result =
            KivLib_I2cRead(channel, registers.AddressFor(shape.subaddressBytes), subaddress,
                           static_cast<int>(shape.subaddressBytes), bytes.data(), shape.length);
        right = bytes == expected;
        return result;
    };
    // So that the calls counted below are a read's own.
    bool opened = false;
    ASSERT_EQ(KIVLIB_SUCCESS, read(TestSupport::I2cReadShape_t{1, 1}, opened));
    for (const uint8_t topBit : {0x00, 0x80})
    {
        registers.Load(topBit);
        for (const TestSupport::I2cReadShape_t& shape : TestSupport::I2cReadShapes())
        {
            bool right = false;
            const TestSupport::PortCalls_t calls =
                TestSupport::CountPortCalls(port, [&] { ASSERT_EQ(KIVLIB_SUCCESS, read(shape, right)); });
            TestSupport::ForEachPlacedFault(calls, [&](const Simulator::FtdiFault_t& fault, const char* name,
                                                       std::uint64_t position) {
                SCOPED_TRACE(testing::Message() << "top bit " << int(topBit) << ", " << shape.length
                                                << " bytes after " << shape.subaddressBytes
                                                << " sub-address bytes, " << name << " at " << position);
                port.faults().inject(fault);
                EXPECT_EQ(KIVLIB_ERROR_I2C_READ, read(shape, right));
                for (const TestSupport::I2cReadShape_t& later : {shape, TestSupport::I2cReadShape_t{4, 1}})
                {
                    EXPECT_EQ(KIVLIB_SUCCESS, read(later, right));
                    EXPECT_TRUE(right);
                }
            });
        }
    }
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_CloseI2cAccess(channel));
}

namespace
{
// KivLib_I2cRead and KivLib_I2cWrite on the channel, with I2C access held open.
auto KivLibI2cTransfer(KivLibChannelHandle channel)
{
    return [channel](bool write, const TestSupport::I2cReadShape_t& shape, uint16_t subaddress,
                     std::vector<uint8_t>& bytes) {
        const uint8_t address = TestSupport::CI2cRegisterDevices::AddressFor(shape.subaddressBytes);
        const int kind = static_cast<int>(shape.subaddressBytes);
        if (write)
            return KivLib_I2cWrite(channel, address, subaddress, kind, bytes.data(), shape.length) ==
                   KIVLIB_SUCCESS;
        return KivLib_I2cRead(channel, address, subaddress, kind, bytes.data(), shape.length) ==
               KIVLIB_SUCCESS;
    };
}
} // namespace

// With I2C access held open, a device that takes hold of SDA after the transfers went well, before a read,
// before a write or in the middle of a read: no read returns success with bytes the device did not send, no
// write reports bytes the device did not take, however often they meet the held bus; after the release the
// next reads and writes are right. Then one transfer that fails at any point of the call that meets the
// held bus, its clear included, still leaves that call failed.
TEST_F(KivLibI2cAccess, BusHeldWhileAccessIsOpenFailsEveryTransferThatMeetsIt)
{
    Simulator::CI2cBus& bus = *module.board->i2cBus();
    Simulator::CFt2232hPort& port = module.ft2232h->portB();
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_OpenI2cAccess(channel, 400000));
    registers.Load(0x80);
    TestSupport::CI2cHeldBusCheck check(bus, registers, KivLibI2cTransfer(channel));
    for (const TestSupport::I2cHeldBusCase_t& item : TestSupport::I2cHeldBusCases())
    {
        SCOPED_TRACE(item.name);
        check.ExpectRight(item);
        check.Expect(item);

        TestSupport::HoldI2cBus(item, bus);
        const TestSupport::PortCalls_t calls = TestSupport::CountPortCalls(
            port, [&] { check.ExpectFailed(item, "the held bus went unnoticed"); });
        bus.setSdaStuckLow(false);
        TestSupport::ForEachPlacedFault(
            calls, [&](const Simulator::FtdiFault_t& fault, const char* name, std::uint64_t position) {
                SCOPED_TRACE(testing::Message() << name << " at " << position);
                check.ExpectRight(item);
                TestSupport::HoldI2cBus(item, bus);
                port.faults().inject(fault);
                check.ExpectFailed(item, "the held bus went unnoticed");
                bus.setSdaStuckLow(false);
                check.ExpectRight(item);
            });
    }
    EXPECT_TRUE(bus.faults().empty());
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_CloseI2cAccess(channel));
}
