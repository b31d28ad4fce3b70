// The unprogrammed module channels: a blank secure EEPROM of either kind provisioned end to end on an FT2232H
// base board and behind an FX3, then identified by reading it back; the control lines around the access on
// the FT2232H board, the events, the order of failures and the progress registrations.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KivLib/Eeprom/AtmelAtsha204aTransports.h"
#include "KivLib/Eeprom/MaximDs28cn01Transports.h"
#include "KivLib/Modules/CUnprogrammedCypressFx3ModuleChannel.h"
#include "KivLib/Modules/CUnprogrammedFtdiModuleChannel.h"
#include "ModuleChannelFixture.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchFolder.h"

namespace
{
using namespace ModuleChannelTests;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kProduct = 0x12340002; // family 0x1234 << 16 | revision 2
constexpr std::uint32_t kSerial = 0x00C0FFEE;
constexpr std::uint64_t kMac = 0x0050C2ABCDEF;
constexpr std::uint8_t kConfigurationAddress = 8;
// Written at kConfigurationAddress together with the three numbers above. ExpectIdentified does
// not read these bytes back, so a change here is covered only by the result code of the
// programming.
const std::vector<std::uint8_t> kConfigurationBytes{0x5A, 0x00, 0x07};

// The 16 data slots of 32 bytes end to end, in a pattern that is simple to recompute: byte 0 is
// 0x5D, and byte 1 is 0x5D ^ 0x1D = 0x40. Both the simulated ATSHA204A and the default key file
// are built from it, and they have to agree or the chip refuses its data lock. The cast keeps the
// low eight bits, so the pattern repeats after 256 bytes and slot 8 equals slot 0.
std::vector<std::uint8_t> SlotValues()
{
    std::vector<std::uint8_t> bytes(512);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0x5D ^ (i * 29));
    return bytes;
}

// The secrets the provisioning writes: the DS28CN01's and the ATSHA204A's data slots.
std::string KeyFileText(const std::vector<std::uint8_t>& slots = SlotValues())
{
    static const char digits[] = "0123456789ABCDEF";
    std::ostringstream text;
    text << "{\"ds28cn01Secret\": \"" << kEepromSecretHex << "\", \"atsha204aSlots\": [";
    for (int slot = 0; slot < 16; ++slot)
    {
        // The separator goes before each slot but the first, which leaves no trailing comma in the
        // JSON array.
        text << (slot ? ", " : "") << '"';
        for (int i = 0; i < 32; ++i)
        {
            const std::uint8_t byte = slots[32 * slot + i];
            // High nibble first, so 0x5D becomes the two characters 5D and a slot is a string of
            // 64 digits.
            text << digits[byte >> 4] << digits[byte & 15];
        }
        text << '"';
    }
    text << "]}";
    return text.str();
}

enum class EInterface
{
    Ftdi,
    Fx3
};

enum class EChip
{
    Atsha204a,
    Ds28cn01
};

// Keeps the event numbers in the order they were raised. The tests expect 0 when programming
// starts and 1 after it has succeeded completely, so {0} alone is the mark of a failed attempt.
struct Events_t
{
    std::vector<int> raised;
};

// The user pointer must be the Events_t given to SetEventCallback, as the cast is unchecked.
void RecordEvent(int event, void* user)
{
    static_cast<Events_t*>(user)->raised.push_back(event);
}

// The FX3 library's close fails only for a null handle; this wrapper can be told to refuse its next close.
class CClosableFx3Channel : public Zandrel::CCypressFx3ChannelApi
{
public:
    ZANDREL_RESULT CloseChannel() override
    {
        if (refuseClose)
        {
            // The refusal is used up by one call and the base class is not reached, so the device
            // stays open. Later closes go through to the library again.
            refuseClose = false;
            return ZANDREL_ERROR_NULL_HANDLE;
        }
        return CCypressFx3ChannelApi::CloseChannel();
    }

    bool refuseClose = false;
};

// A module with a blank secure EEPROM on either interface, its EEPROM driver initialised (as the enumerator
// leaves it) and the unprogrammed channel made for it.
class CBlankModule
{
public:
    // Exactly one of i2c and fx3, and one of atsha and ds28, is set at the end; the others stay
    // null, and tests rely on that to tell the cases apart. The chip is attached before the
    // devices are enumerated. Checks are EXPECT and not ASSERT because Google Test's fatal
    // assertions return from a void function and cannot be used in a constructor.
    CBlankModule(EInterface interfaceKind, EChip chip) : m_interface(interfaceKind)
    {
        TestSupport::Atsha204aOptions_t blankAtsha;
        // The chip's slots get the same bytes that the key file holds, so the data lock of a
        // normal run finds what it expects.
        blankAtsha.slotValues = SlotValues();
        if (interfaceKind == EInterface::Ftdi)
        {
            board = bench.addModuleBoard();
            auto& bus = *board.board->i2cBus();
            if (chip == EChip::Atsha204a)
                atsha = TestSupport::attachAtsha204a(bus, blankAtsha);
            else
                ds28 = TestSupport::attachDs28cn01(bus);
            ftdiEnumerator = Pellix::CreateFtdiEnumeratorApi();
            EXPECT_EQ(PELLIX_SUCCESS, ftdiEnumerator->EnumerateDevices());
            i2c = Pellix::CreateFtdiI2cChannelApi();
            EXPECT_EQ(PELLIX_SUCCESS, ftdiEnumerator->CreateChannel(
                                          i2c.get(), DeviceIndexAt(*ftdiEnumerator, kModulePortBLocation),
                                          FtdiChannelTypeI2c));
        }
        else
        {
            TestSupport::Fx3Options_t options;
            options.start = TestSupport::EFx3Start::Firmware;
            options.module = Simulator::ModuleBoardConfig_t();
            fx3Board = bench.addFx3(options);
            if (chip == EChip::Atsha204a)
                atsha = TestSupport::attachAtsha204a(*fx3Board.fx3, blankAtsha);
            else
                ds28 = TestSupport::attachDs28cn01(*fx3Board.fx3);
            TestSupport::CBenchFixture::settle();
            fx3Enumerator = Zandrel::CreateCypressFx3EnumeratorApi();
            EXPECT_EQ(ZANDREL_SUCCESS, fx3Enumerator->EnumerateDevices(ZANDREL_APPLICATION_GUID));
            // The object is given back through Release() instead of delete, hence the custom
            // deleter. The typed pointer is kept beside the base pointer fx3, with which it shares
            // ownership, so that a test can set refuseClose on the channel in use.
            fx3Closable = std::shared_ptr<CClosableFx3Channel>(
                new CClosableFx3Channel, [](CClosableFx3Channel* owned) { owned->Release(); });
            fx3 = fx3Closable;
            EXPECT_EQ(ZANDREL_SUCCESS, fx3Enumerator->CreateChannel(0, *fx3));
        }
        // MakeDriver uses i2c or fx3, so it can run only after the branch above has created the
        // channel.
        eeprom = MakeDriver(chip);
        UnprogrammedModuleRecord record;
        record.eepromI2cAddress = eeprom->GetAddress();
        record.interfaceType =
            interfaceKind == EInterface::Ftdi ? ModuleInterfaceFtdi2232h : ModuleInterfaceCypressFx3;
        // Initialise talks to the chip, so on the FT2232H board it needs the lines set and the
        // channel opened around it. The channel is closed again before the module channel is made,
        // which then has to open it for itself.
        WithI2cAccess([&] { EXPECT_EQ(KIVLIB_SUCCESS, eeprom->Initialise()); });
        if (interfaceKind == EInterface::Ftdi)
            channel = std::make_unique<KivLib::CUnprogrammedFtdiModuleChannel>(i2c, record, eeprom);
        else
            channel = std::make_unique<KivLib::CUnprogrammedCypressFx3ModuleChannel>(fx3, record, eeprom);
        channel->SetEventCallback(RecordEvent, &events);
        // Drops the bus and line activity of the set-up above. The tests compare the first entries
        // of the trace with the start of ProgramEeprom and would otherwise see the open made for
        // Initialise.
        if (board.board)
            board.board->clearTrace();
    }

    // Each call makes a new driver on the lower channel the module already uses. The constructor
    // takes one for programming and ExpectIdentified another for reading, so nothing the first
    // driver remembers can stand in for what the chip holds.
    std::shared_ptr<II2cEepromDevice> MakeDriver(EChip chip) const
    {
        const std::uint8_t address = chip == EChip::Atsha204a ? Simulator::CAtsha204a::kDefaultAddress
                                                              : Simulator::CDs28cn01::kDefaultAddress;
        if (m_interface == EInterface::Ftdi)
        {
            if (chip == EChip::Atsha204a)
                return std::make_shared<CAtmelAtsha204a_Ftdi>(address, EepromAddresses(), i2c);
            return std::make_shared<CMaximDs28cn01_Ftdi>(address, EepromAddresses(), i2c);
        }
        if (chip == EChip::Atsha204a)
            return std::make_shared<CAtmelAtsha204a_CypressFx3>(address, EepromAddresses(), fx3);
        return std::make_shared<CMaximDs28cn01_CypressFx3>(address, EepromAddresses(), fx3);
    }

    // On the FT2232H board the bus reaches the module only with the lines in the I2C pattern.
    template <typename Work> void WithI2cAccess(Work work)
    {
        if (m_interface == EInterface::Fx3)
        {
            work();
            return;
        }
        EXPECT_EQ(PELLIX_SUCCESS, i2c->SetGpioInitialStates(0x69, 0x21));
        EXPECT_EQ(PELLIX_SUCCESS, i2c->I2c_SetClockRate(100000));
        EXPECT_EQ(PELLIX_SUCCESS, i2c->OpenChannel());
        work();
        EXPECT_EQ(PELLIX_SUCCESS, i2c->WriteGpio(0x69, 0x68));
        EXPECT_EQ(PELLIX_SUCCESS, i2c->CloseChannel());
    }

    // The module as the enumerator identifies it: a fresh driver reads the chip back.
    void ExpectIdentified(EChip chip)
    {
        auto reader = MakeDriver(chip);
        // A failed ASSERT returns from the lambda only, so WithI2cAccess still restores the lines
        // and closes the channel. The caller carries on too, with the failure recorded.
        WithI2cAccess([&] {
            ASSERT_EQ(KIVLIB_SUCCESS, reader->Initialise());
            std::uint32_t product = 0;
            ASSERT_EQ(KIVLIB_SUCCESS, reader->ReadProductNumber(product));
            // The product number is read back in another layout than it was passed: family in the
            // low 16 bits and revision in the top byte. 0x12340002 therefore returns as 0x02 in
            // bits 24 to 31 and 0x1234 in bits 0 to 15; bits 16 to 23 are not checked.
            EXPECT_EQ(0x1234u, product & 0xFFFF);
            EXPECT_EQ(0x02u, product >> 24);
            std::uint32_t serial = 0;
            ASSERT_EQ(KIVLIB_SUCCESS, reader->ReadSerialNumber(serial));
            EXPECT_EQ(kSerial, serial);
            std::uint64_t mac = 0;
            ASSERT_EQ(KIVLIB_SUCCESS, reader->ReadMacAddress(mac));
            EXPECT_EQ(kMac, mac);
        });
    }

    // Programs the values that ExpectIdentified looks for. A test that needs other values calls
    // ProgramEeprom itself.
    KIVLIB_RESULT Program()
    {
        return channel->ProgramEeprom(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac);
    }

    // Declared before keyFile, whose initialiser writes the key file into this folder. Members are
    // destroyed in reverse order, so the variable's scope also ends before the folder goes.
    TestSupport::CScratchFolder scratch;
    TestSupport::CScopedEnvironment keyFile{"KIV_EEPROM_KEYS",
                                            scratch.write("eeprom-keys.json", KeyFileText())};
    TestSupport::CBenchFixture bench;
    TestSupport::ModuleBoard_t board;
    TestSupport::Fx3Board_t fx3Board;
    std::shared_ptr<Simulator::CAtsha204a> atsha;
    std::shared_ptr<Simulator::CDs28cn01> ds28;
    std::shared_ptr<Pellix::CFtdiEnumeratorApi> ftdiEnumerator;
    std::shared_ptr<Pellix::CFtdiI2cChannelApi> i2c;
    std::shared_ptr<Zandrel::CCypressFx3EnumeratorApi> fx3Enumerator;
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> fx3;
    std::shared_ptr<CClosableFx3Channel> fx3Closable;
    std::shared_ptr<II2cEepromDevice> eeprom;
    std::unique_ptr<KivLib::CUnprogrammedModuleChannel> channel;
    Events_t events;

private:
    EInterface m_interface;
};

const char* NameOf(EInterface interfaceKind, EChip chip)
{
    if (interfaceKind == EInterface::Ftdi)
        return chip == EChip::Atsha204a ? "FT2232H ATSHA204A" : "FT2232H DS28CN01";
    return chip == EChip::Atsha204a ? "FX3 ATSHA204A" : "FX3 DS28CN01";
}

// ---- Provisioning on the bench ---------------------------------------------------------------------------

TEST(UnprogrammedModuleChannels, BlankEepromOfEitherKindIsProvisionedOnEitherInterfaceAndIdentified)
{
    for (EInterface interfaceKind : {EInterface::Ftdi, EInterface::Fx3})
        for (EChip chip : {EChip::Atsha204a, EChip::Ds28cn01})
        {
            SCOPED_TRACE(NameOf(interfaceKind, chip));
            // A new module for each pair, because locking an ATSHA204A cannot be undone and a chip
            // that has been provisioned is no longer blank.
            CBlankModule module(interfaceKind, chip);
            EXPECT_EQ(interfaceKind == EInterface::Ftdi ? ModuleInterfaceFtdi2232h
                                                        : ModuleInterfaceCypressFx3,
                      module.channel->GetInterfaceType());
            ASSERT_EQ(KIVLIB_SUCCESS, module.Program());
            EXPECT_EQ((std::vector<int>{0, 1}), module.events.raised);
            // The pointer is null for the DS28CN01, which has no zones to lock.
            if (module.atsha)
            {
                EXPECT_TRUE(module.atsha->dataLocked());
            }
            module.ExpectIdentified(chip);
        }
}

TEST(UnprogrammedModuleChannels, Atsha204aLeftBetweenItsTwoLocksIsProvisionedByTheNextAttempt)
{
    for (EInterface interfaceKind : {EInterface::Ftdi, EInterface::Fx3})
    {
        SCOPED_TRACE(NameOf(interfaceKind, EChip::Atsha204a));
        CBlankModule module(interfaceKind, EChip::Atsha204a);
        {
            // The key file of another batch of chips: the data zone refuses its lock once the configuration
            // zone is locked.
            std::vector<std::uint8_t> otherSlots = SlotValues();
            // Byte 100 is byte 4 of slot 3, as 3 * 32 + 4 = 100. The flip turns 0x09 into 0x08 in
            // the key file while the chip keeps 0x09, and one wrong bit is enough for the data
            // lock to be refused.
            otherSlots[100] ^= 0x01;
            TestSupport::CScopedEnvironment wrongKeys(
                "KIV_EEPROM_KEYS", module.scratch.write("other-keys.json", KeyFileText(otherSlots)));
            // The numbers are each one higher than those of Program(), for example serial
            // 0x00C0FFEF. If the next attempt left any of them in the chip, ExpectIdentified would
            // fail.
            EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_EXECUTION,
                      module.channel->ProgramEeprom(kProduct + 1, kSerial + 1, kConfigurationAddress,
                                                    kConfigurationBytes, kMac + 1));
        }
        // The half-finished state the test is after: the configuration zone locked for good and
        // the data zone still open.
        EXPECT_TRUE(module.atsha->configLocked());
        EXPECT_FALSE(module.atsha->dataLocked());

        // The same channel again, with the right key file: the values of this attempt are the module's.
        module.events.raised.clear();
        // The inner scope has ended, so the variable names the right file again. Channel and
        // driver are the objects that just failed, which shows that neither they nor the locked
        // configuration zone stand in the way of a retry.
        ASSERT_EQ(KIVLIB_SUCCESS, module.Program());
        EXPECT_EQ((std::vector<int>{0, 1}), module.events.raised);
        EXPECT_TRUE(module.atsha->dataLocked());
        module.ExpectIdentified(EChip::Atsha204a);
    }
}

TEST(UnprogrammedModuleChannels, FtdiBoardLinesAreInTheProgrammingPatternAroundTheAccess)
{
    CBlankModule module(EInterface::Ftdi, EChip::Ds28cn01);
    ASSERT_EQ(KIVLIB_SUCCESS, module.Program());
    const Lines trace = module.board.board->describedTrace();
    // Guards the iterator arithmetic below, which steps two entries in from the front and three
    // back from the end.
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ((Lines{"open B", "write B 0x69/0x21"}), Lines(trace.begin(), trace.begin() + 2));
    // The channel writes 0x69/0x68 itself. The 0x00/0x00 comes with the library's close: the
    // scripted channel further down sees one write only before its close.
    EXPECT_EQ((Lines{"write B 0x69/0x68", "write B 0x00/0x00", "close B"}),
              Lines(trace.end() - 3, trace.end()));
}

TEST(UnprogrammedModuleChannels, FailedProgrammingRaisesOnlyTheStartAndLeavesTheBoardIdle)
{
    for (EInterface interfaceKind : {EInterface::Ftdi, EInterface::Fx3})
    {
        SCOPED_TRACE(NameOf(interfaceKind, EChip::Atsha204a));
        CBlankModule module(interfaceKind, EChip::Atsha204a);
        // Without the secrets the chip is not touched.
        TestSupport::CScopedEnvironment noKeys("KIV_EEPROM_KEYS", module.scratch.file("missing.json"));
        // The missing key file is noticed after the start event and with the lower channel already
        // open. That is why event 0 is raised and why the FT2232H lines have to be put back on
        // this path as well.
        EXPECT_EQ(KIVLIB_ERROR_FILE_NOT_FOUND, module.Program());
        EXPECT_EQ(std::vector<int>{0}, module.events.raised);
        EXPECT_FALSE(module.atsha->configLocked());
        if (interfaceKind == EInterface::Ftdi)
        {
            const Lines trace = module.board.board->describedTrace();
            EXPECT_EQ((Lines{"write B 0x69/0x68", "write B 0x00/0x00", "close B"}),
                      Lines(trace.end() - 3, trace.end()));
        }
    }
}

TEST(UnprogrammedModuleChannels, Fx3VariantReportsItsOpenAndCloseFailures)
{
    CBlankModule module(EInterface::Fx3, EChip::Ds28cn01);
    // One open is refused, so the second attempt below gets past it and can reach the close.
    module.fx3Board.fx3->refuseOpens(1);
    EXPECT_EQ(KIVLIB_ERROR_FX3_OPEN_CHANNEL, module.Program());
    EXPECT_EQ(std::vector<int>{0}, module.events.raised);

    // The EEPROM is written, but a device left open is not reported as a clean success.
    module.events.raised.clear();
    module.fx3Closable->refuseClose = true;
    // The close result is part of the outcome: event 1 is withheld although the chip has its
    // values, as the read at the end proves.
    EXPECT_EQ(KIVLIB_ERROR_FX3_CLOSE_CHANNEL, module.Program());
    EXPECT_EQ(std::vector<int>{0}, module.events.raised);
    module.ExpectIdentified(EChip::Ds28cn01);
}

// ---- The order of failures on the FTDI variant ---------------------------------------------------------

// The FTDI library's I2C channel with each step scripted, for failures the bench cannot make (the lines not
// written, the channel not closed).
class CScriptedI2cChannel : public Pellix::CFtdiI2cChannelApi
{
public:
    PELLIX_RESULT SetGpioInitialStates(std::uint8_t, std::uint8_t) override { return Step("preset", 0); }
    PELLIX_RESULT I2c_SetClockRate(std::uint32_t) override { return Step("clock", 0); }
    PELLIX_RESULT OpenChannel() override { return Step("open", 0); }
    PELLIX_RESULT WriteGpio(std::uint8_t direction, std::uint8_t level) override
    {
        // The numbers are written in decimal, so 0x69/0x68 appears as 105/104.
        return Step("write " + std::to_string(direction) + "/" + std::to_string(level), writeResult);
    }
    PELLIX_RESULT CloseChannel() override { return Step("close", closeResult); }

    PELLIX_RESULT writeResult = PELLIX_SUCCESS;
    PELLIX_RESULT closeResult = PELLIX_SUCCESS;
    Lines steps;

private:
    PELLIX_RESULT Step(const std::string& name, PELLIX_RESULT result)
    {
        steps.push_back(name);
        return result;
    }
};

// An EEPROM whose programming ends with a given code.
class CScriptedEeprom : public II2cEepromDevice
{
public:
    explicit CScriptedEeprom(KIVLIB_RESULT programResult)
        : II2cEepromDevice(EepromTypeMaximDs28cn01, 0x5C, EepromAddresses()), m_programResult(programResult)
    {
    }
    KIVLIB_RESULT Initialise() override { return KIVLIB_SUCCESS; }
    KIVLIB_RESULT ReadProductNumber(std::uint32_t&) override { return KIVLIB_SUCCESS; }
    KIVLIB_RESULT ReadSerialNumber(std::uint32_t&) override { return KIVLIB_SUCCESS; }
    KIVLIB_RESULT ReadMacAddress(std::uint64_t&) override { return KIVLIB_SUCCESS; }
    KIVLIB_RESULT ReadConfiguration(std::uint8_t, std::uint32_t, PropertyRecords&) override
    {
        return KIVLIB_SUCCESS;
    }
    KIVLIB_RESULT Program(std::uint32_t, std::uint32_t, std::uint8_t, const Common::ByteVector&,
                          std::uint64_t) override
    {
        return m_programResult;
    }
    KIVLIB_RESULT Clear() override { return KIVLIB_SUCCESS; }
    std::string GetDeviceName() const override { return "scripted"; }

private:
    KIVLIB_RESULT m_programResult;
};

TEST(UnprogrammedModuleChannels, FtdiVariantRestoresAndClosesWhateverFailedAndReportsTheFirstFailure)
{
    // The three results are fed in and the expected code follows the order program, lines, close.
    // With all three failing, the programming code is reported; with lines and close failing, it
    // is KIVLIB_ERROR_FTDI_SET_GPIO; the close code appears only when nothing failed before it.
    struct Case_t
    {
        const char* name;
        KIVLIB_RESULT program;
        PELLIX_RESULT write;
        PELLIX_RESULT close;
        KIVLIB_RESULT expected;
    } cases[] = {
        {"all well", KIVLIB_SUCCESS, PELLIX_SUCCESS, PELLIX_SUCCESS, KIVLIB_SUCCESS},
        {"program", KIVLIB_ERROR_DS28CN01_OPERATION, PELLIX_SUCCESS, PELLIX_SUCCESS,
         KIVLIB_ERROR_DS28CN01_OPERATION},
        {"program, lines and close", KIVLIB_ERROR_DS28CN01_OPERATION, 1, 1, KIVLIB_ERROR_DS28CN01_OPERATION},
        {"lines and close", KIVLIB_SUCCESS, 1, 1, KIVLIB_ERROR_FTDI_SET_GPIO},
        {"close", KIVLIB_SUCCESS, PELLIX_SUCCESS, 1, KIVLIB_ERROR_FTDI_CLOSE_CHANNEL},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        auto i2c = std::make_shared<CScriptedI2cChannel>();
        i2c->writeResult = entry.write;
        i2c->closeResult = entry.close;
        KivLib::CUnprogrammedFtdiModuleChannel channel(i2c, UnprogrammedModuleRecord(),
                                                       std::make_shared<CScriptedEeprom>(entry.program));
        Events_t events;
        channel.SetEventCallback(RecordEvent, &events);
        // The same five steps are expected in each case: a failed programming does not skip the
        // restoring write, and a failed write does not skip the close.
        EXPECT_EQ(entry.expected, channel.ProgramEeprom(kProduct, kSerial, 8, kConfigurationBytes, kMac));
        // 0x69/0x21 then 0x69/0x68: the programming I2C pattern with line 3 low, then the idle pattern.
        EXPECT_EQ((Lines{"preset", "clock", "open", "write 105/104", "close"}), i2c->steps);
        const std::vector<int> expectedEvents =
            entry.expected == KIVLIB_SUCCESS ? std::vector<int>{0, 1} : std::vector<int>{0};
        EXPECT_EQ(expectedEvents, events.raised);
    }
}

// ---- Progress registrations ------------------------------------------------------------------------------

struct Report_t
{
    int operation;
    int state;
};

// The third number of a report is dropped, as the test compares operations only. The user pointer
// must be a vector of Report_t.
void RecordReport(int operation, int state, int, void* user)
{
    static_cast<std::vector<Report_t>*>(user)->push_back({operation, state});
}

TEST(UnprogrammedModuleChannels, ProgressRegistrationsReachTheLowerLibrariesI2cOperations)
{
    CBlankModule module(EInterface::Fx3, EChip::Ds28cn01);
    std::vector<Report_t> writes;
    std::vector<Report_t> reads;
    // 9 is no I2C operation of its own: it registers for writes, as 4 does; the later registration holds.
    ASSERT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(9, RecordReport, &reads));
    ASSERT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(4, RecordReport, &writes));
    ASSERT_EQ(KIVLIB_SUCCESS, module.channel->SetProgressCallbackFunction(5, RecordReport, &reads));
    // The transfers go directly to the lower channel, not through the module channel, so reports
    // arrive only if the registrations were passed down to it.
    ASSERT_EQ(ZANDREL_SUCCESS, module.fx3->WriteI2c(0x0D, 0x30, I2cSubaddressOneByte, {1}, 1, false));
    Zandrel::ByteBuffer buffer;
    ASSERT_EQ(ZANDREL_SUCCESS, module.fx3->ReadI2c(0x0D, 0x28, I2cSubaddressOneByte, buffer, 1));
    // The loops below would pass on empty lists, so it is checked first that reports came at all.
    ASSERT_FALSE(writes.empty());
    ASSERT_FALSE(reads.empty());
    for (const auto& report : writes)
        EXPECT_EQ(ProgressOperationI2cWrite, report.operation);
    for (const auto& report : reads)
        EXPECT_EQ(ProgressOperationI2cRead, report.operation);

    // Lower channels that do not exist refuse the registration.
    KivLib::CUnprogrammedCypressFx3ModuleChannel fx3(Zandrel::CreateCypressFx3ChannelApi(),
                                                     UnprogrammedModuleRecord(), nullptr);
    EXPECT_EQ(KIVLIB_ERROR_PROGRESS_CALLBACK, fx3.SetProgressCallbackFunction(4, RecordReport, &writes));
    KivLib::CUnprogrammedFtdiModuleChannel ftdi(Pellix::CreateFtdiI2cChannelApi(), UnprogrammedModuleRecord(),
                                                nullptr);
    EXPECT_EQ(KIVLIB_ERROR_PROGRESS_CALLBACK, ftdi.SetProgressCallbackFunction(5, RecordReport, &reads));
    EXPECT_EQ(ModuleInterfaceFtdi2232h, ftdi.GetInterfaceType());
}
} // namespace
