// The secure-EEPROM drivers: their packets and MACs against fixed vectors and the simulated chips' own
// computations, then both drivers through both transports (Pellix on a simulated FT2232H, Zandrel on a
// simulated FX3) against the simulated chips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "KivLib/Eeprom/AtmelAtsha204aTransports.h"
#include "KivLib/Eeprom/MaximDs28cn01Transports.h"
#include "Os/Os.h"
#include "Simulator/I2c/Atsha204a.h"
#include "Simulator/I2c/Ds28cn01.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

namespace
{
using Common::ByteVector;
using namespace std::chrono_literals;

// Throw-away keys of this test, distinctive enough to be found in a log.
const ByteVector kSecret{0xC3, 0x5E, 0xA7, 0x19, 0xD2, 0x4B, 0x86, 0xF1};
// The same eight bytes as kSecret in text form, for the key file and for the log search in
// TearDown(). The two must be changed together.
const char* const kSecretHex = "C37098B0F0ADFD36";

// Sixteen slots of 32 bytes in one run, as hexText(slots, 32 * slot, 32) cuts them up. The first
// bytes are 9B BE D1 F4, which TearDown() looks for in the logs. The pattern repeats after 256
// bytes, so slots 8 to 15 equal slots 0 to 7.
ByteVector slotValues()
{
    ByteVector bytes(512);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(0x9B ^ (i * 37));
    return bytes;
}

// Two upper-case digits for each byte, high half first and without separators. The range is not
// checked, so from + count must not pass the end of the bytes.
std::string hexText(const ByteVector& bytes, std::size_t from, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = from; i < from + count; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The layout both drivers are given: serial number at 0, product number at 4, MAC address in bytes
// 24 to 29, checksum at 32. The configuration address 8 is the first byte after the product
// number.
StandardAddressRecord addresses()
{
    StandardAddressRecord record;
    record.serialNumber = 0;
    record.productNumber = 4;
    record.ethernetMac0 = 24;
    record.checksum = 32;
    return record;
}

constexpr std::uint8_t kConfigurationAddress = 8;
const ByteVector kConfigurationBytes{0x5A, 0x00, 0x07};
// This is the form handed to Program(). Reading gives the parts in other places, which is why
// ExpectProgrammedData() compares family and revision separately.
constexpr std::uint32_t kProduct = 0x12340002; // family 0x1234, revision 2
constexpr std::uint32_t kSerial = 0x00C0FFEE;
constexpr std::uint64_t kMac = 0x0050C2ABCDEF;

// Splits the three configuration bytes into properties: 0x5A at address 8 gives Low = 10 and High
// = 5, and 0x07 at address 10 gives Speed = 7. No record covers the byte at address 9.
std::vector<ConfigurationPropertyRecord> records()
{
    // Both bit positions are inclusive, hence the + 1: bits 4 to 7 make a length of 4.
    auto layout = [](std::uint32_t address, std::uint32_t start, std::uint32_t end) {
        ConfigurationPropertyRecord::Layout_t l;
        l.address = address;
        l.startBit = start;
        l.endBit = end;
        l.lengthBits = end - start + 1;
        l.maximum = 255;
        return l;
    };
    return {ConfigurationPropertyRecord("Low", layout(8, 0, 3), {}),
            ConfigurationPropertyRecord("High", layout(8, 4, 7), {}),
            ConfigurationPropertyRecord("Speed", layout(10, 0, 7), {})};
}

// ---- Fixed vectors ----------------------------------------------------------------------------------------

TEST(Atsha204aPackets, CrcAndPacketsMatchTheFixedVectors)
{
    // The first byte of a packet counts the whole packet, so a status answer of one byte carries
    // 0x04: the count, the status and two CRC bytes.
    EXPECT_EQ(0x4333, CAtmelAtsha204a::GetCrc16({0x04, 0x11}, 2));
    EXPECT_EQ(0, CAtmelAtsha204a::GetCrc16({0x04}, 2)) << "a count past the bytes yields 0";

    // Seven bytes in all: count, opcode, first parameter, two bytes of second parameter and two of
    // CRC. The second parameter travels low byte first, so 1 becomes 01 00.
    const ByteVector read = CAtmelAtsha204a::BuildCommandPacket(0x02, 0x01, 1);
    ASSERT_EQ(7u, read.size());
    EXPECT_EQ((ByteVector{0x07, 0x02, 0x01, 0x01, 0x00}), ByteVector(read.begin(), read.begin() + 5));
    // The CRC covers everything before itself, five bytes here, and is appended low byte first. It
    // is computed by the simulated chip's function, so a mistake in the driver's own CRC cannot
    // hide.
    const auto readCrc = Simulator::CAtsha204a::crc16(read.data(), 5);
    EXPECT_EQ(readCrc & 0xFF, read[5]);
    EXPECT_EQ(readCrc >> 8, read[6]);

    // The OTP-mode write: configuration word 4 with address byte, CheckMacConfig, read-only mode, selector.
    const ByteVector otpMode = CAtmelAtsha204a::BuildCommandPacket(0x12, 0x00, 4, {0xC8, 0x00, 0xAA, 0x00});
    // Four data bytes lengthen the packet from 7 to 11, and the count byte follows with 0x0B.
    ASSERT_EQ(11u, otpMode.size());
    EXPECT_EQ((ByteVector{0x0B, 0x12, 0x00, 0x04, 0x00, 0xC8, 0x00, 0xAA, 0x00}),
              ByteVector(otpMode.begin(), otpMode.begin() + 9));
    const auto otpCrc = Simulator::CAtsha204a::crc16(otpMode.data(), 9);
    EXPECT_EQ(otpCrc & 0xFF, otpMode[9]);
    EXPECT_EQ(otpCrc >> 8, otpMode[10]);

    // Status packets as the chip builds them carry CRCs the driver's function agrees with.
    for (std::uint8_t status : {0x00, 0x0F, 0x11})
    {
        // Only the first two bytes are built, since the CRC that would follow is what the two
        // functions are compared on.
        const ByteVector packet{0x04, status};
        EXPECT_EQ(Simulator::CAtsha204a::crc16(packet.data(), 2), CAtmelAtsha204a::GetCrc16(packet, 2));
    }
}

// The SlotConfig words this system gives slots 0 to 15.
constexpr std::uint16_t kSlotConfigWords[16] = {0x8081, 0x3091, 0xB091, 0x2081, 0x3081, 0xA081, 0xB081, 0,
                                                0,      0,      0,      0,      0,      0,      0,      0};

TEST(Atsha204aPackets, SlotConfigurationWordsAreThoseOfTheTable)
{
    const auto& table = CAtmelAtsha204a::SlotConfigurationTable();
    for (std::size_t slot = 0; slot < 16; ++slot)
    {
        // Encoding is held against fixed words and decoding against the table. A mistake made the
        // same way in both directions would survive a plain round trip, but not this comparison.
        EXPECT_EQ(kSlotConfigWords[slot], CAtmelAtsha204a::EncodeSlotConfig(table[slot])) << "slot " << slot;
        const auto decoded = CAtmelAtsha204a::DecodeSlotConfig(kSlotConfigWords[slot]);
        EXPECT_EQ(table[slot].readKey, decoded.readKey);
        EXPECT_EQ(table[slot].isSecret, decoded.isSecret);
        EXPECT_EQ(table[slot].checkOnly, decoded.checkOnly);
    }
}

TEST(Atsha204aPackets, OtpBlockPutsTheMacAtItsAddress)
{
    // The arguments start with the product number, but the block starts with the serial number.
    // Both are stored high byte first, and the configuration bytes follow them directly.
    const ByteVector block =
        CAtmelAtsha204a::BuildOtpBlock(0x01020304, 0x0A0B0C0D, {0x11, 0x22, 0x33}, kMac, 16);
    ByteVector expected{0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33,
                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x50, 0xC2, 0xAB, 0xCD, 0xEF};
    // Fills up to the 32 bytes of the block with 0xFF, the same value that fills the gap between
    // the configuration and the MAC address at 16.
    expected.resize(32, 0xFF);
    EXPECT_EQ(expected, block);
}

TEST(Ds28cn01Mac, BlockFunctionAgreesWithTheChipsShaOne)
{
    const ByteVector identifier{0x70, 0x5D, 0x2C, 0x4B, 0x19, 0x00, 0x00, 0xA6};
    ByteVector page(32);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 5 + 1);
    const std::array<std::uint8_t, 8> block{1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44};
    // The two addresses differ in one bit, and address >> 5 turns them into 0 and 2. Both values
    // must reach the input and the chip's computation alike.
    for (std::uint8_t address : {0x04, 0x44})
    {
        const auto input = CMaximDs28cn01::BuildMacInput(kSecret, page, block, address, identifier);
        EXPECT_EQ(address >> 5, input[40]);
        // The message is 55 bytes long, so the SHA-1 padding marker 0x80 comes at index 55.
        EXPECT_EQ(0x80, input[55]);
        // The padding ends with the length in bits: 55 * 8 = 440 = 0x1B8, whose low byte is the
        // last of the 64.
        EXPECT_EQ(0xB8, input[63]);
        // The simulated chip takes secret and identifier as its own fixed-size types, so the bytes
        // are copied over; both sides then compute from the same values.
        Simulator::CDs28cn01::Secret secret{};
        std::copy(kSecret.begin(), kSecret.end(), secret.begin());
        Simulator::CDs28cn01::Identifier id{};
        std::copy(identifier.begin(), identifier.end(), id.begin());
        EXPECT_EQ(Simulator::CDs28cn01::computeMac(secret, page, block,
                                                   static_cast<std::uint8_t>(address >> 5), id),
                  CMaximDs28cn01::ComputeMac(input));
    }
}

// ---- On the bench -----------------------------------------------------------------------------------------

enum class ETransport
{
    Ftdi,
    Fx3
};

// Runs each test once for each transport. The driver factories and SetUp() hide the choice, so a
// test body asks for the parameter only where the two transports really differ, as in chip
// attachment and error codes.
class SecureEepromOnBench : public ::testing::TestWithParam<ETransport>
{
protected:
    void SetUp() override
    {
        keyFile = scratch.file("eeprom-keys.json");
        WriteKeyFile(true);
        // The keys are found through this environment variable, so it must point to the scratch
        // file before a driver programs anything.
        setenv("KIV_EEPROM_KEYS", keyFile.c_str(), 1);
        pellixLog = scratch.file("pellix.log");
        zandrelLog = scratch.file("zandrel.log");
        Pellix_EnableDiagnosticLoggingCustomFilePath(7, pellixLog.c_str());
        Zandrel_EnableDiagnosticLoggingCustomFilePath(7, zandrelLog.c_str());

        // This chip is not marked as provisioned: its configuration zone stays unlocked until a
        // test programs it.
        TestSupport::Atsha204aOptions_t fresh;
        fresh.slotValues = slotValues();
        if (GetParam() == ETransport::Ftdi)
        {
            auto board = bench.addFt2232h();
            bus = TestSupport::attachI2cBus(board->portA());
            atsha = TestSupport::attachAtsha204a(*bus, fresh);
            ds28 = TestSupport::attachDs28cn01(*bus);
            enumerator = Pellix::CreateFtdiEnumeratorApi();
            ASSERT_TRUE(enumerator);
            ftdi = Pellix::CreateFtdiI2cChannelApi();
            ASSERT_EQ(PELLIX_SUCCESS,
                      enumerator->CreateChannel(ftdi.get(), portAIndex(), FtdiChannelTypeI2c));
            // The wake transfer to address 0x00 holds SDA low long enough only at the standard rate.
            ASSERT_EQ(PELLIX_SUCCESS, ftdi->I2c_SetClockRate(100000));
            // Opened only after the clock rate is set, so the first wake already runs at that
            // rate.
            ASSERT_EQ(PELLIX_SUCCESS, ftdi->OpenChannel());
        }
        else
        {
            TestSupport::Fx3Options_t options;
            // The device starts with its firmware already running, so it can be enumerated by the
            // application GUID without a download step.
            options.start = TestSupport::EFx3Start::Firmware;
            fx3Device = bench.addFx3(options).fx3;
            atsha = TestSupport::attachAtsha204a(*fx3Device, fresh);
            ds28 = TestSupport::attachDs28cn01(*fx3Device);
            // Lets the bench settle after the device and its chips are attached; the enumeration
            // below expects to find the device.
            bench.settle();
            fx3Enumerator = Zandrel::CreateCypressFx3EnumeratorApi();
            ASSERT_TRUE(fx3Enumerator);
            ASSERT_EQ(ZANDREL_SUCCESS, fx3Enumerator->EnumerateDevices(ZANDREL_APPLICATION_GUID));
            fx3 = Zandrel::CreateCypressFx3ChannelApi();
            // Index 0 refers to the list made by the enumeration just before, and the bench holds
            // one FX3.
            ASSERT_EQ(ZANDREL_SUCCESS, fx3Enumerator->CreateChannel(0, *fx3));
            ASSERT_EQ(ZANDREL_SUCCESS, fx3->OpenChannel());
        }
    }

    void TearDown() override
    {
        // The channels go before their enumerators, and all of them before the logs are read, so
        // messages written while closing are searched too. The pointers of the transport not in
        // use are empty, and resetting them does nothing.
        ftdi.reset();
        fx3.reset();
        enumerator.reset();
        fx3Enumerator.reset();
        // The environment belongs to the process, so the variable would otherwise lead later tests
        // to a file in a deleted folder.
        unsetenv("KIV_EEPROM_KEYS");
        Pellix_SetDiagnosticsLoggingSeverityThreshold(-1);
        Zandrel_SetDiagnosticsLoggingSeverityThreshold(-1);
        // No key byte in any log written during the test, in either case or as the secret's first half.
        const ByteVector slots = slotValues();
        // Three logs are searched: the messages captured from the core library and the files of
        // both access libraries, whichever transport the test used.
        for (const std::string& text :
             {log.text(), TestSupport::ReadFile(pellixLog), TestSupport::ReadFile(zandrelLog)})
        {
            // Raised to upper case, because the search texts are upper case; a key written in
            // lower-case digits is then found as well.
            std::string upper(text);
            for (auto& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The first eight digits stand for four bytes, so a log that shows only a part of the
            // secret is caught too.
            EXPECT_EQ(std::string::npos, upper.find(std::string(kSecretHex).substr(0, 8)));
            EXPECT_EQ(std::string::npos, upper.find("C3 5E A7 19"));
            // For the slot values the first four bytes of slot 0 are searched, as unbroken digits
            // only.
            EXPECT_EQ(std::string::npos, upper.find(hexText(slots, 0, 4)));
        }
    }

    // Finds port A by its location. An entry whose details cannot be read is passed over, and the
    // failure is recorded only if no entry matches.
    std::uint8_t portAIndex()
    {
        std::uint8_t count = 0;
        EXPECT_EQ(PELLIX_SUCCESS, enumerator->GetConnectedDeviceCount(&count));
        for (std::uint8_t i = 0; i < count; ++i)
        {
            FtdiDeviceInfo_t info{};
            if (enumerator->GetDeviceInfo(i, &info) == PELLIX_SUCCESS && info.LocId == 0x1011)
                return i;
        }
        ADD_FAILURE() << "port A is not listed";
        return 0;
    }

    // Truncates the file, so a test can call it again to replace what SetUp() wrote. Without
    // entries it writes an empty JSON object: the file exists and parses, but holds no key.
    void WriteKeyFile(bool withEntries)
    {
        std::ofstream file(keyFile, std::ios::trunc);
        if (!withEntries)
        {
            file << "{}";
            return;
        }
        const ByteVector slots = slotValues();
        file << "{\"ds28cn01Secret\": \"" << kSecretHex << "\", \"atsha204aSlots\": [";
        // Each of the sixteen slots becomes a quoted string of 64 digits, with a comma before all
        // but the first.
        for (int slot = 0; slot < 16; ++slot)
            file << (slot ? ", " : "") << '"' << hexText(slots, 32 * slot, 32) << '"';
        file << "]}";
    }

    // Without arguments it gives a driver for the fresh chip at 0x64. The caller still has to call
    // Initialise(), which several tests leave out on purpose.
    std::unique_ptr<CAtmelAtsha204a> atshaDriver(StandardAddressRecord map = addresses(),
                                                 std::uint8_t address = 0x64)
    {
        if (GetParam() == ETransport::Ftdi)
            return std::make_unique<CAtmelAtsha204a_Ftdi>(address, map, ftdi);
        return std::make_unique<CAtmelAtsha204a_CypressFx3>(address, map, fx3);
    }

    // A chip provisioned earlier, at 0x66 beside the fresh one.
    std::shared_ptr<Simulator::CAtsha204a> attachProvisionedAtsha()
    {
        // The OTP contents are built by the driver's own function with the MAC address at 24,
        // matching addresses(). ExpectProgrammedData() can therefore check this chip like one
        // programmed during the test.
        TestSupport::Atsha204aOptions_t options;
        options.address = kProvisionedAtshaAddress;
        options.slotValues = slotValues();
        options.provisioned = true;
        options.otpZone = CAtmelAtsha204a::BuildOtpBlock(kProduct, kSerial, kConfigurationBytes, kMac, 24);
        return GetParam() == ETransport::Ftdi ? TestSupport::attachAtsha204a(*bus, options)
                                              : TestSupport::attachAtsha204a(*fx3Device, options);
    }

    std::unique_ptr<CMaximDs28cn01> ds28Driver()
    {
        if (GetParam() == ETransport::Ftdi)
            return std::make_unique<CMaximDs28cn01_Ftdi>(0x5C, addresses(), ftdi);
        return std::make_unique<CMaximDs28cn01_CypressFx3>(0x5C, addresses(), fx3);
    }

    // Takes the common interface, so it serves both chips. A failed ASSERT leaves only this
    // function and not the calling test.
    static void ExpectProgrammedData(II2cEepromDevice& driver)
    {
        std::uint32_t product = 0;
        ASSERT_EQ(KIVLIB_SUCCESS, driver.ReadProductNumber(product));
        // The value read back has the family in its low 16 bits and the revision in its top byte,
        // unlike kProduct. Bits 16 to 23 are not checked.
        EXPECT_EQ(0x1234u, product & 0xFFFF);
        EXPECT_EQ(0x02u, product >> 24);
        std::uint32_t serial = 0;
        ASSERT_EQ(KIVLIB_SUCCESS, driver.ReadSerialNumber(serial));
        EXPECT_EQ(kSerial, serial);
        std::uint64_t mac = 0;
        ASSERT_EQ(KIVLIB_SUCCESS, driver.ReadMacAddress(mac));
        EXPECT_EQ(kMac, mac);
        auto properties = records();
        // Three bytes from address 8 just reach the Speed record at 10; a count of 2 is refused in
        // Ds28cn01FaultsEndInCodes.
        ASSERT_EQ(KIVLIB_SUCCESS, driver.ReadConfiguration(kConfigurationAddress, 3, properties));
        EXPECT_EQ(10, properties[0].GetValueAsStored());
        EXPECT_EQ(5, properties[1].GetValueAsStored());
        EXPECT_EQ(7, properties[2].GetValueAsStored());
    }

    static constexpr std::uint8_t kProvisionedAtshaAddress = 0x66;

    // Destruction runs from the bottom up: channels and enumerators go before the simulated chips
    // and the bench, and the scratch folder with the key file and logs goes last.
    TestSupport::CScratchFolder scratch;
    TestSupport::CLogCapture log;
    std::string keyFile;
    std::string pellixLog;
    std::string zandrelLog;
    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CI2cBus> bus;
    std::shared_ptr<Simulator::CFx3Device> fx3Device;
    std::shared_ptr<Simulator::CAtsha204a> atsha;
    std::shared_ptr<Simulator::CDs28cn01> ds28;
    std::shared_ptr<Pellix::CFtdiEnumeratorApi> enumerator;
    std::shared_ptr<Pellix::CFtdiI2cChannelApi> ftdi;
    std::shared_ptr<Zandrel::CCypressFx3EnumeratorApi> fx3Enumerator;
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> fx3;
};

TEST_P(SecureEepromOnBench, Atsha204aIsProgrammedOnceAndReadsBack)
{
    auto driver = atshaDriver();
    // Program() does not initialise the driver on its own; it refuses with a code of its own, and
    // the chip can still be programmed afterwards.
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_NOT_INITIALISED,
              driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));
    ASSERT_EQ(KIVLIB_SUCCESS, driver->Initialise());
    ASSERT_EQ(KIVLIB_SUCCESS,
              driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));
    EXPECT_TRUE(atsha->configLocked());
    EXPECT_TRUE(atsha->dataLocked());
    // Byte 18 of the configuration zone holds the OTP mode; 0xAA makes the zone read only.
    EXPECT_EQ(0xAA, atsha->configZone()[18]);
    ExpectProgrammedData(*driver);

    // A programmed chip is not programmed again.
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_EXECUTION,
              driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));

    // Clear() is refused without asking the chip: the command count stays as it was.
    const unsigned commands = atsha->commandsExecuted();
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_CLEAR_NOT_SUPPORTED, driver->Clear());
    EXPECT_EQ(commands, atsha->commandsExecuted());
}

TEST_P(SecureEepromOnBench, Atsha204aProvisionedEarlierReadsBackAndIsNotProgrammedAgain)
{
    auto chip = attachProvisionedAtsha();
    auto driver = atshaDriver(addresses(), kProvisionedAtshaAddress);
    ASSERT_EQ(KIVLIB_SUCCESS, driver->Initialise());
    ExpectProgrammedData(*driver);
    const auto otp = chip->otpZone();
    // Product and serial number are each one higher than those stored. Had the driver written
    // again with the same values, the comparison of the OTP zone could not have shown it.
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_EXECUTION,
              driver->Program(kProduct + 1, kSerial + 1, kConfigurationAddress, kConfigurationBytes, kMac));
    EXPECT_EQ(otp, chip->otpZone());
}

TEST_P(SecureEepromOnBench, Atsha204aRefusesALayoutItCannotReadBackBeforeWriting)
{
    StandardAddressRecord map = addresses();
    // Six bytes from 28 would end at 34, two past the 32-byte block.
    map.ethernetMac0 = 28; // the MAC would be clipped at byte 32
    auto driver = atshaDriver(map);
    ASSERT_EQ(KIVLIB_SUCCESS, driver->Initialise());
    // Taken after Initialise(), so the comparison covers only what Program() sends. The layout
    // must be rejected before the first command, because the locks cannot be undone.
    const unsigned commands = atsha->commandsExecuted();
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_ADDRESS,
              driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));
    EXPECT_EQ(commands, atsha->commandsExecuted());
    EXPECT_FALSE(atsha->configLocked());
}

TEST_P(SecureEepromOnBench, Atsha204aFaultsEndInCodes)
{
    auto chip = attachProvisionedAtsha();
    auto driver = atshaDriver(addresses(), kProvisionedAtshaAddress);
    ASSERT_EQ(KIVLIB_SUCCESS, driver->Initialise());

    // Polls that go unanswered for a while are waited out.
    // (An unanswered read through the FX3 takes its acknowledge time-out, far past the chip's longest
    // execution, so fewer of them fit the bound.)
    chip->refuseNextStarts(GetParam() == ETransport::Ftdi ? 20 : 2);
    // The refused starts set just above are fewer than the driver's polling bound, so the read
    // succeeds with the right value and no code reaches the caller.
    std::uint32_t serial = 0;
    EXPECT_EQ(KIVLIB_SUCCESS, driver->ReadSerialNumber(serial));
    EXPECT_EQ(kSerial, serial);

    // A failed read of a locked chip is a failure, never an empty module: a bad CRC in the answer, an
    // execution error.
    std::uint32_t product = 0xFFFFFFFF;
    // Each fault hits the next answer or read only, so the two failures follow one another without
    // a reset between them.
    chip->corruptNextAnswerCrc();
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_CRC, driver->ReadProductNumber(product));
    chip->refuseNextOtpRead();
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_EXECUTION, driver->ReadProductNumber(product));
    // Still the starting value: a failed read leaves the caller's variable alone, so it cannot be
    // mistaken for product number 0, which an empty chip gives.
    EXPECT_EQ(0xFFFFFFFFu, product);

    // A dead chip ends with the transport's code (of the command write that follows the failed wake) in
    // bounded virtual time.
    chip->setResponding(false);
    // Measured with the clock of Os, so the ten seconds limit the driver's retries and waits and
    // do not make the test itself slow.
    const auto started = Os::now();
    const KIVLIB_RESULT result = driver->ReadProductNumber(product);
    EXPECT_EQ(GetParam() == ETransport::Ftdi ? KIVLIB_ERROR_I2C_WRITE : KIVLIB_ERROR_ATSHA204A_I2C_TRANSFER,
              result);
    EXPECT_LT(Os::now() - started, 10s);
}

TEST_P(SecureEepromOnBench, Atsha204aFreshChipHoldsNoProductDataButItsBusFaultsStayFaults)
{
    // The chip refuses to show its OTP zone until the zone is locked; the driver reads its lock bytes from
    // the configuration zone first.
    std::uint32_t product = 0xFFFFFFFF;
    // This driver has not been initialised, and the read ends as an error. After Initialise() the
    // same chip gives success and product number 0, so callers must initialise before they judge a
    // chip to be empty.
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_EXECUTION, atshaDriver()->ReadProductNumber(product));
    EXPECT_EQ(0xFFFFFFFFu, product);

    auto driver = atshaDriver();
    ASSERT_EQ(KIVLIB_SUCCESS, driver->Initialise());
    EXPECT_EQ(KIVLIB_SUCCESS, driver->ReadProductNumber(product));
    EXPECT_EQ(0u, product);
    std::uint32_t serial = 0;
    // Only the product number has a value that means empty. A serial number of 0 would look like
    // data, so this read fails on the same chip.
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_EXECUTION, driver->ReadSerialNumber(serial));

    // Set again because the successful read above left 0; the last check needs a value that no
    // failed read has changed.
    product = 0xFFFFFFFF;
    atsha->corruptNextAnswerCrc();
    EXPECT_EQ(KIVLIB_ERROR_ATSHA204A_CRC, driver->ReadProductNumber(product));
    atsha->setResponding(false);
    EXPECT_EQ(GetParam() == ETransport::Ftdi ? KIVLIB_ERROR_I2C_WRITE : KIVLIB_ERROR_ATSHA204A_I2C_TRANSFER,
              driver->ReadProductNumber(product));
    EXPECT_EQ(0xFFFFFFFFu, product);
}

TEST_P(SecureEepromOnBench, Atsha204aWithALockedConfigurationZoneIsProgrammedOnlyWithThisSystemsSettings)
{
    // Configuration bytes 16-51 as this system leaves them: I2C address 0x64, CheckMacConfig and selector
    // mode as shipped, OTP mode read only, then the slot configurations.
    ByteVector settings{0xC8, 0x00, 0xAA, 0x00};
    // The words are stored low byte first, 0x8081 as 81 80. Four bytes and sixteen words of two
    // make the 36 bytes from 16 to 51.
    for (std::uint16_t word : kSlotConfigWords)
    {
        settings.push_back(static_cast<std::uint8_t>(word & 0xFF));
        settings.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    constexpr KIVLIB_RESULT kForeign = KIVLIB_ERROR_EEPROM_FOREIGN_CONFIGURATION;
    // Each row changes a few bytes of valid settings, and the log must name the difference. The
    // address byte holds the address shifted left by one, so 0xCA is 0x65. The slot words start at
    // 20, so offset 38 is slot (38 - 20) / 2 = 9, and 8F 80 reads as 0x808F.
    const struct
    {
        const char* name;
        std::size_t offset; // of the configuration bytes that differ from this system's
        ByteVector bytes;
        KIVLIB_RESULT expected;
        const char* logged;
    } cases[] = {
        // An earlier provisioning that stopped between the two locks.
        {"this system's settings", 16, {}, KIVLIB_SUCCESS, ""},
        {"another I2C address", 16, {0xCA}, kForeign, "I2C address = 0x65"},
        {"OTP mode consumption", 18, {0x55}, kForeign, "OTP mode = Consumption"},
        {"a slot configured otherwise", 38, {0x8F, 0x80}, kForeign, "slot 9 config = 0x808F"},
    };
    // Raised before use, so the rows get 0x69 to 0x6C. Each row attaches a new chip to the same
    // bus, and a shared address would let two chips answer at once.
    std::uint8_t address = 0x68;
    for (const auto& given : cases)
    {
        SCOPED_TRACE(given.name);
        TestSupport::Atsha204aOptions_t options;
        options.address = ++address;
        options.slotValues = slotValues();
        auto chip = GetParam() == ETransport::Ftdi ? TestSupport::attachAtsha204a(*bus, options)
                                                   : TestSupport::attachAtsha204a(*fx3Device, options);
        // The order matters: this system's settings go in first, then the row's bytes over them,
        // and byte 87 last to mark the configuration zone as locked. The first row has no bytes
        // and so keeps the settings unchanged.
        chip->loadConfigZone(16, settings);
        chip->loadConfigZone(given.offset, given.bytes);
        chip->loadConfigZone(87, {0x00});
        // Copied before the driver is used, so both outcomes can be compared with the state the
        // chip started from.
        const ByteVector config = chip->configZone();
        const ByteVector otp = chip->otpZone();

        auto driver = atshaDriver(addresses(), address);
        ASSERT_EQ(KIVLIB_SUCCESS, driver->Initialise());
        // Cleared in each row, so the refusal found below is the one for this chip and not an
        // earlier one.
        log.clear();
        ASSERT_EQ(given.expected,
                  driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));
        if (given.expected == KIVLIB_SUCCESS)
        {
            // Only the data zone's lock byte has changed in the configuration zone.
            ByteVector locked = config;
            // Byte 86 is the lock of the data zone. Comparing the whole zone also shows that the
            // settings already there were not written again.
            locked[86] = 0x00;
            EXPECT_EQ(locked, chip->configZone());
            ExpectProgrammedData(*driver);
            continue;
        }
        // Nothing is written to a chip that another system configured.
        EXPECT_EQ(config, chip->configZone());
        EXPECT_EQ(otp, chip->otpZone());
        EXPECT_TRUE(
            log.contains(std::string("Atmel ATSHA204A: Programming refused - the configuration zone is "
                                     "locked with settings other than this system's (") +
                         given.logged + ")"));
    }
}

TEST_P(SecureEepromOnBench, Atsha204aWithoutKeyFileIsNotTouched)
{
    unsetenv("KIV_EEPROM_KEYS");
    // The variable is set but leads to a file that does not exist, which is a different case from
    // a file without entries.
    setenv("KIV_EEPROM_KEYS", scratch.file("missing.json").c_str(), 1);
    auto driver = atshaDriver();
    // Initialising needs no keys, so the missing file is first noticed in Program().
    ASSERT_EQ(KIVLIB_SUCCESS, driver->Initialise());
    EXPECT_EQ(KIVLIB_ERROR_FILE_NOT_FOUND,
              driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));
    // The keys must be looked up before the configuration zone is locked: a chip locked without
    // them could not be returned to its fresh state.
    EXPECT_FALSE(atsha->configLocked());
    EXPECT_TRUE(log.contains("missing.json could not be found"));
}

TEST_P(SecureEepromOnBench, Ds28cn01IsProgrammedReadsBackAndClears)
{
    auto driver = ds28Driver();
    const auto started = Os::now();
    ASSERT_EQ(KIVLIB_SUCCESS,
              driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));
    // A lower limit on the Os clock: programming includes waits that must not be skipped, even
    // though every transfer succeeds.
    EXPECT_GE(Os::now() - started, 3s);
    ExpectProgrammedData(*driver);

    // The checksum: the first four bytes of SHA-1 over serial, product, configuration and MAC.
    const auto memory = ds28->memory();
    // Shows only that a checksum was written over the 0xFF bytes; its value is not compared.
    EXPECT_NE((ByteVector{0xFF, 0xFF, 0xFF, 0xFF}), ByteVector(memory.begin() + 32, memory.begin() + 36));

    ASSERT_EQ(KIVLIB_SUCCESS, driver->Clear());
    // Starts at 1, so the 0 expected below must come from the read.
    std::uint32_t product = 1;
    ASSERT_EQ(KIVLIB_SUCCESS, driver->ReadProductNumber(product));
    EXPECT_EQ(0u, product);
}

TEST_P(SecureEepromOnBench, Ds28cn01FaultsEndInCodes)
{
    auto driver = ds28Driver();
    // A protected secret cannot be replaced. The driver has to notice this from the status of that
    // write and stop, since data writes signed with a secret the chip does not hold would be
    // rejected; the count of secured writes stays at 0.
    ds28->protectSecret(true);
    EXPECT_EQ(KIVLIB_ERROR_DS28CN01_OPERATION,
              driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));
    EXPECT_EQ(0u, ds28->securedWrites());
    EXPECT_TRUE(log.contains("Last write operation did not complete successfully"));

    ds28->protectSecret(false);
    // The MAC's last byte: its block is rebuilt from the data, so only the read-back sees it.
    ds28->corruptReadsAt(29);
    EXPECT_EQ(KIVLIB_ERROR_DS28CN01_WRITE_VERIFY,
              driver->Program(kProduct, kSerial, kConfigurationAddress, kConfigurationBytes, kMac));

    // The read fault is removed first, so the failure of Clear() can come only from the stuck
    // status.
    ds28->corruptReadsAt(std::nullopt);
    ds28->setStatusStuckClear(true);
    EXPECT_EQ(KIVLIB_ERROR_DS28CN01_OPERATION, driver->Clear());

    // Configuration bytes the records cannot take are an error, not a decoded module.
    auto properties = records();
    // Two bytes cover addresses 8 and 9, while the Speed record lies at 10.
    EXPECT_EQ(KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION,
              driver->ReadConfiguration(kConfigurationAddress, 2, properties));

    // Unlike the ATSHA204A, this driver reports a silent chip with the same code on both
    // transports: its read starts with no wake and ends in the read error.
    ds28->setResponding(false);
    std::uint32_t serial = 0;
    EXPECT_EQ(KIVLIB_ERROR_I2C_READ, driver->ReadSerialNumber(serial));
}

TEST_P(SecureEepromOnBench, Ds28cn01SplitsAWriteAcrossBlocks)
{
    // Configuration bytes from 12 to 16 cross the block boundary at 16.
    auto driver = ds28Driver();
    // Five bytes from 12 fill the last four places of the block at 8 and the first of the block at
    // 16. Each part needs a write of its own, and the bytes around it in the block have to be
    // kept.
    const ByteVector bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    ASSERT_EQ(KIVLIB_SUCCESS, driver->Program(kProduct, kSerial, 12, bytes, kMac));
    const auto memory = ds28->memory();
    EXPECT_EQ(bytes, ByteVector(memory.begin() + 12, memory.begin() + 17));
}

TEST_P(SecureEepromOnBench, Ds28cn01WithoutKeysSendsNothing)
{
    // Replaces the complete file from SetUp() before the driver is made, so it makes no difference
    // whether keys are read at construction or at first use.
    WriteKeyFile(false);
    auto driver = ds28Driver();
    EXPECT_EQ(KIVLIB_ERROR_INVALID_ARGUMENT, driver->Clear());
    EXPECT_TRUE(log.contains("has no valid \"ds28cn01Secret\""));
    // A missing secret is found before any transfer that needs it, so the chip is left as it was.
    EXPECT_EQ(0u, ds28->securedWrites());
    EXPECT_EQ((Simulator::CDs28cn01::Secret{}), ds28->secret());
}

INSTANTIATE_TEST_SUITE_P(Transports, SecureEepromOnBench,
                         ::testing::Values(ETransport::Ftdi, ETransport::Fx3),
                         [](const ::testing::TestParamInfo<ETransport>& info) {
                             // The names become part of the test names, so a failure shows which
                             // transport it came from.
                             return info.param == ETransport::Ftdi ? "Ftdi" : "Fx3";
                         });
} // namespace
