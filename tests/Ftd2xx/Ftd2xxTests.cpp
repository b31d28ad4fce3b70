// The D2XX calls against a bench of simulated FT2232H chips.
#include "Ftd2xx/Ftd2xx.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Simulator.h"

#include "Os/Os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Simulator::EFtdiCall;

// Makes a fault for one kind of call. The fields not set here keep their defaults, and tests that
// need a late answer, a delay or repetition change them afterwards. Without a short count, no byte
// limit is set.
Simulator::FtdiFault_t fault(EFtdiCall call, FT_STATUS status,
                             std::optional<uint32_t> shortCount = std::nullopt)
{
    Simulator::FtdiFault_t made;
    made.call = call;
    made.status = status;
    made.shortCount = shortCount;
    return made;
}

class Ftd2xxTest : public ::testing::Test
{
protected:
    // Time is virtual because the tests wait out time-outs and sleep for seconds. The first chip
    // keeps the default settings and the second changes them, so indexes 0 and 1 are ports A and B
    // of chips[0], and 2 and 3 those of chips[1].
    void SetUp() override
    {
        Os::setVirtualTime(true);
        Simulator::Ft2232hSettings_t second;
        second.serialNumber = "BOARD2";
        second.description = "Velmorant Kiv";
        second.locationId = 0x2021;
        second.highSpeed = false;
        second.comPortB = 7;
        chips = {std::make_shared<Simulator::CFt2232h>(), std::make_shared<Simulator::CFt2232h>(second)};
        bench = std::make_shared<Simulator::CBench>();
        for (const auto& chip : chips)
            bench->addDevice(chip);
        Simulator::installBench(bench);
    }
    void TearDown() override { Simulator::installBench(nullptr); }

    // Reads one entry of the list that the last count() built, so count() has to come first. A
    // failed call is recorded as a test failure and gives a zeroed node.
    FT_DEVICE_LIST_INFO_NODE detail(uint32_t index)
    {
        FT_DEVICE_LIST_INFO_NODE node{};
        EXPECT_EQ(FT_OK, FT_GetDeviceInfoDetail(index, &node.Flags, &node.Type, &node.ID, &node.LocId,
                                                node.SerialNumber, node.Description, &node.ftHandle));
        return node;
    }
    // Rebuilds the driver's device list as well as returning its size. The tests call it for that
    // effect even where they ignore the number.
    uint32_t count()
    {
        uint32_t devices = 0;
        EXPECT_EQ(FT_OK, FT_CreateDeviceInfoList(&devices));
        return devices;
    }

    std::shared_ptr<Simulator::CBench> bench;
    // Shared with the bench, so a test can inject faults or read settings on the same chips that
    // the D2XX calls reach.
    std::vector<std::shared_ptr<Simulator::CFt2232h>> chips;
};

TEST_F(Ftd2xxTest, ListsBothPortsOfEachChip)
{
    // Four 32-bit fields, 16 bytes of serial number and 64 of description make 96, which leaves
    // four bytes for the handle.
    static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 100, "the listing record keeps its layout");
    ASSERT_EQ(4u, count());
    auto a = detail(0);
    auto b = detail(1);
    EXPECT_EQ(uint32_t(FT_DEVICE_2232H), a.Type);
    // The vendor number 0x0403 fills the upper half and the product number 0x6010 the lower.
    EXPECT_EQ(0x04036010u, a.ID);
    EXPECT_EQ(uint32_t(FT_FLAGS_HISPEED), a.Flags);
    // The two ports of a chip have neighbouring locations: the second chip's 0x2021 belongs to
    // port A and 0x2022 to port B.
    EXPECT_EQ(a.LocId, b.LocId - 1);
    EXPECT_EQ(std::string("Simulated FT2232H A"), a.Description);
    EXPECT_EQ(std::string("Simulated FT2232H B"), b.Description);
    EXPECT_EQ(std::string("SIM00001A"), a.SerialNumber);
    EXPECT_EQ(0u, a.ftHandle);

    auto d = detail(3);
    EXPECT_EQ(std::string("Velmorant Kiv (simulated) B"), d.Description) << "a bench always says so";
    // The listed serial number is SIM, then the configured BOARD2, then the port letter.
    EXPECT_EQ(std::string("SIMBOARD2B"), d.SerialNumber);
    EXPECT_EQ(0x2022u, d.LocId);
    EXPECT_EQ(0u, d.Flags) << "full speed";

    uint32_t flags = 0;
    EXPECT_EQ(FT_DEVICE_NOT_FOUND,
              FT_GetDeviceInfoDetail(4, &flags, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(Ftd2xxTest, OpenPortIsFlaggedAndCannotBeOpenedTwice)
{
    count();
    FT_HANDLE handle = 0;
    ASSERT_EQ(FT_OK, FT_Open(1, &handle));
    // The list is not rebuilt after the open, so the flag and the handle in this entry follow the
    // port's present state.
    auto node = detail(1);
    EXPECT_EQ(uint32_t(FT_FLAGS_OPENED | FT_FLAGS_HISPEED), node.Flags);
    EXPECT_EQ(handle, node.ftHandle);

    FT_HANDLE again = 0;
    EXPECT_EQ(FT_DEVICE_NOT_OPENED, FT_Open(1, &again));
    EXPECT_EQ(FT_OK, FT_Open(0, &again)) << "the other port is a device of its own";
    EXPECT_EQ(FT_OK, FT_Close(again));
    EXPECT_EQ(FT_OK, FT_Close(handle));
    // A handle is spent once it is closed, but the port is free again and the next open succeeds.
    EXPECT_EQ(FT_INVALID_HANDLE, FT_Close(handle));
    EXPECT_EQ(FT_OK, FT_Open(1, &handle));
    EXPECT_EQ(FT_OK, FT_Close(handle));
    EXPECT_EQ(FT_DEVICE_NOT_FOUND, FT_Open(9, &handle));
}

TEST_F(Ftd2xxTest, EepromAndUserAreaRoundTrip)
{
    count();
    FT_HANDLE handle = 0;
    ASSERT_EQ(FT_OK, FT_Open(2, &handle));

    char manufacturer[] = "Velmorant";
    char manufacturerId[] = "VM";
    char description[] = "Digilent Kiv JTAG";
    char serial[] = "210249A";
    FT_PROGRAM_DATA written{};
    // Programming needs this value in Signature2; a record with zero there is refused, as the next
    // test checks.
    written.Signature2 = 0xFFFFFFFF;
    written.Version = 5;
    written.VendorId = 0x0403;
    written.ProductId = 0x6010;
    written.Manufacturer = manufacturer;
    written.ManufacturerId = manufacturerId;
    written.Description = description;
    written.SerialNumber = serial;
    written.MaxPower = 90;
    written.BIsVCP7 = 1;
    written.ALDriveCurrent = 16;
    ASSERT_EQ(FT_OK, FT_EE_Program(handle, &written));

    char texts[4][64] = {};
    FT_PROGRAM_DATA read{};
    // The caller supplies the memory for the four texts, and the read copies into it rather than
    // handing out pointers of its own.
    read.Manufacturer = texts[0];
    read.ManufacturerId = texts[1];
    read.Description = texts[2];
    read.SerialNumber = texts[3];
    ASSERT_EQ(FT_OK, FT_EE_Read(handle, &read));
    EXPECT_EQ(std::string(description), texts[2]);
    EXPECT_EQ(std::string(serial), texts[3]);
    EXPECT_EQ(std::string(manufacturer), texts[0]);
    EXPECT_EQ(90, read.MaxPower);
    EXPECT_EQ(1, read.BIsVCP7);
    EXPECT_EQ(16, read.ALDriveCurrent);
    EXPECT_EQ(texts[2], read.Description) << "the caller's buffers stay in the record";

    uint32_t size = 0;
    ASSERT_EQ(FT_OK, FT_EE_UASize(handle, &size));
    ASSERT_EQ(256u, size);
    std::vector<uint8_t> area(size);
    // Exclusive-or with a constant gives each of the 256 byte values once: index 0 holds 0x5A and
    // index 0x5A holds 0.
    for (size_t i = 0; i < area.size(); ++i)
        area[i] = static_cast<uint8_t>(i ^ 0x5A);
    ASSERT_EQ(FT_OK, FT_EE_UAWrite(handle, area.data(), size));
    // One byte too many is refused as a whole. The comparison below also shows that the refused
    // write left the stored area as it was.
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_EE_UAWrite(handle, area.data(), size + 1)) << "larger than the area";
    std::vector<uint8_t> back(size);
    uint32_t got = 0;
    ASSERT_EQ(FT_OK, FT_EE_UARead(handle, back.data(), size, &got));
    EXPECT_EQ(size, got);
    EXPECT_EQ(area, back);

    // The listing keeps the old texts until the chip reloads them from its EEPROM.
    EXPECT_EQ(std::string("Velmorant Kiv (simulated) A"), detail(2).Description);
    ASSERT_EQ(FT_OK, FT_CyclePort(handle));
    EXPECT_EQ(FT_OK, FT_Close(handle));
    // Both ports leave together, although the cycle was asked for through port A only, so just the
    // first chip's two entries remain.
    EXPECT_EQ(2u, count()) << "the chip is away while it enumerates again";
    Os::sleepFor(std::chrono::seconds(5));
    ASSERT_EQ(4u, count());
    EXPECT_EQ(std::string("Digilent Kiv JTAG (simulated) A"), detail(2).Description);
    // The stored text is 210249A and the final B is the port letter. It was written through port A
    // and shows on port B because the chip has a single EEPROM.
    EXPECT_EQ(std::string("SIM210249AB"), detail(3).SerialNumber);
}

TEST_F(Ftd2xxTest, EepromProgrammingChecksTheRecordAndErasedEepromReadsAsUnprogrammed)
{
    count();
    FT_HANDLE handle = 0;
    ASSERT_EQ(FT_OK, FT_Open(0, &handle));
    char text[] = "x";
    // Seventeen characters, two more than the limit.
    char tooLong[] = "0123456789ABCDEFG";
    FT_PROGRAM_DATA record{};
    record.Signature2 = 0xFFFFFFFF;
    record.Version = 5;
    record.Manufacturer = record.ManufacturerId = record.Description = text;
    record.SerialNumber = tooLong;
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_EE_Program(handle, &record)) << "serial number beyond 15 characters";
    // The serial number is put right before the signature is spoiled, so each refusal has exactly
    // one cause.
    record.SerialNumber = text;
    record.Signature2 = 0;
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_EE_Program(handle, &record));

    ASSERT_EQ(FT_OK, FT_EraseEE(handle));
    // No text buffers are supplied here, since both reads below are expected to fail before there
    // is any text to return.
    FT_PROGRAM_DATA read{};
    EXPECT_EQ(FT_EEPROM_NOT_PROGRAMMED, FT_EE_Read(handle, &read));
    // The EEPROM is still erased at this point, so the changed status shows that a missing EEPROM
    // is reported ahead of an unprogrammed one.
    chips[0]->setEepromPresent(false);
    EXPECT_EQ(FT_EEPROM_NOT_PRESENT, FT_EE_Read(handle, &read));
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

TEST_F(Ftd2xxTest, DriverSettingsAndVersions)
{
    count();
    FT_HANDLE handle = 0;
    // Index 3 is port B of the second chip, which is why the settings are read back from
    // chips[1]->portB() below.
    ASSERT_EQ(FT_OK, FT_Open(3, &handle));
    EXPECT_EQ(FT_OK, FT_SetUSBParameters(handle, 64, 65536));
    // D2XX transfer sizes are multiples of 64 from 64 to 65536. The call above uses both ends of
    // that range, and 100 is not a multiple.
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_SetUSBParameters(handle, 100, 4096));
    EXPECT_EQ(FT_OK, FT_SetLatencyTimer(handle, 2));
    EXPECT_EQ(FT_OK, FT_SetTimeouts(handle, 1000, 1000));
    EXPECT_EQ(FT_OK, FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0, 0));
    // The purge mask has two bits, 1 for receive and 2 for transmit, so 4 selects neither.
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_Purge(handle, 4));
    EXPECT_EQ(FT_OK, FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX));
    EXPECT_EQ(FT_OK, FT_ResetDevice(handle));
    EXPECT_EQ(FT_OK, FT_SetBitMode(handle, 0x00, FT_BITMODE_MPSSE));
    // Two mode bits at once name no single mode. The MPSSE mode read back below shows that the
    // refused call changed nothing.
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_SetBitMode(handle, 0x00, 0x03));
    auto reached = chips[1]->portB().settings();
    // The latency was set before FT_ResetDevice and is still 2, so a reset does not bring back the
    // default.
    EXPECT_EQ(2, reached.latencyTimerMs);
    EXPECT_EQ(1000u, reached.readTimeoutMs);
    EXPECT_EQ(65536u, reached.outTransferSize);
    EXPECT_EQ(uint8_t(FT_BITMODE_MPSSE), reached.bitMode);
    EXPECT_EQ(uint16_t(FT_FLOW_RTS_CTS), reached.flowControl);
    int32_t comPort = 0;
    EXPECT_EQ(FT_OK, FT_GetComPortNumber(handle, &comPort));
    EXPECT_EQ(7, comPort);
    uint32_t version = 0;
    EXPECT_EQ(FT_OK, FT_GetDriverVersion(handle, &version));
    EXPECT_EQ(0x00010000u, version);
    EXPECT_EQ(FT_OK, FT_GetLibraryVersion(&version));
    EXPECT_EQ(FT_OK, FT_Close(handle));
    EXPECT_EQ(FT_INVALID_HANDLE, FT_SetLatencyTimer(handle, 2));

    ASSERT_EQ(FT_OK, FT_Open(0, &handle));
    EXPECT_EQ(FT_OK, FT_GetComPortNumber(handle, &comPort));
    EXPECT_EQ(-1, comPort) << "no virtual COM port";
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

TEST_F(Ftd2xxTest, InjectedFaultsComeBackFromEveryKindOfCall)
{
    count();
    FT_HANDLE handle = 0;
    ASSERT_EQ(FT_OK, FT_Open(0, &handle));
    auto& port = chips[0]->portA();
    struct Case
    {
        // The simulated call to fail, the status it should give, and the D2XX call expected to
        // return that status.
        EFtdiCall call;
        FT_STATUS status;
        std::function<FT_STATUS()> invoke;
    };
    uint32_t value = 0;
    FT_PROGRAM_DATA record{};
    uint8_t buffer[8] = {};
    // The order matters: the cases share one open handle, and Close comes last. Its injected
    // failure leaves the handle open, so the calls after the loop can still use it. ReadEeprom
    // appears twice to show that the status comes from the fault, not from the kind of call.
    const std::vector<Case> cases = {
        {EFtdiCall::ReadEeprom, FT_EEPROM_NOT_PROGRAMMED, [&] { return FT_EE_Read(handle, &record); }},
        {EFtdiCall::ReadEeprom, FT_IO_ERROR, [&] { return FT_EE_Read(handle, &record); }},
        {EFtdiCall::UserAreaSize, FT_EEPROM_READ_FAILED, [&] { return FT_EE_UASize(handle, &value); }},
        {EFtdiCall::SetLatencyTimer, FT_IO_ERROR, [&] { return FT_SetLatencyTimer(handle, 16); }},
        {EFtdiCall::CyclePort, FT_OTHER_ERROR, [&] { return FT_CyclePort(handle); }},
        {EFtdiCall::Write, FT_FAILED_TO_WRITE_DEVICE, [&] { return FT_Write(handle, buffer, 8, &value); }},
        {EFtdiCall::GetDeviceInfoDetail, FT_DEVICE_LIST_NOT_READY,
         [&] {
             return FT_GetDeviceInfoDetail(0, &value, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {EFtdiCall::Close, FT_IO_ERROR, [&] { return FT_Close(handle); }},
    };
    for (const auto& testCase : cases)
    {
        // Injected just before its own call, so that call uses the fault up and nothing is left
        // over for the next case.
        port.faults().inject(fault(testCase.call, testCase.status));
        EXPECT_EQ(testCase.status, testCase.invoke()) << int(testCase.call);
    }
    EXPECT_EQ(FT_OK, FT_SetLatencyTimer(handle, 16)) << "a fault fails once unless told otherwise";

    // A status of FT_OK with a short count makes the call succeed with less than was asked for,
    // here 5 bytes of 8.
    port.faults().inject(fault(EFtdiCall::ReadUserArea, FT_OK, 5));
    EXPECT_EQ(FT_OK, FT_EE_UARead(handle, buffer, 8, &value));
    EXPECT_EQ(5u, value);

    auto every = fault(EFtdiCall::Purge, FT_IO_ERROR);
    // One call passes before the fault starts, and zero times means no limit: the first purge
    // succeeds and the following ones fail until the faults are cleared.
    every.after = 1;
    every.times = 0;
    port.faults().inject(every);
    EXPECT_EQ(FT_OK, FT_Purge(handle, FT_PURGE_RX));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FT_IO_ERROR, FT_Purge(handle, FT_PURGE_RX));
    port.faults().clear();

    // These two calls name neither a handle nor an index, so their faults are set on a chip
    // instead of a port. A fault on either chip is enough to fail the call.
    chips[1]->listingFaults().inject(fault(EFtdiCall::CreateDeviceInfoList, FT_INSUFFICIENT_RESOURCES));
    EXPECT_EQ(FT_INSUFFICIENT_RESOURCES, FT_CreateDeviceInfoList(&value));
    chips[0]->listingFaults().inject(fault(EFtdiCall::GetLibraryVersion, FT_OTHER_ERROR));
    EXPECT_EQ(FT_OTHER_ERROR, FT_GetLibraryVersion(&value));
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

// A read that gives up before the chip's answer comes: the answer is still on its way, so a purge does not
// drop it, and it lands ahead of the answers to the next write.
TEST_F(Ftd2xxTest, AnAnswerThatArrivesLateLandsAheadOfTheNextWritesAnswers)
{
    count();
    FT_HANDLE handle = 0;
    ASSERT_EQ(FT_OK, FT_Open(0, &handle));
    ASSERT_EQ(FT_OK, FT_SetTimeouts(handle, 100, 100));
    ASSERT_EQ(FT_OK, FT_SetBitMode(handle, 0x00, FT_BITMODE_MPSSE));
    uint32_t transferred = 0;
    // Bad opcodes, each answered with 0xFA and itself; send-immediate (0x87) flushes the answer.
    const uint8_t first[] = {0xAB, 0x87}, second[] = {0xAA, 0x87};
    ASSERT_EQ(FT_OK, FT_Write(handle, first, 2, &transferred));

    // The status stays FT_OK, so the caller sees a successful read of zero bytes, and only the
    // count tells that the answer is missing.
    Simulator::FtdiFault_t late = fault(EFtdiCall::Read, FT_OK);
    late.lateAnswer = true;
    chips[0]->portA().faults().inject(late);
    uint8_t answer[4] = {};
    const Os::Duration start = Os::now();
    EXPECT_EQ(FT_OK, FT_Read(handle, answer, 2, &transferred));
    EXPECT_EQ(0u, transferred);
    EXPECT_GE(Os::now() - start, std::chrono::milliseconds(100)) << "the read waited its time-out";

    ASSERT_EQ(FT_OK, FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX));
    ASSERT_EQ(FT_OK, FT_Write(handle, second, 2, &transferred));
    // Four bytes are asked for although the second write earns only two: the late 0xFA 0xAB comes
    // first, then 0xFA 0xAA. A caller that read just two would take the old answer for the new
    // one.
    EXPECT_EQ(FT_OK, FT_Read(handle, answer, 4, &transferred));
    EXPECT_EQ(4u, transferred);
    EXPECT_EQ((std::vector<uint8_t>{0xFA, 0xAB, 0xFA, 0xAA}), std::vector<uint8_t>(answer, answer + 4));
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

TEST_F(Ftd2xxTest, PulledCableFailsTransfersAndDropsTheChipFromTheList)
{
    count();
    FT_HANDLE handle = 0;
    ASSERT_EQ(FT_OK, FT_Open(2, &handle));
    ASSERT_EQ(FT_OK, FT_SetBitMode(handle, 0, FT_BITMODE_MPSSE));
    // The write and the read below are the two transfers that still go through; the next write
    // finds the cable gone.
    chips[1]->pullCableAfter(2);
    // 0x81 asks the MPSSE for the levels of the low byte of pins, and 0x87 sends the answer at
    // once instead of waiting for the latency timer.
    const uint8_t readPins[] = {0x81, 0x87};
    // This local hides the fixture's count(), which is why the listing below is reached through
    // this->count().
    uint32_t count = 0;
    EXPECT_EQ(FT_OK, FT_Write(handle, readPins, 2, &count));
    uint8_t pins = 0;
    EXPECT_EQ(FT_OK, FT_Read(handle, &pins, 1, &count));
    EXPECT_EQ(FT_IO_ERROR, FT_Write(handle, readPins, 2, &count));
    EXPECT_EQ(FT_IO_ERROR, FT_SetLatencyTimer(handle, 2));
    EXPECT_EQ(2u, this->count());
    EXPECT_EQ(FT_OK, FT_Close(handle)) << "the handle of a gone device can still be closed";
}

TEST_F(Ftd2xxTest, ReadWithNothingQueuedGivesNoBytesAfterItsTimeOut)
{
    count();
    FT_HANDLE handle = 0;
    ASSERT_EQ(FT_OK, FT_Open(0, &handle));
    ASSERT_EQ(FT_OK, FT_SetTimeouts(handle, 50, 50));
    const Os::Duration start = Os::now();
    // The filled buffer and the count of 99 would show a read that left the count alone or wrote
    // bytes it never received.
    uint8_t answer[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    uint32_t received = 99;
    EXPECT_EQ(FT_OK, FT_Read(handle, answer, sizeof(answer), &received));
    EXPECT_EQ(0u, received);
    EXPECT_EQ(0xA5, answer[0]) << "nothing is written into the buffer";
    EXPECT_GE(Os::now() - start, Os::Duration(std::chrono::milliseconds(50)));

    // Switching to MPSSE queues no bytes of its own, so the second read comes back just as empty.
    ASSERT_EQ(FT_OK, FT_SetBitMode(handle, 0, FT_BITMODE_MPSSE));
    EXPECT_EQ(FT_OK, FT_Read(handle, answer, sizeof(answer), &received));
    EXPECT_EQ(0u, received);
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

TEST_F(Ftd2xxTest, ConcurrentListingAndClosingOfDifferentPorts)
{
    ASSERT_EQ(4u, count());
    std::vector<FT_HANDLE> handles(4);
    for (uint32_t index = 0; index < 4; ++index)
        ASSERT_EQ(FT_OK, FT_Open(static_cast<int>(index), &handles[index]));
    std::vector<std::thread> threads;
    std::vector<FT_STATUS> closed(4, FT_OTHER_ERROR);
    // The start values count as failures: 0xFF contains the opened flag and closed starts as an
    // error, so a thread that did nothing could not pass the checks.
    std::vector<uint32_t> flags(4, 0xFF);
    // One thread works on each port, and it writes only its own element of the two vectors, so
    // they need no lock. The index is captured by value because the loop variable moves on while
    // the threads run.
    for (uint32_t index = 0; index < 4; ++index)
        threads.emplace_back([&, index] {
            for (int round = 0; round < 50; ++round)
            {
                uint32_t flag = 0;
                FT_HANDLE listed = 0;
                FT_GetDeviceInfoDetail(index, &flag, nullptr, nullptr, nullptr, nullptr, nullptr, &listed);
                // The handle comes from the listing and is closed in the first round. The other 49
                // rounds list the port while other threads may still be closing theirs, and the
                // last round leaves the flags that are checked.
                if (round == 0)
                    closed[index] = FT_Close(listed);
                flags[index] = flag;
            }
        });
    // The results may be read only after the joins, when no thread can still write to them.
    for (auto& thread : threads)
        thread.join();
    for (uint32_t index = 0; index < 4; ++index)
    {
        EXPECT_EQ(FT_OK, closed[index]);
        EXPECT_EQ(0u, flags[index] & FT_FLAGS_OPENED);
    }
}

// Uses no fixture, so it removes the bench itself. Having no bench is not an error for the
// listing, which succeeds with zero devices; only opening one fails.
TEST(Ftd2xxWithoutBench, ListsNoDevices)
{
    Simulator::installBench(nullptr);
    uint32_t devices = 99;
    EXPECT_EQ(FT_OK, FT_CreateDeviceInfoList(&devices));
    EXPECT_EQ(0u, devices);
    FT_HANDLE handle = 0;
    EXPECT_EQ(FT_DEVICE_NOT_FOUND, FT_Open(0, &handle));
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_CreateDeviceInfoList(nullptr));
}
} // namespace
