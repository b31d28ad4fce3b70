/*
 * Tests the base channel against a simulated FTDI board, from opening and closing through EEPROM
 * programming and device-mode switches to raw MPSSE traffic. A test builds a channel from the
 * board's current listing, calls it, and compares the returned code with what the simulator and
 * the captured log show. Progress callbacks append to a vector, so the exact order of reports can
 * be compared too. Slept time is summed in Os across calls, so a test that checks waiting resets
 * the sum first. Tests that need other board settings build their own board instead of taking the
 * fixture's.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

#include "Os/Os.h"
#include "Pellix/Channels/CFtdiBaseChannel.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"
#include "PellixTestSupport.h"

using namespace Pellix;
using PellixTest::CLogCapture;
using PellixTest::CScratchFolder;
using PellixTest::CSimulatedBoard;
using Simulator::EFtdiCall;

namespace
{
using ProgressReport = std::tuple<int, int, int>;

// The channel hands back the user pointer given at registration. It must point to a vector of
// ProgressReport, because the cast is unchecked; recordProgressOf passes &m_progress.
void recordProgress(int operation, int state, int value, void* user)
{
    static_cast<std::vector<ProgressReport>*>(user)->emplace_back(operation, state, value);
}

// Tests create channels as locals, so these are destroyed before the board, log and progress
// vector they work with.
class BaseChannel : public ::testing::Test
{
protected:
    // Takes a new listing on each call. A channel made after an EEPROM change therefore sees the
    // new description, while one made earlier keeps the listing it was given.
    std::unique_ptr<CFtdiBaseChannel> channelOn(char letter)
    {
        return std::make_unique<CFtdiBaseChannel>(CSimulatedBoard::deviceIndex(letter),
                                                  m_board.listing(letter));
    }

    // The operation numbers follow from the sequences expected below: 0 is the whole mode switch,
    // 2 programming the EEPROM, 3 reading it, 4 erasing it, 5 writing the user area and 6 reading
    // it. Operation 1 is not registered, so a report for it would not show up in m_progress.
    void recordProgressOf(CFtdiBaseChannel& channel)
    {
        for (int operation : {0, 2, 3, 4, 5, 6})
            channel.SetProgressCallback(operation, recordProgress, &m_progress);
    }

    CSimulatedBoard m_board;
    CLogCapture m_log;
    // Reports in order of arrival. A successful operation gives state 0 with value 0, state 1 with
    // -1 and state 2 with 100; it is not cleared between calls within a test.
    std::vector<ProgressReport> m_progress;
};

// A driver whose open succeeds without giving a handle: the bench cannot do that.
class CHandlelessDriver : public CFtdiFtd2xxInterface
{
public:
    PELLIX_RESULT Open(std::uint32_t, FT_HANDLE& handle) override
    {
        // Success together with a zero handle is the contradiction under test, since the channel
        // treats 0 as "no handle".
        handle = 0;
        return PELLIX_SUCCESS;
    }
};

// Passes a substitute driver to the base constructor, so a test decides what the driver answers.
// Ownership of the driver moves into the channel.
class CChannelWithDriver : public CFtdiBaseChannel
{
public:
    CChannelWithDriver(std::uint8_t index, const FT_DEVICE_LIST_INFO_NODE& listing,
                       std::unique_ptr<IFtdiFtd2xxInterface> driver)
        : CFtdiBaseChannel(index, listing, std::move(driver), nullptr)
    {
    }
};
} // namespace

TEST_F(BaseChannel, OpensAndClosesTheListedPort)
{
    auto channel = channelOn('B');
    EXPECT_EQ(FtdiChannelTypeBase, channel->GetChannelType());
    ASSERT_EQ(PELLIX_SUCCESS, channel->OpenChannel());
    EXPECT_TRUE(channel->IsOpen());
    EXPECT_NE(0u, channel->Handle());
    EXPECT_TRUE(m_board.port('B').isOpen());
    EXPECT_FALSE(m_board.port('A').isOpen());
    EXPECT_TRUE(m_log.contains("; Informational]: Device 1: Channel open, location ID = 0x00001012"));
    // Opening a channel that is already open succeeds and is not reported as an error.
    EXPECT_EQ(PELLIX_SUCCESS, channel->OpenChannel());

    ASSERT_EQ(PELLIX_SUCCESS, channel->CloseChannel());
    EXPECT_FALSE(channel->IsOpen());
    EXPECT_EQ(0u, channel->Handle());
    EXPECT_FALSE(m_board.port('B').isOpen());
    EXPECT_TRUE(m_log.contains("Device 1: Closing channel"));

    // Destroying an open channel closes its port.
    ASSERT_EQ(PELLIX_SUCCESS, channel->OpenChannel());
    channel.reset();
    EXPECT_FALSE(m_board.port('B').isOpen());
}

TEST_F(BaseChannel, APortListedAsOpenIsNotTakenOver)
{
    FT_HANDLE elsewhere = 0;
    // Opens port B directly through the driver, as another program would. This has to happen
    // before the listing is taken, so that the listing carries the opened flag and the foreign
    // handle.
    ASSERT_EQ(FT_OK, FT_Open(1, &elsewhere));
    FT_DEVICE_LIST_INFO_NODE listing = m_board.listing('B');
    ASSERT_EQ(FT_FLAGS_OPENED, listing.Flags & FT_FLAGS_OPENED);
    ASSERT_EQ(elsewhere, listing.ftHandle);

    CFtdiBaseChannel channel(1, listing);
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(0u, channel.Handle());
    // The channel neither works on nor closes the other owner's handle.
    std::uint32_t written = 0;
    std::uint8_t byte = 0xAA;
    EXPECT_EQ(PELLIX_ERROR_WRITE_DATA, channel.Ftd2xx().Write(channel.Handle(), &byte, 1, written));
    // Closing succeeds although this channel holds nothing; the port check two lines down shows
    // that the foreign handle survived it.
    EXPECT_EQ(PELLIX_SUCCESS, channel.CloseChannel());
    EXPECT_EQ(PELLIX_ERROR_OPEN_DEVICE, channel.OpenChannel());
    EXPECT_TRUE(m_board.port('B').isOpen());
    EXPECT_EQ(0u, m_board.port('B').counters().writes);
    // The handle belongs to the test, so the test closes it. FT_OK also confirms that it was still
    // valid after everything the channel did.
    EXPECT_EQ(FT_OK, FT_Close(elsewhere));
}

TEST_F(BaseChannel, AnOpenWithoutHandleLeavesTheChannelClosed)
{
    CChannelWithDriver channel(1, m_board.listing('B'), std::make_unique<CHandlelessDriver>());
    // The driver reported success, so this code comes from the channel's own check of the handle.
    EXPECT_EQ(PELLIX_ERROR_NULL_DEVICE_HANDLE, channel.OpenChannel());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(m_log.contains("; Critical]: Device 1: Opening base channel failed, handle is NULL"));
}

TEST(BaseChannelDeviceMode, ComesFromTheListedDescription)
{
    // The description is matched by a case-sensitive prefix. "Digilent" alone is enough, "Digilen"
    // is one character short, and "digilent A" fails on its first letter; whatever does not match
    // counts as standard, the empty description included.
    const std::pair<const char*, EFtdiDeviceMode> cases[] = {
        {"Digilent", FtdiDeviceModeXilinxJtag}, {"Digilent Kiv JTAG A", FtdiDeviceModeXilinxJtag},
        {"Digilen", FtdiDeviceModeStandard},    {"digilent A", FtdiDeviceModeStandard},
        {"", FtdiDeviceModeStandard},           {"Velmorant Kiv Base Board B", FtdiDeviceModeStandard},
    };
    for (const auto& [description, expected] : cases)
    {
        // The remaining fields stay zero, so the port does not count as opened and the description
        // alone decides the mode. No board is needed, because the mode is read from the listing.
        FT_DEVICE_LIST_INFO_NODE listing{};
        std::snprintf(listing.Description, sizeof(listing.Description), "%s", description);
        CFtdiBaseChannel channel(0, listing);
        EFtdiDeviceMode mode = -1;
        EXPECT_EQ(PELLIX_SUCCESS, channel.GetDeviceMode(mode));
        EXPECT_EQ(expected, mode) << description;
    }
}

TEST_F(BaseChannel, SwitchesToXilinxJtagAndBack)
{
    const std::vector<std::uint8_t> image = [] {
        std::string bytes = PellixTest::readFile(PellixTest::settingsFolder() +
                                                 "/FtdiDeviceConfig_XilinxJtagEepromUserArea.bin");
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }();
    // An empty image would make the comparison with the user area below succeed without comparing
    // a byte.
    ASSERT_FALSE(image.empty());
    // The total is not reset again in this test, so the two checks below add up: at least 5
    // seconds after the first switch and at least 10 after the second.
    Os::resetSleepTotal();

    auto channel = channelOn('A');
    ASSERT_EQ(PELLIX_SUCCESS, channel->SetDeviceMode(FtdiDeviceModeXilinxJtag));
    EXPECT_GE(Os::totalSlept(), std::chrono::seconds(5));
    // The channel was closed before the switch, so it is closed again afterwards, which also
    // leaves the port free for the new channels below.
    EXPECT_FALSE(channel->IsOpen());
    EXPECT_EQ("Digilent Kiv JTAG", m_board.chip().eepromTexts().description);
    std::vector<std::uint8_t> area = m_board.chip().userArea();
    ASSERT_EQ(256u, area.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), area.begin()));
    // Whatever the image does not cover is zero, so a shorter image leaves no older bytes behind
    // it.
    EXPECT_TRUE(std::all_of(area.begin() + image.size(), area.end(), [](std::uint8_t b) { return b == 0; }));

    // The port reports its new personality once it is listed again.
    EFtdiDeviceMode mode = -1;
    channelOn('A')->GetDeviceMode(mode);
    EXPECT_EQ(FtdiDeviceModeXilinxJtag, mode);
    // Both ports share one EEPROM, so a switch made through port A renames port B as well. rfind
    // with position 0 returns 0 only when the text starts with "Digilent".
    EXPECT_EQ(0, std::string(m_board.listing('B').Description).rfind("Digilent", 0));

    ASSERT_EQ(PELLIX_SUCCESS, channelOn('A')->SetDeviceMode(FtdiDeviceModeStandard));
    EXPECT_GE(Os::totalSlept(), std::chrono::seconds(10));
    EXPECT_EQ("Velmorant Kiv Base Board", m_board.chip().eepromTexts().description);
    EXPECT_EQ("KV000001", m_board.chip().eepromTexts().serialNumber);
    // Going back to standard mode reprograms the main EEPROM area but leaves the user area alone,
    // so the image from the first switch is still there.
    EXPECT_EQ(area, m_board.chip().userArea());
    channelOn('A')->GetDeviceMode(mode);
    EXPECT_EQ(FtdiDeviceModeStandard, mode);
}

TEST_F(BaseChannel, DeviceModeSwitchOnAClosedChannelReportsAndEndsClosed)
{
    auto channel = channelOn('B');
    recordProgressOf(*channel);
    Os::resetSleepTotal();

    ASSERT_EQ(PELLIX_SUCCESS, channel->SetDeviceMode(FtdiDeviceModeStandard));
    // Programming the EEPROM (2) is nested inside the switch (0), whose final 100 comes last,
    // after the port has been dealt with. Operation 5 is absent because standard mode writes no
    // user area.
    const std::vector<ProgressReport> expected = {{0, 0, 0},  {0, 1, -1},  {2, 0, 0},
                                                  {2, 1, -1}, {2, 2, 100}, {0, 2, 100}};
    EXPECT_EQ(expected, m_progress);
    EXPECT_FALSE(channel->IsOpen());
    EXPECT_FALSE(m_board.port('B').isOpen());
    // Exactly 5 seconds, the same wait that CyclePort shows on its own further down.
    EXPECT_EQ(std::chrono::seconds(5), Os::totalSlept());
}

TEST_F(BaseChannel, DeviceModeSwitchReopensAnOpenChannel)
{
    auto channel = channelOn('B');
    ASSERT_EQ(PELLIX_SUCCESS, channel->OpenChannel());
    ASSERT_EQ(PELLIX_SUCCESS, channel->SetDeviceMode(FtdiDeviceModeXilinxJtag));
    EXPECT_TRUE(channel->IsOpen());
    EXPECT_TRUE(m_board.port('B').isOpen());
    std::uint8_t byte = 0;
    std::uint32_t written = 0;
    // Fetches the handle again after the switch and writes through it, which proves that the
    // reopened channel is usable and not merely marked open.
    EXPECT_EQ(PELLIX_SUCCESS, channel->Ftd2xx().Write(channel->Handle(), &byte, 1, written));
}

// The mode is checked before the port is opened, a progress report is sent or time is spent, so a
// bad value has no side effects.
TEST_F(BaseChannel, RefusesAnUnknownDeviceModeBeforeTouchingAnything)
{
    auto channel = channelOn('B');
    recordProgressOf(*channel);
    Os::resetSleepTotal();
    std::string description = m_board.chip().eepromTexts().description;

    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel->SetDeviceMode(7));
    EXPECT_FALSE(channel->IsOpen());
    EXPECT_TRUE(m_progress.empty());
    EXPECT_EQ(Os::Duration(0), Os::totalSlept());
    EXPECT_EQ(description, m_board.chip().eepromTexts().description);
    EXPECT_TRUE(m_log.contains("Device 1: Invalid device mode 7"));
}

TEST_F(BaseChannel, MissingDeviceModeFilesProgramNothing)
{
    // One broken settings folder: the files in shipped are copied into it, missing names the file
    // whose full path the log must mention, and imageIsAFolder puts a directory in place of the
    // image.
    struct Case
    {
        const char* name;
        EFtdiDeviceMode mode;
        std::vector<const char*> shipped;
        bool imageIsAFolder;
        PELLIX_RESULT code;
        const char* missing;
    };
    // The two image cases matter for the order of work. The main EEPROM must still be unchanged
    // there, so the image has to be read before programming starts; otherwise the chip would be
    // left half switched.
    const Case cases[] = {
        {"no template",
         FtdiDeviceModeXilinxJtag,
         {"FtdiDeviceConfig.xsd", "FtdiDeviceConfig_XilinxJtagEepromUserArea.bin"},
         false,
         PELLIX_ERROR_FILE_NOT_FOUND,
         "FtdiDeviceConfig_XilinxJtag.xml"},
        {"no schema",
         FtdiDeviceModeStandard,
         {"FtdiDeviceConfig_VelmorantKiv.xml"},
         false,
         PELLIX_ERROR_FILE_NOT_FOUND,
         "FtdiDeviceConfig.xsd"},
        {"no user-area image",
         FtdiDeviceModeXilinxJtag,
         {"FtdiDeviceConfig.xsd", "FtdiDeviceConfig_XilinxJtag.xml"},
         false,
         PELLIX_ERROR_FILE_NOT_FOUND,
         "FtdiDeviceConfig_XilinxJtagEepromUserArea.bin"},
        {"unreadable user-area image",
         FtdiDeviceModeXilinxJtag,
         {"FtdiDeviceConfig.xsd", "FtdiDeviceConfig_XilinxJtag.xml"},
         true,
         PELLIX_ERROR_FILE_READ,
         "FtdiDeviceConfig_XilinxJtagEepromUserArea.bin"},
    };
    // Taken once for the whole loop, since no case may change the chip.
    const std::string description = m_board.chip().eepromTexts().description;
    const std::vector<std::uint8_t> area = m_board.chip().userArea();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScratchFolder settings;
        for (const char* file : c.shipped)
            std::filesystem::copy_file(PellixTest::settingsFolder() + "/" + file, settings.file(file));
        // A directory with the image's name exists but cannot be read as a file, which separates
        // PELLIX_ERROR_FILE_READ from PELLIX_ERROR_FILE_NOT_FOUND.
        if (c.imageIsAFolder)
            std::filesystem::create_directory(settings.file("FtdiDeviceConfig_XilinxJtagEepromUserArea.bin"));
        // Each pass has its own channel. It ends the pass open, and its destruction closes port B
        // for the next pass.
        auto channel = channelOn('B');
        channel->SetSettingsFolder(settings.path());
        Os::resetSleepTotal();
        // Drops the messages of the previous case, so the check below sees this case alone.
        m_log.clear();

        EXPECT_EQ(c.code, channel->SetDeviceMode(c.mode));
        EXPECT_TRUE(m_log.contains(settings.file(c.missing))) << m_log.text();
        // A switch that stops at a missing file leaves the channel open, although the test did not
        // open it. This differs from an unknown mode, which is refused while the channel is still
        // closed.
        EXPECT_TRUE(channel->IsOpen());
        // No time was slept, so the switch ended before it cycled the port.
        EXPECT_EQ(Os::Duration(0), Os::totalSlept());
        EXPECT_EQ(description, m_board.chip().eepromTexts().description);
        EXPECT_EQ(area, m_board.chip().userArea());
    }
}

TEST_F(BaseChannel, EepromProgramReadAndErase)
{
    auto channel = channelOn('B');
    recordProgressOf(*channel);
    FtdiEepromConfig_t configuration;
    ASSERT_EQ(PELLIX_SUCCESS, channel->LoadDeviceConfig(
                                  PellixTest::settingsFolder() + "/FtdiDeviceConfig_XilinxJtag.xml",
                                  PellixTest::settingsFolder() + "/FtdiDeviceConfig.xsd", configuration));
    ASSERT_EQ(PELLIX_SUCCESS, channel->WriteEeprom(&configuration.ProgramData));
    // The test never called OpenChannel: WriteEeprom opens the channel when needed and leaves it
    // open.
    EXPECT_TRUE(channel->IsOpen());

    // FT_PROGRAM_DATA holds plain pointers for its four strings, so the caller supplies the
    // buffers and must keep them alive for as long as read is used.
    char manufacturer[FT_EE_MANUFACTURER_SIZE] = {};
    char manufacturerId[FT_EE_MANUFACTURER_ID_SIZE] = {};
    char description[FT_EE_DESCRIPTION_SIZE] = {};
    char serialNumber[FT_EE_SERIAL_NUMBER_SIZE] = {};
    FT_PROGRAM_DATA read{};
    read.Manufacturer = manufacturer;
    read.ManufacturerId = manufacturerId;
    read.Description = description;
    read.SerialNumber = serialNumber;
    ASSERT_EQ(PELLIX_SUCCESS, channel->ReadEeprom(&read));
    EXPECT_STREQ("Digilent Kiv JTAG", description);
    EXPECT_EQ(0x6010, read.ProductId);
    EXPECT_EQ(5u, read.Version);

    ASSERT_EQ(PELLIX_SUCCESS, channel->EraseEeprom());
    EXPECT_EQ(PELLIX_ERROR_EEPROM_NOT_PROGRAMMED, channel->ReadEeprom(&read));
    EXPECT_TRUE(m_log.contains("Error reading EEPROM, FTD2XX error: EEPROM not programmed"));

    // The second read fails on the erased EEPROM, so its reports stop at {3, 1, -1}. An operation
    // that fails sends no final 100.
    const std::vector<ProgressReport> expected = {{2, 0, 0},   {2, 1, -1},  {2, 2, 100}, {3, 0, 0},
                                                  {3, 1, -1},  {3, 2, 100}, {4, 0, 0},   {4, 1, -1},
                                                  {4, 2, 100}, {3, 0, 0},   {3, 1, -1}};
    EXPECT_EQ(expected, m_progress);
}

TEST_F(BaseChannel, UserAreaWriteAndReadBack)
{
    auto channel = channelOn('B');
    recordProgressOf(*channel);
    std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(PELLIX_SUCCESS, channel->WriteEepromUserArea(data));
    std::vector<std::uint8_t> area;
    ASSERT_EQ(PELLIX_SUCCESS, channel->ReadEepromUserArea(area));
    // Ten bytes were written, but a read returns the full 256-byte area, so the comparison covers
    // just the start.
    ASSERT_EQ(256u, area.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), area.begin()));
    EXPECT_TRUE(m_log.contains("Device 1: Reading EEPROM user area"));
    const std::vector<ProgressReport> expected = {{5, 0, 0}, {5, 1, -1}, {5, 2, 100},
                                                  {6, 0, 0}, {6, 1, -1}, {6, 2, 100}};
    EXPECT_EQ(expected, m_progress);

    // The injected fault has status FT_OK, so the driver's status alone would look like success;
    // the channel must still report a failed read. It is injected after the progress check, so its
    // reports do not disturb the expected list.
    m_board.port('B').faults().inject(PellixTest::fault(EFtdiCall::ReadUserArea, FT_OK, 100));
    EXPECT_EQ(PELLIX_ERROR_USER_AREA_READ, channel->ReadEepromUserArea(area));
}

TEST(BaseChannelUserArea, RefusesWhatDoesNotFit)
{
    struct Case
    {
        std::uint32_t areaSize;
        std::size_t dataSize;
        PELLIX_RESULT code;
        const char* line;
    };
    // With 10 bytes for an area of 8 the data is too large. With an area of 0 a single byte would
    // not fit either, yet the answer is "not programmed", so the zero size has to be checked
    // before the length.
    const Case cases[] = {
        {8, 10, PELLIX_ERROR_USER_AREA_TOO_SMALL,
         "; Error]: Device 1: Can't program EEPROM user area - too much data (10 bytes) for the space "
         "available (8 "
         "bytes)"},
        {0, 1, PELLIX_ERROR_EEPROM_NOT_PROGRAMMED,
         "; Error]: Device 1: Can't program EEPROM user area - the main EEPROM area has not been programmed"},
    };
    for (const Case& c : cases)
    {
        // The user-area size is a setting of the board, so each case needs a board of its own.
        Simulator::Ft2232hSettings_t settings;
        settings.userAreaSize = c.areaSize;
        CSimulatedBoard board(settings);
        CLogCapture log;
        CFtdiBaseChannel channel(1, board.listing('B'));
        const std::vector<std::uint8_t> before = board.chip().userArea();

        EXPECT_EQ(c.code, channel.WriteEepromUserArea(std::vector<std::uint8_t>(c.dataSize, 0x55)));
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        EXPECT_EQ(before, board.chip().userArea());
    }
}

TEST_F(BaseChannel, UserAreaImageIsPaddedAndAMissingImageWritesNothing)
{
    CScratchFolder folder;
    auto channel = channelOn('B');
    // Fills the area with a non-zero pattern, so that zeros found later must come from padding,
    // not from bytes that were zero before.
    ASSERT_EQ(PELLIX_SUCCESS, channel->WriteEepromUserArea(std::vector<std::uint8_t>(256, 0xEE)));

    EXPECT_EQ(PELLIX_ERROR_FILE_NOT_FOUND, channel->WriteEepromUserAreaFromFile(folder.file("missing.bin")));
    EXPECT_EQ(std::vector<std::uint8_t>(256, 0xEE), m_board.chip().userArea());

    // Three bytes from the file are followed by 253 zeros, and no 0xEE remains.
    ASSERT_EQ(PELLIX_SUCCESS,
              channel->WriteEepromUserAreaFromFile(folder.write("short.bin", "\x01\x02\x03")));
    std::vector<std::uint8_t> expected(256, 0);
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 3;
    EXPECT_EQ(expected, m_board.chip().userArea());
    EXPECT_TRUE(m_log.contains("Programming EEPROM user area with file " + folder.file("short.bin")));

    // A file of 300 bytes is cut to the 256 that fit and still succeeds, whereas
    // WriteEepromUserArea refuses data that is too long.
    ASSERT_EQ(PELLIX_SUCCESS,
              channel->WriteEepromUserAreaFromFile(folder.write("long.bin", std::string(300, 'x'))));
    EXPECT_EQ(std::vector<std::uint8_t>(256, 'x'), m_board.chip().userArea());
}

TEST_F(BaseChannel, CyclePortReopensOnlyAChannelThatWasOpen)
{
    // CyclePort(true) brings the channel back to the state it was in: a closed one ends closed, an
    // open one ends open. The wait is 5 seconds either way.
    for (bool openBefore : {false, true})
    {
        SCOPED_TRACE(openBefore);
        auto channel = channelOn('B');
        if (openBefore)
        {
            ASSERT_EQ(PELLIX_SUCCESS, channel->OpenChannel());
        }
        Os::resetSleepTotal();
        ASSERT_EQ(PELLIX_SUCCESS, channel->CyclePort(true));
        EXPECT_EQ(std::chrono::seconds(5), Os::totalSlept());
        EXPECT_EQ(openBefore, channel->IsOpen());
        EXPECT_EQ(openBefore, m_board.port('B').isOpen());
        EXPECT_TRUE(m_log.contains("Device 1: Cycling device port complete."));
    }
    auto channel = channelOn('B');
    ASSERT_EQ(PELLIX_SUCCESS, channel->OpenChannel());
    // With false the channel stays closed even though it was open before.
    ASSERT_EQ(PELLIX_SUCCESS, channel->CyclePort(false));
    EXPECT_FALSE(channel->IsOpen());

    // The channel is closed at this point. When cycling fails, the channel that CyclePort opened
    // for the call remains open.
    m_board.port('B').faults().inject(PellixTest::fault(EFtdiCall::CyclePort, FT_IO_ERROR));
    EXPECT_EQ(PELLIX_ERROR_CYCLE_PORT, channel->CyclePort(true));
    EXPECT_TRUE(channel->IsOpen());
}

// Asking for the COM port number opens a closed channel for the query and closes it again, whether
// a number was found or not.
TEST(BaseChannelComPort, ClosesWhatItOpened)
{
    CLogCapture log;
    Simulator::Ft2232hSettings_t withComPort;
    withComPort.comPortB = 7;
    CSimulatedBoard board(withComPort);
    CFtdiBaseChannel channel(1, board.listing('B'));
    std::uint8_t port = 0;
    ASSERT_EQ(PELLIX_SUCCESS, channel.GetComPortNumber(port));
    EXPECT_EQ(7, port);
    EXPECT_FALSE(channel.IsOpen());

    CFtdiBaseChannel withoutComPort(0, board.listing('A'));
    // The driver call itself succeeds here, as "FTD2XX error: OK" in the log shows; the error code
    // stands for a port that has no number.
    EXPECT_EQ(PELLIX_ERROR_NO_COM_PORT, withoutComPort.GetComPortNumber(port));
    EXPECT_FALSE(withoutComPort.IsOpen());
    EXPECT_TRUE(log.contains("Error getting COM port number, FTD2XX error: OK"));
}

TEST_F(BaseChannel, DrivesGpioLinesWithRawMpsseCommands)
{
    auto channel = channelOn('B');
    ASSERT_EQ(PELLIX_SUCCESS, channel->OpenChannel());
    IFtdiFtd2xxInterface& driver = channel->Ftd2xx();
    // Must come before the write, because the chip interprets the bytes as MPSSE commands only in
    // this mode.
    ASSERT_EQ(PELLIX_SUCCESS, driver.SetBitMode(channel->Handle(), FT_BITMODE_MPSSE, 0));

    // Line 7 is held low on the board; lines 0-3 are driven to 1010 and every line is read back.
    m_board.port('B').gpioInputs().setLevels(0x7F);
    // 0x82 sets the high lines to value 0x0A with direction 0x0F, 0x83 reads them back, and 0x87
    // sends the reply at once instead of waiting for the latency timer.
    const std::uint8_t commands[] = {0x82, 0x0A, 0x0F, 0x83, 0x87};
    std::uint32_t written = 0;
    ASSERT_EQ(PELLIX_SUCCESS, driver.Write(channel->Handle(), commands, sizeof(commands), written));
    EXPECT_EQ(sizeof(commands), written);
    EXPECT_EQ(0x0F, m_board.port('B').highLines().outputs());

    std::uint8_t levels = 0;
    std::uint32_t read = 0;
    ASSERT_EQ(PELLIX_SUCCESS, driver.Read(channel->Handle(), &levels, 1, read));
    EXPECT_EQ(1u, read);
    // The low four lines show the driven 1010 (0x0A), the upper four the board's inputs, 0x70 out
    // of 0x7F. Together they give 0x7A.
    EXPECT_EQ(0x7A, levels);
}
