// The module enumerator on the simulated bench: what it identifies behind each bridge, the base board, the
// control-line sequence of a detection, its events, enumerating again, the channels it makes, and modules
// provisioned through it and found again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "KivLib/Modules/CCypressFx3ModuleChannel.h"
#include "KivLib/Modules/CFtdiModuleChannel.h"
#include "ModuleEnumeratorFixture.h"
#include "Simulator/Ftdi/FtdiFaults.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "TestSupport/LogCapture.h"

namespace
{
using namespace EnumeratorTests;
using ChipList = std::vector<std::shared_ptr<Simulator::II2cDevice>>;

// Chooses the bridge that AddModule puts the chips behind, so that one table row can run against
// both. The identification test also derives the expected interface type from it: 1 for Ftdi, 2
// for Fx3.
enum class EBridge
{
    Ftdi,
    Fx3
};

// An ATSHA204A stand-in whose wake answer is 04 11 33 44.
std::shared_ptr<Simulator::II2cDevice> WakeAnswerOffByOne()
{
    // A real ATSHA204A answers a wake with 04 11 33 43, so only the last of the four bytes differs
    // here. A probe that compared just the first three would take this device at 0x64 for the real
    // chip.
    auto device = std::make_shared<Simulator::CI2cRegisterDevice>(0x64, 1, 4);
    device->loadRegisters(0, {0x04, 0x11, 0x33, 0x44});
    return device;
}

// One row of the identification table. The two counts are checked in every row; the fields after
// them apply only when a module of the matching kind is expected, so rows without one carry zeros
// or empty text there.
struct IdentificationCase_t
{
    const char* name;
    // A function rather than a finished list: the test calls it with its own bench's product data,
    // so each run gets new devices and the FTDI and FX3 runs of a row share no chip state.
    std::function<ChipList(const ProductData_t&)> chips;
    // Expected: the one module found, or none.
    std::size_t programmed;
    std::size_t unprogrammed;
    // Compared only with the entry of an unprogrammed module.
    std::uint8_t address;
    // Compared, like the chip name, only when a programmed module was found.
    EEepromType eepromType;
    const char* chipName;
    const char* logged; // a line piece the log must hold, or empty
};

// The rows cover three outcomes: a module with a known family, a module offered for provisioning,
// and a device that lands in neither list. Each row describes a single module bus, so the two
// counts never add up to more than one.
const IdentificationCase_t kIdentificationCases[] = {
    {"Atsha204aAt64", [](const ProductData_t& p) { return ChipList{ProvisionedAtsha204a(p)}; }, 1, 0, 0x64,
     EepromTypeAtmelAtsha204a, "Atmel ATSHA204A", "Atmel ATSHA204A device detected"},
    {"Ds28cn01At5C", [](const ProductData_t& p) { return ChipList{ProvisionedDs28cn01(p, 0x5C)}; }, 1, 0,
     0x5C, EepromTypeMaximDs28cn01, "Maxim DS28CN01", "Maxim DS28CN01 device detected"},
    {"Ds28cn01At50", [](const ProductData_t& p) { return ChipList{ProvisionedDs28cn01(p, 0x50)}; }, 1, 0,
     0x50, EepromTypeMaximDs28cn01, "Maxim DS28CN01", ""},
    {"BlankAtsha204a", [](const ProductData_t&) { return ChipList{BlankAtsha204a()}; }, 0, 1, 0x64, 0, "",
     "OTP zone not readable while the data and OTP zones are unlocked"},
    {"BlankDs28cn01", [](const ProductData_t&) { return ChipList{BlankDs28cn01(0x50)}; }, 0, 1, 0x50, 0, "",
     ""},
    {"ClearedDs28cn01",
     [](const ProductData_t& p) {
         // Everything but the family code and the revision stays filled in. Those two zeros are
         // enough for the module to count as unprogrammed, even though its serial number and MAC
         // address are still stored.
         ProductData_t cleared = p;
         cleared.familyCode = 0;
         cleared.revision = 0;
         return ChipList{ProvisionedDs28cn01(cleared)};
     },
     0, 1, 0x5C, 0, "", ""},
    {"UnknownFamily",
     [](const ProductData_t& p) {
         // Unlike the cleared chip above, a nonzero family code that the configuration data does
         // not know puts the module in neither list. Offering it for provisioning would risk
         // overwriting data that somebody stored.
         ProductData_t unknown = p;
         unknown.familyCode = 0x0099;
         return ChipList{ProvisionedDs28cn01(unknown)};
     },
     0, 0, 0, 0, "", "The device at I2C address 0x5C is not recognised as an Velmorant module EEPROM"},
    {"WakeAnswerOffByOneTriesTheNextAddress",
     [](const ProductData_t& p) {
         // The device at 0x64 answers but is rejected, and the module must still be found at 0x5C.
         // A probe that gave up after the first wrong answer would report nothing here.
         return ChipList{WakeAnswerOffByOne(), ProvisionedDs28cn01(p, 0x5C)};
     },
     1, 0, 0x5C, EepromTypeMaximDs28cn01, "Maxim DS28CN01", "Atmel ATSHA204A device not detected"},
    {"OneModulePerBridge",
     [](const ProductData_t& p) {
         // Both chips hold valid product data, yet one module is expected, with the chip at 0x64.
         // That address therefore wins over 0x50, and a second EEPROM on the same bus does not
         // make a second module.
         return ChipList{ProvisionedAtsha204a(p), ProvisionedDs28cn01(p, 0x50)};
     },
     1, 0, 0x64, EepromTypeAtmelAtsha204a, "Atmel ATSHA204A", ""},
    {"NothingAnswers", [](const ProductData_t&) { return ChipList{}; }, 0, 0, 0, 0, "", ""},
};

// Puts the chips on one module's I2C bus behind the bridge.
void AddModule(CEnumeratorBench& bench, EBridge bridge, const ChipList& chips)
{
    if (bridge == EBridge::Ftdi)
    {
        // The board is made without an EEPROM because the helper takes a single chip, while a row
        // may need none or two. The chips are attached to the board's I2C bus one by one instead.
        auto module = bench.AddModuleBoard(nullptr);
        for (const auto& chip : chips)
            module.board->i2cBus()->attach(chip);
        return;
    }
    auto fx3 = bench.AddFx3Module(nullptr);
    for (const auto& chip : chips)
        fx3->attachI2cDevice(chip);
}

// The parameter pairs a table row with a bridge, so both bridges are held to the same
// expectations.
class ModuleIdentification : public ::testing::TestWithParam<std::tuple<IdentificationCase_t, EBridge>>
{
};

TEST_P(ModuleIdentification, FindsWhatTheEepromHolds)
{
    const IdentificationCase_t& expected = std::get<0>(GetParam());
    const EBridge bridge = std::get<1>(GetParam());
    // Declared before the bench, so it captures what is logged while the bench is built and is
    // destroyed only after the bench is gone.
    TestSupport::CLogCapture log;
    CEnumeratorBench bench;
    // Kept in a variable because the chips are filled from it and the module found is compared
    // with it further down.
    const ProductData_t product = bench.Product();
    AddModule(bench, bridge, expected.chips(product));

    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());

    const auto modules = bench.Modules();
    const auto unprogrammed = bench.UnprogrammedModules();
    // The sizes are asserted before any element is read. After that, a list that is not empty is
    // known to hold the one entry the row describes.
    ASSERT_EQ(expected.programmed, modules.size());
    ASSERT_EQ(expected.unprogrammed, unprogrammed.size());
    const std::uint32_t interfaceType = bridge == EBridge::Ftdi ? 1 : 2;
    if (!modules.empty())
    {
        const ModuleInfo_t& info = modules[0];
        EXPECT_STREQ("Tolva GX7", info.productFamilyName);
        EXPECT_STREQ("GX7-A100-2C", info.configurationName);
        EXPECT_EQ(product.serialNumber, info.serialNumber);
        EXPECT_EQ(product.revision, info.revision);
        EXPECT_EQ(product.macAddress, info.macAddress);
        EXPECT_STREQ("00:50:C2:AB:CD:EF", info.macAddressText);
        EXPECT_EQ(ModuleTypeFpga, info.moduleType);
        EXPECT_EQ(FpgaVendorXilinx, info.fpgaVendor);
        EXPECT_EQ(interfaceType, info.interfaceType);
        EXPECT_STREQ(bridge == EBridge::Ftdi ? "FTDI 2232H" : "Cypress FX3", info.interfaceName);
        EXPECT_EQ(static_cast<std::uint32_t>(expected.eepromType), info.eepromType);
        EXPECT_STREQ(expected.chipName, info.eepromChipName);
    }
    if (!unprogrammed.empty())
    {
        EXPECT_EQ(expected.address, unprogrammed[0].i2cAddress);
        EXPECT_STREQ("Undefined", unprogrammed[0].text);
        EXPECT_EQ(interfaceType, unprogrammed[0].interfaceType);
    }
    // An empty text means that the row makes no claim about the log. When a text is given, the
    // whole captured log is printed if it is not found.
    if (*expected.logged != '\0')
    {
        EXPECT_TRUE(log.contains(expected.logged)) << log.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleIdentification,
                         ::testing::Combine(::testing::ValuesIn(kIdentificationCases),
                                            ::testing::Values(EBridge::Ftdi, EBridge::Fx3)),
                         [](const auto& info) {
                             // Joins the row name and the bridge, as in Atsha204aAt64OnFtdi.
                             // GoogleTest needs names that are unique and free of spaces and
                             // punctuation; ten rows on two bridges give twenty tests.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == EBridge::Ftdi ? "OnFtdi" : "OnFx3");
                         });

// Checks the part of the message that the shared table leaves out, because it is expected here for
// the FTDI bridge only: the family code as it was read, printed with four hex digits.
TEST(ModuleIdentificationLog, UnknownFamilyOnFtdiNamesTheCodeRead)
{
    TestSupport::CLogCapture log;
    CEnumeratorBench bench;
    ProductData_t unknown = bench.Product();
    unknown.familyCode = 0x0099;
    AddModule(bench, EBridge::Ftdi, {ProvisionedDs28cn01(unknown)});
    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    EXPECT_TRUE(log.contains("(read value from product family register = 0x0099)")) << log.text();
}

// The first flag of Enumerate asks for programmed modules, the second for unprogrammed ones. With
// one board of each kind, the board not asked for must stay out of its list but still leave the
// family code that was read in the log: 0x0017 for the provisioned chip, 0xFFFF for the blank one.
TEST(ModuleIdentificationRequest, OnlyTheKindAskedForIsListed)
{
    TestSupport::CLogCapture log;
    CEnumeratorBench bench;
    AddModule(bench, EBridge::Ftdi, {ProvisionedDs28cn01(bench.Product())});
    AddModule(bench, EBridge::Ftdi, {BlankDs28cn01()});

    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate(false, true));
    EXPECT_EQ(0u, bench.enumerator->GetModuleCount());
    EXPECT_EQ(1u, bench.enumerator->GetUnprogrammedModuleCount());
    EXPECT_TRUE(log.contains("read value from product family register = 0x0017")) << log.text();

    // Without this, lines from the first pass would still be in the capture and could satisfy the
    // check on the second.
    log.clear();
    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate(true, false));
    EXPECT_EQ(1u, bench.enumerator->GetModuleCount());
    EXPECT_EQ(0u, bench.enumerator->GetUnprogrammedModuleCount());
    EXPECT_TRUE(log.contains("read value from product family register = 0xFFFF")) << log.text();
}

// The EEPROM holds valid product data and would be identified on a module's own bus. Hanging it on
// port A of an FT2232H shows that both lists stay empty because of the port and not because of the
// chip.
TEST(ModuleIdentificationPorts, PortAIsNeverProbed)
{
    CEnumeratorBench bench;
    auto chip = bench.bench.addFt2232h();
    auto eeprom = ProvisionedDs28cn01(bench.Product());
    TestSupport::attachI2cBus(chip->portA())->attach(eeprom);

    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    EXPECT_EQ(0u, bench.enumerator->GetModuleCount());
    EXPECT_EQ(0u, bench.enumerator->GetUnprogrammedModuleCount());
}

// One row for the base board: what the simulated system controller holds, and the type, date and
// log line that must come out of it.
struct BaseboardCase_t
{
    const char* name;
    EBridge bridge;
    // False makes the controller silent while its registers stay loaded. The zeros expected in
    // those rows therefore come from the missing answer and not from empty registers.
    bool controller;
    // Loaded at register 0x28. Only the low five bits give the type: 0xE3 is 1110 0011 in binary,
    // so the upper three bits drop out and type 3 remains, while 0x1F gives 31.
    std::uint8_t typeRegister;
    // Four bytes loaded from register 0x2B on: the year with its high byte first, then the month
    // and the day. 07 E0 09 0D gives 0x07E0 = 2016, month 9, day 13.
    std::vector<std::uint8_t> date;
    std::uint32_t type;
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    const char* logged;
};

class BaseboardDetection : public ::testing::TestWithParam<BaseboardCase_t>
{
};

TEST_P(BaseboardDetection, TypeAndFirmwareDateFromTheSystemController)
{
    const BaseboardCase_t& expected = GetParam();
    TestSupport::CLogCapture log;
    CEnumeratorBench bench;
    // Attached only in the FX3 case. An FTDI module board brings its own system controller, which
    // is loaded with the same values below, so both bridges read the same registers.
    auto controller = std::make_shared<Simulator::CI2cRegisterDevice>(0x0D, 1, 256);
    controller->loadRegisters(0x28, {expected.typeRegister});
    controller->loadRegisters(0x2B, expected.date);
    controller->setResponding(expected.controller);
    if (expected.bridge == EBridge::Ftdi)
    {
        // The EEPROM is needed even though the test is about the base board: type and date are
        // reported as part of a module entry, so a module must be identified first.
        auto module = bench.AddModuleBoard(ProvisionedDs28cn01(bench.Product()));
        module.board->systemController()->loadRegisters(0x28, {expected.typeRegister});
        module.board->systemController()->loadRegisters(0x2B, expected.date);
        module.board->setSystemControllerPresent(expected.controller);
    }
    else
        AddModule(bench, EBridge::Fx3, {ProvisionedDs28cn01(bench.Product()), controller});

    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    const auto modules = bench.Modules();
    ASSERT_EQ(1u, modules.size());
    EXPECT_EQ(expected.type, modules[0].baseboardType);
    EXPECT_EQ(expected.year, modules[0].firmwareYear);
    EXPECT_EQ(expected.month, modules[0].firmwareMonth);
    EXPECT_EQ(expected.day, modules[0].firmwareDay);
    EXPECT_TRUE(log.contains(expected.logged)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BaseboardDetection,
    ::testing::Values(
        BaseboardCase_t{"TolvaKt1",
                        EBridge::Ftdi,
                        true,
                        29,
                        {0x07, 0xE0, 0x09, 0x0D},
                        29,
                        2016,
                        9,
                        13,
                        "Detected base board: Tolva KT1 (R2)"},
        BaseboardCase_t{"UpperBitsIgnored",
                        EBridge::Ftdi,
                        true,
                        0xE3,
                        {0x07, 0xE4, 0x01, 0x1F},
                        3,
                        2020,
                        1,
                        31,
                        "Detected base board: Other (type ID = 0x00000003)"},
        BaseboardCase_t{"NoController",
                        EBridge::Ftdi,
                        false,
                        29,
                        {0x07, 0xE0, 0x09, 0x0D},
                        0,
                        0,
                        0,
                        0,
                        "No system controller detected - base board not determined."},
        BaseboardCase_t{"BrennaWn1OnFx3",
                        EBridge::Fx3,
                        true,
                        0x1F,
                        {0x07, 0xE1, 0x0C, 0x01},
                        31,
                        2017,
                        12,
                        1,
                        "Detected base board: Tolva KT1 (R1)"},
        BaseboardCase_t{
            "NoControllerOnFx3", EBridge::Fx3, false, 29, {0x07, 0xE0, 0x09, 0x0D}, 0, 0, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the exact order of port operations in one detection. The last pattern has to be written
// before the port is closed, and the port must not be opened a second time.
TEST(ModuleDetection, DrivesTheDetectionPatternsAroundTheProbe)
{
    CEnumeratorBench bench;
    auto module = bench.AddModuleBoard(ProvisionedDs28cn01(bench.Product()));
    // Drops whatever setting up the board has recorded, so that the comparison below sees the
    // enumeration alone.
    module.board->clearTrace();

    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    ASSERT_EQ(1u, bench.enumerator->GetModuleCount());

    std::vector<std::string> writes;
    // A match at position 0 means that the line starts with the word. Other trace lines are left
    // out, so the expected list stays independent of how many I2C transfers the probe makes.
    for (const auto& line : module.board->describedTrace())
        if (line.rfind("open", 0) == 0 || line.rfind("write", 0) == 0 || line.rfind("close", 0) == 0)
            writes.push_back(line);
    // The I2C pattern with the configuration-start line low while probing, the idle pattern after.
    const std::vector<std::string> expected = {"open B", "write B 0x69/0x21", "write B 0x69/0x68",
                                               "write B 0x00/0x00", "close B"};
    EXPECT_EQ(expected, writes);
}

// Collects the events of an enumeration. Record is static and gets the recorder back through the
// user pointer, as a plain function callback has no object of its own; the recorder must therefore
// live as long as events can arrive.
struct EventRecorder
{
    static void Record(int event, void* user)
    {
        auto* self = static_cast<EventRecorder*>(user);
        // Lets events arrive from several threads without damaging the vector. The guard also
        // releases the mutex when the throw below leaves the function, so later events can still
        // be recorded.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back(event);
        // The event is stored before the throw, so a refused module still shows up in the recorded
        // events.
        if (event == 2 && self->throwOnFound)
            throw std::runtime_error("callback refused the module");
    }
    std::mutex mutex;
    std::vector<int> events;
    bool throwOnFound = false;
};

// Events 0, 2 and 3 are the start, a module found and the finish. Two unprogrammed modules are
// listed but 2 occurs once, because the module behind the FX3 raises no event of its own.
TEST(ModuleEnumerationEvents, StartFoundOnFtdiOnlyAndFinish)
{
    CEnumeratorBench bench;
    EventRecorder recorder;
    bench.enumerator->SetEnumerationCallback(&EventRecorder::Record, &recorder);
    AddModule(bench, EBridge::Ftdi, {BlankDs28cn01()});
    AddModule(bench, EBridge::Fx3, {BlankAtsha204a()});

    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    EXPECT_EQ(2u, bench.enumerator->GetUnprogrammedModuleCount());
    EXPECT_EQ((std::vector<int>{0, 2, 3}), recorder.events);
    EXPECT_TRUE(bench.enumerator->IsEnumerationCompleted());
}

// The callback throws on the event for the blank module, which then drops out of its list. The
// programmed module on the other board must still be listed, the pass must return success, and the
// finish event must still come last.
TEST(ModuleEnumerationFaults, AnExceptionEndsOneIdentificationOnly)
{
    TestSupport::CLogCapture log;
    CEnumeratorBench bench;
    EventRecorder recorder;
    recorder.throwOnFound = true;
    bench.enumerator->SetEnumerationCallback(&EventRecorder::Record, &recorder);
    AddModule(bench, EBridge::Ftdi, {BlankDs28cn01()});
    AddModule(bench, EBridge::Ftdi, {ProvisionedDs28cn01(bench.Product())});

    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    EXPECT_EQ(1u, bench.enumerator->GetModuleCount());
    EXPECT_EQ(0u, bench.enumerator->GetUnprogrammedModuleCount());
    EXPECT_TRUE(log.contains("ended by an exception: callback refused the module")) << log.text();
    EXPECT_EQ(3, recorder.events.back());
}

// A locked chip that refuses its OTP read as a blank one does still holds product data: it is never offered
// for provisioning. (What the enumeration then reports for the pass is not this test's concern.)
TEST(ModuleEnumerationFaults, ALockedAtsha204aThatRefusesItsProductNumberIsNotOfferedAsBlank)
{
    for (EBridge bridge : {EBridge::Ftdi, EBridge::Fx3})
    {
        TestSupport::CLogCapture log;
        CEnumeratorBench bench;
        auto chip = ProvisionedAtsha204a(bench.Product());
        // The refusal looks the same as that of the BlankAtsha204a row, but this chip is locked.
        // The lock state is what must decide between a blank module and one that could not be
        // read.
        chip->refuseNextOtpRead();
        AddModule(bench, bridge, {chip});

        bench.Enumerate();
        EXPECT_EQ(0u, bench.enumerator->GetModuleCount());
        EXPECT_EQ(0u, bench.enumerator->GetUnprogrammedModuleCount());
        EXPECT_TRUE(log.contains("Failed to read the product number from the module EEPROM at I2C address "
                                 "0x64 - module not identified"))
            << log.text();
    }
}

TEST(ModuleEnumerationFaults, AFailedFtdiListingIsReportedAndTheFx3ModulesKept)
{
    TestSupport::CLogCapture log;
    CEnumeratorBench bench;
    auto module = bench.AddModuleBoard(ProvisionedDs28cn01(bench.Product()));
    // Serial number 99 sets this module apart from the one behind the FTDI bridge, so the check
    // below proves which of the two was kept.
    AddModule(bench, EBridge::Fx3, {ProvisionedAtsha204a(bench.Product(99))});
    Simulator::FtdiFault_t fault;
    // The fault hits the call that builds the list of FTDI devices, so the pass learns of no FTDI
    // module at all. It must still go on to the FX3 modules and return the FTDI error at the end.
    fault.call = Simulator::EFtdiCall::CreateDeviceInfoList;
    fault.times = 0;
    module.ft2232h->listingFaults().inject(fault);

    EXPECT_EQ(KIVLIB_ERROR_FTDI_ENUMERATE, bench.Enumerate());
    const auto modules = bench.Modules();
    ASSERT_EQ(1u, modules.size());
    EXPECT_EQ(99u, modules[0].serialNumber);
    EXPECT_TRUE(log.contains("Failed to enumerate FTDI devices"));

    // The same enumerator is used again once the fault is gone. Finding both modules shows that a
    // failed listing leaves no state behind that would spoil the next pass.
    module.ft2232h->listingFaults().clear();
    EXPECT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    EXPECT_EQ(2u, bench.enumerator->GetModuleCount());
}

// An FX3 module that cannot be identified leaves the FX3 modules after it to be identified; the pass still
// reports its failure.
TEST(ModuleEnumerationFaults, AnFx3ModuleThatCannotBeIdentifiedLeavesTheNextOnesListed)
{
    TestSupport::CLogCapture log;
    CEnumeratorBench bench;
    // Added first, so that the readable module with serial number 2 comes after the failing one.
    // In the opposite order the test would pass even if the pass stopped at the first failure.
    auto unreadable = ProvisionedAtsha204a(bench.Product(1));
    unreadable->refuseNextOtpRead();
    AddModule(bench, EBridge::Fx3, {unreadable});
    AddModule(bench, EBridge::Fx3, {ProvisionedDs28cn01(bench.Product(2))});

    // An error result does not mean an empty list: a caller has to read the modules even when the
    // enumeration reports a failure.
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_EXECUTION, bench.Enumerate());
    const auto modules = bench.Modules();
    ASSERT_EQ(1u, modules.size());
    EXPECT_EQ(2u, modules[0].serialNumber);
    EXPECT_TRUE(log.contains("Failed to read the product number from the module EEPROM at I2C address 0x64"))
        << log.text();
}

TEST(ModuleEnumerationAgain, AnUnpluggedModuleDisappears)
{
    CEnumeratorBench bench;
    auto first = bench.AddModuleBoard(ProvisionedDs28cn01(bench.Product(1)));
    bench.AddModuleBoard(ProvisionedDs28cn01(bench.Product(2)));
    AddModule(bench, EBridge::Ftdi, {BlankDs28cn01()});
    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    ASSERT_EQ(2u, bench.enumerator->GetModuleCount());
    ASSERT_EQ(1u, bench.enumerator->GetUnprogrammedModuleCount());

    // The two checks after this show that the lists are built anew on each pass. If entries were
    // carried over, the unplugged module would remain and the blank one would be counted twice.
    bench.bench.bench().removeDevice(first.ft2232h);
    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    const auto modules = bench.Modules();
    ASSERT_EQ(1u, modules.size());
    EXPECT_EQ(2u, modules[0].serialNumber);
    EXPECT_EQ(1u, bench.enumerator->GetUnprogrammedModuleCount());
}

// A secure EEPROM that can hold up the identification that reaches it until the test lets it go, so that a
// test chooses which identification finishes last.
class CHeldChip : public Simulator::II2cDevice
{
public:
    // Wraps a real simulated chip and passes every bus call on to it, so the identification sees
    // the chip's normal behaviour apart from the delay in start.
    explicit CHeldChip(std::shared_ptr<Simulator::II2cDevice> chip) : m_chip(std::move(chip)) {}

    void Hold()
    {
        // Has to be called before the enumeration begins; a transfer that has already passed start
        // is not stopped.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_released.notify_all();
    }

    std::uint8_t address() const override { return m_chip->address(); }
    // The place where an identification is held up: the first transfer addressed to the chip
    // blocks its thread here. A test that calls Hold must also call Release, or the enumeration
    // never returns.
    bool start(bool read) override
    {
        {
            // The inner scope gives up the mutex before the chip is called, so Hold and Release
            // never wait for a transfer. The condition is checked again on every wake-up, so a
            // spurious one does not let the transfer through, and a Release that came earlier is
            // not missed.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [this] { return !m_held; });
        }
        return m_chip->start(read);
    }
    bool writeByte(std::uint8_t value) override { return m_chip->writeByte(value); }
    std::uint8_t readByte() override { return m_chip->readByte(); }
    void readAcknowledged(bool acknowledged) override { m_chip->readAcknowledged(acknowledged); }
    void stop() override { m_chip->stop(); }
    // Has to be passed on as well: an ATSHA204A wakes when SDA has been low for long enough, and
    // the wrapped chip learns of that only through this call.
    void sdaReleased(std::chrono::nanoseconds lowFor) override { m_chip->sdaReleased(lowFor); }

private:
    std::shared_ptr<Simulator::II2cDevice> m_chip;
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Read and written only under m_mutex.
    bool m_held = false;
};

// An identification has ended once it has closed its board's port again.
bool IdentificationEnded(const Simulator::CModuleBaseBoard& board)
{
    // The trace must have been cleared before the pass, since a "close B" left from an earlier one
    // would count as the end of this identification.
    const auto trace = board.describedTrace();
    return std::find(trace.begin(), trace.end(), "close B") != trace.end();
}

// Identifications append in the order they finish; the lists come out in the order of the bridges (FTDI in
// the driver's listing order, then FX3) whichever finished first.
TEST(ModuleEnumerationOrder, ListsFollowTheBridgesWhicheverIdentificationEndsLast)
{
    CEnumeratorBench bench;
    // Keeps the wrapper next to its board: the test holds and releases the chip but watches the
    // board's trace to see when the identification has ended.
    struct Board_t
    {
        std::shared_ptr<CHeldChip> chip;
        TestSupport::ModuleBoard_t module;
    };
    auto addBoard = [&](std::shared_ptr<Simulator::II2cDevice> chip) {
        auto held = std::make_shared<CHeldChip>(std::move(chip));
        return Board_t{held, bench.AddModuleBoard(held)};
    };
    // The elements of a braced list are evaluated from left to right, so serial number 1 is on the
    // board added first. The FX3 module is added before the blank boards but belongs after all
    // FTDI modules in the list.
    const Board_t programmed[] = {addBoard(ProvisionedDs28cn01(bench.Product(1))),
                                  addBoard(ProvisionedAtsha204a(bench.Product(2)))};
    AddModule(bench, EBridge::Fx3, {ProvisionedDs28cn01(bench.Product(3))});
    // The higher address comes first on purpose: a list sorted by I2C address would give 0x50,
    // 0x5C and fail the check below.
    const Board_t blank[] = {addBoard(BlankDs28cn01(0x5C)), addBoard(BlankDs28cn01(0x50))};

    // Runs both finishing orders on the same bench. With true, the first board of each pair is
    // held and ends last; with false, it is the second board.
    for (const bool firstEndsLast : {true, false})
    {
        for (const Board_t* pair : {programmed, blank})
        {
            pair[0].module.board->clearTrace();
            pair[1].module.board->clearTrace();
            // Both pairs are held before the thread starts, so no identification can slip past its
            // hold.
            pair[firstEndsLast ? 0 : 1].chip->Hold();
        }
        KIVLIB_RESULT result = KIVLIB_SUCCESS;
        // Enumerate cannot return while chips are held, so it runs on its own thread and this one
        // does the releasing. The result is read only after the join, which makes the write in the
        // other thread visible here.
        std::thread enumeration([&] { result = bench.Enumerate(); });
        for (const Board_t* pair : {programmed, blank})
        {
            // Waits until the free board of the pair is done and only then releases the held one,
            // which fixes the finishing order without any sleeping. This relies on the boards
            // being identified at the same time: if they were handled one after another, the loop
            // would never end when the first board is held.
            while (!IdentificationEnded(*pair[firstEndsLast ? 1 : 0].module.board))
                std::this_thread::yield();
            pair[firstEndsLast ? 0 : 1].chip->Release();
        }
        // No assertion that returns early may stand between the start of the thread and this join,
        // because destroying a thread that is still joinable ends the whole test program.
        enumeration.join();
        ASSERT_EQ(KIVLIB_SUCCESS, result);

        std::vector<std::uint32_t> serials;
        for (const ModuleInfo_t& info : bench.Modules())
            serials.push_back(info.serialNumber);
        EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), serials)
            << "first board ends last: " << firstEndsLast;
        std::vector<unsigned> addresses;
        for (const UnprogrammedModuleInfo_t& info : bench.UnprogrammedModules())
            addresses.push_back(info.i2cAddress);
        EXPECT_EQ((std::vector<unsigned>{0x5C, 0x50}), addresses)
            << "first board ends last: " << firstEndsLast;
    }
}

TEST(ModuleChannelCreation, FtdiChannelDrivesItsOwnBoardsJtagPort)
{
    CEnumeratorBench bench;
    // Another FT2232H first, so that device 0 is not this module's port A.
    auto other = bench.AddModuleBoard(nullptr);
    auto module = bench.AddModuleBoard(ProvisionedDs28cn01(bench.Product()));
    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    ASSERT_EQ(1u, bench.enumerator->GetModuleCount());

    std::unique_ptr<KivLib::CModuleChannel> channel;
    ASSERT_EQ(KIVLIB_SUCCESS, bench.enumerator->CreateModuleChannelByIndex(0, channel));
    auto* ftdi = dynamic_cast<KivLib::CFtdiModuleChannel*>(channel.get());
    ASSERT_NE(nullptr, ftdi);
    ASSERT_TRUE(ftdi->Channels().jtag);
    // The enumeration has opened ports on both boards. Clearing both traces leaves only the JTAG
    // access, so "open A" on this board and an empty trace on the other prove that the right
    // device was chosen.
    other.board->clearTrace();
    module.board->clearTrace();
    ASSERT_EQ(KIVLIB_SUCCESS, ftdi->OpenJtagAccess(1000000));
    EXPECT_EQ(KIVLIB_SUCCESS, ftdi->CloseJtagAccess());
    const auto trace = module.board->describedTrace();
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(), "open A"));
    EXPECT_TRUE(other.board->describedTrace().empty());

    // Filled with a pattern first, so that a read that reports success without storing anything
    // does not pass for the flash contents.
    KivLib::ByteBuffer bytes(16, 0xA5);
    EXPECT_EQ(KIVLIB_SUCCESS, channel->ReadSpiFlash(0, 16, bytes.data()));
    EXPECT_EQ(module.board->flash()->contents(0, 16), bytes);
}

TEST(ModuleChannelCreation, Fx3ChannelReadsTheModuleFlash)
{
    CEnumeratorBench bench;
    AddModule(bench, EBridge::Fx3, {ProvisionedAtsha204a(bench.Product())});
    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());

    std::unique_ptr<KivLib::CModuleChannel> channel;
    // 4711 is the serial number that Product() gives when it is called without an argument.
    ASSERT_EQ(KIVLIB_SUCCESS, bench.enumerator->CreateModuleChannelBySerialNumber(4711, channel));
    ASSERT_NE(nullptr, dynamic_cast<KivLib::CCypressFx3ModuleChannel*>(channel.get()));
    EXPECT_EQ(ModuleInterfaceCypressFx3, channel->GetInterfaceType());
    EXPECT_EQ(0x64, channel->Descriptor().eepromI2cAddress);
    KivLib::ByteBuffer bytes(16);
    EXPECT_EQ(KIVLIB_SUCCESS, channel->ReadSpiFlash(0, 16, bytes.data()));
}

TEST(ModuleChannelCreation, RefusalsWriteNoChannel)
{
    CEnumeratorBench bench;
    AddModule(bench, EBridge::Ftdi, {ProvisionedDs28cn01(bench.Product(5))});
    AddModule(bench, EBridge::Ftdi, {ProvisionedDs28cn01(bench.Product(5))});
    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    ASSERT_EQ(2u, bench.enumerator->GetModuleCount());

    std::unique_ptr<KivLib::CModuleChannel> channel;
    // With two modules the valid indexes are 0 and 1, so 2 is the first one out of range. No
    // module has serial number 6, and after both refusals the channel pointer must still be empty.
    EXPECT_EQ(KIVLIB_ERROR_INVALID_MODULE_INDEX, bench.enumerator->CreateModuleChannelByIndex(2, channel));
    EXPECT_EQ(KIVLIB_ERROR_INVALID_SERIAL_NUMBER,
              bench.enumerator->CreateModuleChannelBySerialNumber(6, channel));
    EXPECT_FALSE(channel);
    std::unique_ptr<KivLib::CUnprogrammedModuleChannel> unprogrammed;
    // Both modules are programmed, so the unprogrammed list is empty and even index 0 is refused.
    // The two lists are numbered separately.
    EXPECT_EQ(KIVLIB_ERROR_INVALID_MODULE_INDEX,
              bench.enumerator->CreateUnprogrammedModuleChannel(0, unprogrammed));
    EXPECT_FALSE(unprogrammed);
    ModuleInfo_t info{};
    EXPECT_EQ(KIVLIB_ERROR_INVALID_MODULE_INDEX, bench.enumerator->GetModuleInfo(2, info));

    // Two modules with one serial number: the lower index wins.
    ASSERT_EQ(KIVLIB_SUCCESS, bench.enumerator->CreateModuleChannelBySerialNumber(5, channel));
    // Made by index 0 for comparison. The serial number is the same on both modules, so only the
    // device index can tell which of them the lookup chose.
    std::unique_ptr<KivLib::CModuleChannel> first;
    ASSERT_EQ(KIVLIB_SUCCESS, bench.enumerator->CreateModuleChannelByIndex(0, first));
    EXPECT_EQ(first->Descriptor().deviceIndex, channel->Descriptor().deviceIndex);
}

// A configuration is looked up within its family: one of another family is refused with the same
// error as an unknown family, and the output stays empty. Asking an unknown family for its start
// address gives a different error, KIVLIB_ERROR_INVALID_FAMILY_NAME.
TEST(EepromImage, StandardConfigurationBytesOverTheFamilysArea)
{
    CEnumeratorBench bench;
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION,
              bench.enumerator->BuildEepromImage("Tolva GX7", "VL5-A2-C8", bytes));
    EXPECT_EQ(KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION,
              bench.enumerator->BuildEepromImage("No Such Family", "GX7-A35-1C", bytes));
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(KIVLIB_SUCCESS, bench.enumerator->BuildEepromImage("Tolva GX7", "GX7-A35-1C", bytes));
    EXPECT_EQ(4u, bytes.size()); // addresses 0x08 to 0x0B
    std::uint8_t start = 0;
    ASSERT_EQ(KIVLIB_SUCCESS, bench.enumerator->GetConfigurationStartAddress("Tolva GX7", start));
    EXPECT_EQ(kConfigurationByte, start);
    EXPECT_EQ(KIVLIB_ERROR_INVALID_FAMILY_NAME,
              bench.enumerator->GetConfigurationStartAddress("No Such Family", start));
}

// Every shipped family and each standard configuration's first one, on each chip behind each bridge: a blank
// module provisioned through its unprogrammed channel is found again programmed, as what it was given.
struct RoundTripCase_t
{
    const char* family;
    const char* configuration;
    EBridge bridge;
    // True puts a blank ATSHA204A on the module, false a blank DS28CN01 at 0x50.
    bool atsha204a;
};

class ProvisioningRoundTrip : public ::testing::TestWithParam<RoundTripCase_t>
{
};

TEST_P(ProvisioningRoundTrip, ProvisionedModuleIsFoundAsProgrammed)
{
    const RoundTripCase_t& given = GetParam();
    TestSupport::CLogCapture log;
    CEnumeratorBench bench;
    if (given.atsha204a)
        AddModule(bench, given.bridge, {BlankAtsha204a()});
    else
        AddModule(bench, given.bridge, {BlankDs28cn01(0x50)});
    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    ASSERT_EQ(1u, bench.enumerator->GetUnprogrammedModuleCount());

    std::unique_ptr<KivLib::CUnprogrammedModuleChannel> channel;
    ASSERT_EQ(KIVLIB_SUCCESS, bench.enumerator->CreateUnprogrammedModuleChannel(0, channel));
    const CXmlConfigurationData& data = bench.enumerator->ConfigurationData();
    // The family code goes into the upper 16 bits and revision 7 into the lower ones: a family
    // code of 0x0017 gives 0x00170007. The second enumeration has to take the number apart again
    // into family name and revision.
    const std::uint32_t productNumber =
        static_cast<std::uint32_t>(data.GetProductFamilyCode(given.family)) << 16 | 7;
    std::uint8_t start = 0;
    ASSERT_EQ(KIVLIB_SUCCESS, bench.enumerator->GetConfigurationStartAddress(given.family, start));
    // The C interface writes the image from address 8; the shipped families all begin there.
    ASSERT_EQ(8, start);
    ASSERT_EQ(KIVLIB_SUCCESS,
              channel->ProgramEeprom(productNumber, 90210, start,
                                     bench.Image(given.family, given.configuration), 0x0050C2000102));
    // Destroys the channel before the bridge is opened again, so that the second pass depends only
    // on what was stored in the EEPROM.
    channel.reset();

    ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
    EXPECT_EQ(0u, bench.enumerator->GetUnprogrammedModuleCount());
    const auto modules = bench.Modules();
    ASSERT_EQ(1u, modules.size());
    EXPECT_STREQ(given.family, modules[0].productFamilyName);
    EXPECT_STREQ(given.configuration, modules[0].configurationName);
    EXPECT_EQ(90210u, modules[0].serialNumber);
    EXPECT_EQ(7, modules[0].revision);
    EXPECT_EQ(0x0050C2000102u, modules[0].macAddress);
}

// A provisioning that stopped between the ATSHA204A's two locks (a key file of other slot values, a pulled
// cable) leaves a module that is offered as blank again, and the next attempt provisions it.
TEST(ProvisioningAgain, AnAtsha204aLeftBetweenItsTwoLocksIsOfferedAgainAndProvisioned)
{
    for (EBridge bridge : {EBridge::Ftdi, EBridge::Fx3})
    {
        SCOPED_TRACE(bridge == EBridge::Ftdi ? "FT2232H" : "FX3");
        CEnumeratorBench bench;
        // The test keeps its own pointer to the chip, so it can look at the lock state directly
        // between the two attempts.
        auto chip = BlankAtsha204a();
        AddModule(bench, bridge, {chip});
        const ProductData_t product = bench.Product();
        // One complete attempt: enumerate, take the first unprogrammed module and program it. It
        // uses EXPECT instead of ASSERT because a failing ASSERT returns without a value, which a
        // lambda with a result cannot do. The channel is local, so it is gone before the next
        // attempt enumerates.
        const auto program = [&] {
            EXPECT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
            EXPECT_EQ(0u, bench.enumerator->GetModuleCount());
            std::unique_ptr<KivLib::CUnprogrammedModuleChannel> channel;
            const KIVLIB_RESULT created = bench.enumerator->CreateUnprogrammedModuleChannel(0, channel);
            if (created != KIVLIB_SUCCESS)
                return created;
            return channel->ProgramEeprom(
                static_cast<std::uint32_t>(product.familyCode) << 16 | product.revision, product.serialNumber,
                kConfigurationByte, product.configuration, product.macAddress);
        };
        {
            // One flipped bit in the first slot byte makes the key file disagree with the chip's
            // expected slot values. The environment variable is changed only inside this block, so
            // the second attempt runs with the usual keys again.
            std::vector<std::uint8_t> otherSlots = Atsha204aSlotValues();
            otherSlots[0] ^= 0x80;
            TestSupport::CScopedEnvironment wrongKeys(
                "KIV_EEPROM_KEYS", bench.scratch.write("other-keys.json", KeyFileText(otherSlots)));
            ASSERT_EQ(KIVLIB_ERROR_ATSHA204A_EXECUTION, program());
        }
        // Proves that the first attempt got past the configuration lock before it failed. Had it
        // stopped earlier, the second attempt would only repeat the ordinary blank case.
        ASSERT_TRUE(chip->configLocked());
        ASSERT_EQ(KIVLIB_SUCCESS, program());

        ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
        EXPECT_EQ(0u, bench.enumerator->GetUnprogrammedModuleCount());
        const auto modules = bench.Modules();
        ASSERT_EQ(1u, modules.size());
        EXPECT_STREQ("Tolva GX7", modules[0].productFamilyName);
        EXPECT_STREQ("GX7-A100-2C", modules[0].configurationName);
        EXPECT_EQ(product.serialNumber, modules[0].serialNumber);
        EXPECT_EQ(product.revision, modules[0].revision);
        EXPECT_EQ(product.macAddress, modules[0].macAddress);
    }
}

// Four families on two bridges with two chips each give sixteen cases.
std::vector<RoundTripCase_t> RoundTripCases()
{
    const std::pair<const char*, const char*> families[] = {{"Tolva GX7", "GX7-A200-2I"},
                                                            {"Brenna VL5", "VL5-A9-I7"},
                                                            {"Brenna RD8", "RD8-Z030-2E"},
                                                            {"Brenna+ SX4", "SX4-A6-I7"}};
    std::vector<RoundTripCase_t> cases;
    for (const auto& family : families)
        for (EBridge bridge : {EBridge::Ftdi, EBridge::Fx3})
            for (bool atsha204a : {true, false})
                cases.push_back({family.first, family.second, bridge, atsha204a});
    return cases;
}

std::string RoundTripName(const ::testing::TestParamInfo<RoundTripCase_t>& info)
{
    std::string name;
    // Drops the dashes, which a GoogleTest name may not contain: GX7-A200-2I on FTDI with an
    // ATSHA204A becomes GX7A2002IOnFtdiAtsha204a. The cast is needed because isalnum is undefined
    // for negative char values.
    for (const char* c = info.param.configuration; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    name += info.param.bridge == EBridge::Ftdi ? "OnFtdi" : "OnFx3";
    return name + (info.param.atsha204a ? "Atsha204a" : "Ds28cn01");
}

INSTANTIATE_TEST_SUITE_P(ShippedFamilies, ProvisioningRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         RoundTripName);
} // namespace
namespace
{
// An awake ATSHA204A answers a wake with its last output instead of the wake answer; the driver's accesses
// and the reads of the system controller (whose zero bits hold SDA low long enough) leave it awake, so the
// module would vanish from an enumeration made right after unless the probe puts it to sleep first.
TEST(ModuleEnumerationAgain, AnAtsha204aModuleIsFoundOnEveryEnumeration)
{
    CEnumeratorBench bench;
    auto onFtdi = ProvisionedAtsha204a(bench.Product(1));
    auto onFx3 = ProvisionedAtsha204a(bench.Product(2));
    AddModule(bench, EBridge::Ftdi, {onFtdi});
    AddModule(bench, EBridge::Fx3, {onFx3});
    // The second pass is the one that matters: it meets the same chips in the state the first one
    // left them in. New chips or a new bench for each pass would hide a chip that was left awake.
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
        EXPECT_EQ(2u, bench.enumerator->GetModuleCount()) << "enumeration " << pass + 1;
    }
}
} // namespace
