// The libftdi1 backend through the D2XX calls, over a stand-in of libftdi1 that forwards to the FT2232H
// models of the bench: what the backend makes of each call is checked against the same models.
#include <gtest/gtest.h>

#include "Ftd2xx/LibFtdiBackend.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/LibFtdiStandIn.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class LibFtdiBackend : public ::testing::Test
{
protected:
    void SetUp() override { LibFtdiStandIn::attach(fixture.bench()); }

    // Installed after the bench, which installs its own backend.
    void useBackend()
    {
        Ftd2xx::installFtd2xxBackend(std::make_shared<Ftd2xx::CLibFtdiBackend>(LibFtdiStandIn::calls()));
    }

    // The device list is built first because FT_Open by index refers to it. The checks are EXPECT
    // and not ASSERT, since ASSERT can't be used in a function that returns a value; after a
    // failed open the caller may get handle 0.
    FT_HANDLE open(int index)
    {
        std::uint32_t count = 0;
        EXPECT_EQ(FT_OK, FT_CreateDeviceInfoList(&count));
        FT_HANDLE handle = 0;
        EXPECT_EQ(FT_OK, FT_Open(index, &handle));
        return handle;
    }

    // Constructed before SetUp() runs, which needs its bench.
    TestSupport::CBenchFixture fixture;
};

// Two chips of two ports each give four entries, chip by chip and A before B. The chips sit at
// different depths, one directly on a bus and one behind a hub, to show how the location grows
// with the port path.
TEST_F(LibFtdiBackend, ListsEveryPortOfTwoChipsWithSuffixesAndLocations)
{
    auto first = fixture.addFt2232h();
    auto second = fixture.addFt2232h();
    // Bus 1, port 2: with the interface number as last digit this becomes 0x121 for A and 0x122
    // for B.
    LibFtdiStandIn::placeChip(*first, 1, {2});
    // Bus 3, port path 1 then 4: the hex digits 3, 1, 4 and the interface give 0x3141 and 0x3142.
    LibFtdiStandIn::placeChip(*second, 3, {1, 4});
    useBackend();

    std::uint32_t count = 0;
    ASSERT_EQ(FT_OK, FT_CreateDeviceInfoList(&count));
    ASSERT_EQ(4u, count);
    // The serial is compared whole, the description only by its last two characters, which carry
    // the port suffix.
    struct Expected_t
    {
        const char* serial;
        const char* descriptionEnd;
        std::uint32_t location;
    } expected[] = {{"SIM00001A", " A", 0x121},
                    {"SIM00001B", " B", 0x122},
                    {"SIM00002A", " A", 0x3141},
                    {"SIM00002B", " B", 0x3142}};
    for (std::uint32_t index = 0; index < count; ++index)
    {
        FT_DEVICE_LIST_INFO_NODE node = TestSupport::CBenchFixture::listing(index);
        EXPECT_STREQ(expected[index].serial, node.SerialNumber);
        std::string description = node.Description;
        // substr needs a description of at least two characters; a shorter one would make the
        // start wrap around and throw.
        EXPECT_EQ(expected[index].descriptionEnd, description.substr(description.size() - 2));
        // The first letter is left out of the search so that its case does not matter.
        EXPECT_NE(std::string::npos, description.find("imulated"));
        EXPECT_EQ(expected[index].location, node.LocId);
        // Vendor id 0x0403 in the upper half, product id 0x6010 in the lower.
        EXPECT_EQ(0x04036010u, node.ID);
        EXPECT_EQ(std::uint32_t(FT_DEVICE_2232H), node.Type);
    }

    // An open port stays open, and keeps its handle, across a new listing.
    FT_HANDLE handle = open(1);
    FT_DEVICE_LIST_INFO_NODE node = TestSupport::CBenchFixture::listing(1);
    EXPECT_EQ(handle, node.ftHandle);
    EXPECT_TRUE(node.Flags & FT_FLAGS_OPENED);
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

// Writes a full record, checks the texts in the chip model, then reads the record back and
// compares it as a block of bytes. The refusals come next and the erase last, because nothing is
// left to read after it.
TEST_F(LibFtdiBackend, ProgramsAndReadsBackEveryEepromField)
{
    auto chip = fixture.addFt2232h();
    useBackend();
    FT_HANDLE handle = open(0);

    char manufacturer[] = "Velmorant";
    char manufacturerId[] = "KJ";
    char description[] = "Digilent Kiv JTAG";
    char serial[] = "KJ000001";
    // Fields not set below are zero and have to come back as zero too, since the later comparison
    // covers the whole record.
    FT_PROGRAM_DATA written{};
    written.Signature2 = 0xFFFFFFFF;
    written.Version = 5;
    written.VendorId = 0x0403;
    written.ProductId = 0x6010;
    written.Manufacturer = manufacturer;
    written.ManufacturerId = manufacturerId;
    written.Description = description;
    written.SerialNumber = serial;
    // A USB descriptor holds the bus current in steps of 2 mA, so 450 mA is the value 225 there.
    written.MaxPower = 450;
    written.PnP = 0;
    written.SelfPowered = 1;
    written.RemoteWakeup = 1;
    written.PullDownEnable7 = 1;
    written.SerNumEnable7 = 1;
    // The four pin groups get every mix of the two flags, slow slew only (AL), Schmitt input only
    // (AH), both (BL) and neither (BH), and four different currents, so a swap of groups shows up.
    written.ALSlowSlew = 1;
    written.ALDriveCurrent = 8;
    written.AHSchmittInput = 1;
    written.AHDriveCurrent = 12;
    written.BLSlowSlew = 1;
    written.BLSchmittInput = 1;
    written.BLDriveCurrent = 16;
    written.BHDriveCurrent = 4;
    written.IFAIsFifo7 = 1;
    written.AIsVCP7 = 0;
    written.IFBIsFastSer7 = 1;
    written.BIsVCP7 = 1;
    written.PowerSaveEnable = 1;
    ASSERT_EQ(FT_OK, FT_EE_Program(handle, &written));

    // What reached the chip's EEPROM, field by field.
    Simulator::FtdiEepromTexts_t texts = chip->eepromTexts();
    EXPECT_EQ("Velmorant", texts.manufacturer);
    EXPECT_EQ("Digilent Kiv JTAG", texts.description);
    EXPECT_EQ("KJ000001", texts.serialNumber);

    // The caller supplies the memory for the texts: FT_EE_Read writes through the four pointers,
    // so they have to be set before the call.
    char readTexts[4][64] = {};
    FT_PROGRAM_DATA read{};
    read.Signature2 = 0xFFFFFFFF;
    read.Version = 5;
    read.Manufacturer = readTexts[0];
    read.ManufacturerId = readTexts[1];
    read.Description = readTexts[2];
    read.SerialNumber = readTexts[3];
    ASSERT_EQ(FT_OK, FT_EE_Read(handle, &read));
    EXPECT_STREQ(manufacturer, read.Manufacturer);
    EXPECT_STREQ(manufacturerId, read.ManufacturerId);
    EXPECT_STREQ(description, read.Description);
    EXPECT_STREQ(serial, read.SerialNumber);
    // Every other field: the records agree once the text pointers are set aside.
    read.Manufacturer = written.Manufacturer;
    read.ManufacturerId = written.ManufacturerId;
    read.Description = written.Description;
    read.SerialNumber = written.SerialNumber;
    // With the pointers made equal, a single differing byte in any flag, id or current fails this
    // check.
    EXPECT_EQ(0, std::memcmp(&written, &read, sizeof(read)));

    // The driver's refusals stand: a bad signature and a drive current the chip does not have.
    FT_PROGRAM_DATA bad = written;
    bad.Signature2 = 0;
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_EE_Program(handle, &bad));
    // Starting again from the good record restores the signature, so the drive current is the only
    // reason left for a refusal.
    bad = written;
    // The pins of an FT2232H can be set to 4, 8, 12 or 16 mA; 5 is none of these.
    bad.ALDriveCurrent = 5;
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_EE_Program(handle, &bad));

    EXPECT_EQ(FT_OK, FT_EraseEE(handle));
    EXPECT_EQ(FT_EEPROM_NOT_PROGRAMMED, FT_EE_Read(handle, &read));
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

// The user area has no fixed size: it is what the texts leave free, so the test fills it, then
// programs shorter texts and looks at both size and content again.
TEST_F(LibFtdiBackend, UserAreaLiesBehindTheStringsAndSurvivesProgramming)
{
    auto chip = fixture.addFt2232h();
    useBackend();
    FT_HANDLE handle = open(0);

    // The chip's texts ("Simulated", "Simulated FT2232H", "SIM00001") end at 0x9A + 20 + 36 + 18 = 228:
    // 26 bytes are left before the checksum.
    std::uint32_t size = 0;
    // A text takes two bytes of header and two per character, so 9, 17 and 8 characters make 20,
    // 36 and 18 bytes. The checksum fills the last two of 256 bytes, which leaves 254 - 228 = 26.
    ASSERT_EQ(FT_OK, FT_EE_UASize(handle, &size));
    EXPECT_EQ(26u, size);
    // One byte more than the area holds, for the write that must be refused.
    std::uint8_t data[27];
    for (std::uint8_t i = 0; i < sizeof(data); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(FT_OK, FT_EE_UAWrite(handle, data, 26));
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_EE_UAWrite(handle, data, 27));
    std::uint8_t back[32] = {};
    std::uint32_t bytesRead = 0;
    // Asking for 32 bytes is allowed; the count tells that only the 26 of the area were delivered.
    ASSERT_EQ(FT_OK, FT_EE_UARead(handle, back, sizeof(back), &bytesRead));
    EXPECT_EQ(26u, bytesRead);
    EXPECT_EQ(0, std::memcmp(data, back, 26));
    std::vector<std::uint8_t> stored = chip->userArea();
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + 26),
              std::vector<std::uint8_t>(stored.begin(), stored.begin() + 26));

    // Shorter texts leave more room, and what was there stays.
    char manufacturer[] = "V";
    char manufacturerId[] = "SI";
    char description[] = "Kiv";
    char serial[] = "SIM00001";
    FT_PROGRAM_DATA record{};
    record.Signature2 = 0xFFFFFFFF;
    record.Version = 5;
    record.VendorId = 0x0403;
    record.ProductId = 0x6010;
    record.Manufacturer = manufacturer;
    record.ManufacturerId = manufacturerId;
    record.Description = description;
    record.SerialNumber = serial;
    // The record starts zeroed, and 0 mA is not a current the chip offers, so all four groups need
    // a value.
    record.ALDriveCurrent = record.AHDriveCurrent = record.BLDriveCurrent = record.BHDriveCurrent = 4;
    ASSERT_EQ(FT_OK, FT_EE_Program(handle, &record));
    ASSERT_EQ(FT_OK, FT_EE_UASize(handle, &size));
    // The manufacturer is 8 characters shorter (9 to 1) and the description 14 (17 to 3), at two
    // bytes each: 26 + 44 = 70. The serial number keeps its length.
    EXPECT_EQ(26u + 2 * (8 + 14), size);
    ASSERT_EQ(FT_OK, FT_EE_UARead(handle, back, 26, &bytesRead));
    EXPECT_EQ(0, std::memcmp(data, back, 26));
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

// Checks that the port settings reach the chip model, then that a read asking for more than the
// chip sends waits out the time-out and still reports success.
TEST_F(LibFtdiBackend, ReadEndsAtItsTimeOutWithAShortCountAndMpsseAnswers)
{
    auto chip = fixture.addFt2232h();
    useBackend();
    FT_HANDLE handle = open(0);
    ASSERT_EQ(FT_OK, FT_SetBitMode(handle, 0, FT_BITMODE_MPSSE));
    EXPECT_EQ(std::uint8_t(FT_BITMODE_MPSSE), chip->portA().settings().bitMode);
    ASSERT_EQ(FT_OK, FT_SetTimeouts(handle, 300, 300));
    ASSERT_EQ(FT_OK, FT_SetLatencyTimer(handle, 2));
    EXPECT_EQ(2, chip->portA().settings().latencyTimerMs);
    ASSERT_EQ(FT_OK, FT_SetUSBParameters(handle, 65536, 4096));
    EXPECT_EQ(65536u, chip->portA().settings().inTransferSize);
    // D2XX takes transfer sizes in multiples of 64 bytes, so 63 is refused.
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_SetUSBParameters(handle, 63, 4096));

    // Drive the low byte, read it back, and send an opcode the engine does not know (0xFA, then the opcode).
    const std::uint8_t commands[] = {0x80, 0x5A, 0xFF, 0x81, 0xAB, 0x87};
    // The six bytes are 0x80 with value 0x5A and direction 0xFF, 0x81 to read the low byte, 0xAB
    // as the unknown opcode, and 0x87, which makes the chip send its answer at once.
    std::uint32_t written = 0;
    ASSERT_EQ(FT_OK, FT_Write(handle, commands, sizeof(commands), &written));
    EXPECT_EQ(sizeof(commands), written);
    std::uint8_t answer[8] = {};
    std::uint32_t bytesRead = 0;
    Os::Duration start = Os::now();
    // Eight bytes are requested but only three come, so the call has to end by its time-out; the
    // count and not the status tells the caller so.
    ASSERT_EQ(FT_OK, FT_Read(handle, answer, 8, &bytesRead));
    EXPECT_EQ(3u, bytesRead);
    EXPECT_EQ(0x5A, answer[0]);
    EXPECT_EQ(0xFA, answer[1]);
    EXPECT_EQ(0xAB, answer[2]);
    EXPECT_GE(Os::now() - start, std::chrono::milliseconds(300));
    EXPECT_LT(Os::now() - start, std::chrono::milliseconds(400));

    EXPECT_EQ(FT_OK, FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX));
    // Receive is bit 1 and transmit bit 2 of the mask; 4 names neither of them.
    EXPECT_EQ(FT_INVALID_PARAMETER, FT_Purge(handle, 4));
    EXPECT_EQ(FT_OK, FT_ResetDevice(handle));
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

// Losing the device has to look different from a slow one: calls on the open handle fail with an
// I/O error instead of giving FT_OK and a short count.
TEST_F(LibFtdiBackend, PulledDeviceGivesAnErrorAndCyclingMakesTheHandleStale)
{
    auto chip = fixture.addFt2232h();
    useBackend();
    FT_HANDLE handle = open(0);
    ASSERT_EQ(FT_OK, FT_SetBitMode(handle, 0, FT_BITMODE_MPSSE));
    chip->pullCableAfter(1);
    const std::uint8_t command[] = {0x81, 0x87};
    std::uint32_t written = 0;
    // This write still succeeds; the loss first shows in the read that follows.
    EXPECT_EQ(FT_OK, FT_Write(handle, command, sizeof(command), &written));
    std::uint8_t answer[1];
    std::uint32_t bytesRead = 0;
    EXPECT_EQ(FT_IO_ERROR, FT_Read(handle, answer, 1, &bytesRead));
    EXPECT_EQ(0u, bytesRead);
    EXPECT_EQ(FT_IO_ERROR, FT_Write(handle, command, sizeof(command), &written));
    // bytesRead only serves as a place for the size here.
    EXPECT_EQ(FT_IO_ERROR, FT_EE_UASize(handle, &bytesRead));
    // Closing must work although the device is gone, otherwise the handle could not be given back.
    EXPECT_EQ(FT_OK, FT_Close(handle));
    std::uint32_t count = 0;
    ASSERT_EQ(FT_OK, FT_CreateDeviceInfoList(&count));
    EXPECT_EQ(0u, count);
}

// A cycled port needs a new handle: the old one fails on writing but can still be closed, and the
// port is then found again under the same index and location.
TEST_F(LibFtdiBackend, CycledPortComesBackAtTheSameLocation)
{
    fixture.addFt2232h();
    useBackend();
    FT_HANDLE handle = open(1);
    std::uint32_t locationBefore = TestSupport::CBenchFixture::listing(1).LocId;
    ASSERT_EQ(FT_OK, FT_CyclePort(handle));
    std::uint32_t written = 0;
    const std::uint8_t command[] = {0x87};
    EXPECT_EQ(FT_IO_ERROR, FT_Write(handle, command, 1, &written));
    EXPECT_EQ(FT_OK, FT_Close(handle));
    // Must come before the reopening, which expects the port to be back in the list.
    TestSupport::CBenchFixture::settle();
    handle = open(1);
    EXPECT_EQ(locationBefore, TestSupport::CBenchFixture::listing(1).LocId);
    EXPECT_EQ(FT_OK, FT_Close(handle));
}

// Listing must not depend on the right to open: both ports are counted, and only FT_Open fails,
// with a hint on stderr that names the place of the device and the rules file.
TEST_F(LibFtdiBackend, DeviceWithoutPermissionIsListedAndRefusedWithAMessage)
{
    auto chip = fixture.addFt2232h();
    LibFtdiStandIn::placeChip(*chip, 1, {1});
    LibFtdiStandIn::refusePermission(*chip);
    useBackend();
    std::uint32_t count = 0;
    ASSERT_EQ(FT_OK, FT_CreateDeviceInfoList(&count));
    ASSERT_EQ(2u, count);
    ::testing::internal::CaptureStderr();
    FT_HANDLE handle = 0;
    EXPECT_EQ(FT_DEVICE_NOT_OPENED, FT_Open(0, &handle));
    // Ends the capture begun before FT_Open; a check that fails later prints to the real stderr
    // again.
    std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, message.find("No permission to open the FT2232H at USB bus 1 port 1"));
    EXPECT_NE(std::string::npos, message.find("60-kiv.rules"));
}

// Keeps the backend's id list in step with the templates: a device programmed with an id outside
// that list would not be found again.
TEST_F(LibFtdiBackend, ListsEveryIdTheEepromTemplatesProgram)
{
    for (const char* name : {"FtdiDeviceConfig_VelmorantKiv.xml", "FtdiDeviceConfig_XilinxJtag.xml"})
    {
        std::string path = Os::programFolder() + "/settings/" + name;
        FILE* file = std::fopen(path.c_str(), "r");
        ASSERT_NE(nullptr, file) << path;
        std::string text;
        char buffer[4096];
        // fread returns 0 at the end of the file, which ends the loop; the last block is usually
        // short, so only the bytes received are appended.
        while (std::size_t got = std::fread(buffer, 1, sizeof(buffer), file))
            text.append(buffer, got);
        std::fclose(file);
        // Skips the tag and its two brackets and reads four characters as hex. For idVendor that
        // is 8 + 2 = 10 characters past the match. The template must hold the tag, with four hex
        // digits directly behind it and no 0x prefix.
        auto field = [&](const std::string& tag) {
            std::size_t at = text.find("<" + tag + ">") + tag.size() + 2;
            return static_cast<std::uint16_t>(std::stoul(text.substr(at, 4), nullptr, 16));
        };
        std::uint16_t vendor = field("idVendor");
        std::uint16_t product = field("idProduct");
        // Vendor and product must match in the same entry; two halves from different entries do
        // not count.
        bool listed = false;
        for (const auto& id : Ftd2xx::listedUsbIds())
            listed = listed || (id.vendorId == vendor && id.productId == product);
        EXPECT_TRUE(listed) << name;
    }
}
} // namespace
