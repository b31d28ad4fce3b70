// Every row of the D2XX and MPSSE wrappers: the code and the log line of a failed call, with the statuses
// injected into the simulated FT2232H.
#include <gtest/gtest.h>

#include <functional>

#include "Mpsse/Mpsse.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"
#include "Pellix/Wrappers/CFtdiMpsseInterface.h"
#include "Pellix/Wrappers/FtdiStatusText.h"
#include "PellixTestSupport.h"

using namespace Pellix;
using PellixTest::CLogCapture;
using PellixTest::CSimulatedBoard;
using PellixTest::fault;
using Simulator::EFtdiCall;

namespace
{
// Index of port B in the device list, passed to the open and info calls. It also shows up in the
// expected text "Error opening device 1", so another value here needs that row changed as well.
constexpr std::uint8_t kPortB = 1;

// Where an injected status takes effect: the port's own calls or the chip's listing calls.
enum class EFaultOn
{
    // The fault goes on port B itself, so it hits calls made through its handle and calls that
    // name the port by index, such as Open and GetDeviceInfoDetail.
    Port,
    // The fault goes on the chip, for calls that concern no single port: the library version and
    // the building of the device list.
    Listing,
};

// GoogleTest builds a new fixture for each test, so faults, log text and open ports of one test do
// not reach the next. Within a test they do persist, which is why the table loops clear the log
// and the faults for each row.
class WrapperStatus : public ::testing::Test
{
protected:
    // Arms a fault for a later driver call. A fault is used up by the call it hits: in
    // D2xxEdgeCases the second SetLatencyTimer(handle, 2) succeeds without any clearing. With
    // FT_OK and a shortCount the driver reports success but transfers only that many bytes, which
    // is how the tests produce an incomplete transfer.
    void inject(EFaultOn target, EFtdiCall call, FT_STATUS status,
                std::optional<std::uint32_t> shortCount = {})
    {
        if (target == EFaultOn::Port)
            m_board.port('B').faults().inject(fault(call, status, shortCount));
        else
            m_board.chip().listingFaults().inject(fault(call, status, shortCount));
    }

    // Port A is cleared too, because the driver-version row places its fault there. A fault that a
    // row did not use up would otherwise hit a later row and make the wrong one fail.
    void clearFaults()
    {
        m_board.port('B').faults().clear();
        m_board.port('A').faults().clear();
        m_board.chip().listingFaults().clear();
    }

    // The error line of a failure: the row's text followed by the status text.
    ::testing::AssertionResult loggedError(const std::string& line)
    {
        // The prefix pins the severity and the start of the message, and the newline pins its end,
        // so a line with extra text after the status does not match. The search covers everything
        // logged since the last clear, not just the latest line.
        if (m_log.contains("; Error]: " + line + "\n"))
            return ::testing::AssertionSuccess();
        // The whole captured log goes into the message, so a failing row shows what was really
        // written.
        return ::testing::AssertionFailure() << "no line \"" << line << "\" in:\n" << m_log.text();
    }

    // Declared before the wrappers, so the simulated board is built first and destroyed last, and
    // outlives them.
    CSimulatedBoard m_board;
    CLogCapture m_log;
    CFtdiFtd2xxInterface m_ftd2xx;
    CFtdiMpsseInterface m_mpsse;
};

using Ftd2xxCall = std::function<PELLIX_RESULT(IFtdiFtd2xxInterface&, FT_HANDLE)>;

// One wrapper call with the fault that makes it fail and the failure it must report. The run
// callables capture locals of the test by reference, so rows must not outlive the test body that
// builds them.
struct Ftd2xxRow
{
    const char* name;
    EFaultOn target;
    // The driver function that receives the fault. It need not share its name with the wrapper
    // method: GetEepromUserAreaSize is tested through UserAreaSize.
    EFtdiCall call;
    Ftd2xxCall run;
    PELLIX_RESULT code;
    // Start of the expected log line, up to and including the colon and space. The loop appends
    // the status text, so "Error closing device, FTD2XX error: " becomes "Error closing device,
    // FTD2XX error: IO error".
    const char* text;
};
} // namespace

// Samples the names from 0 up to 19, then tries 20, the first value without a name. 0xFFFFFFFF
// covers the far end: read as a signed number it is -1, which a check of the upper bound alone
// would let through to the lookup.
TEST(FtdiStatusText, NamesEveryDriverStatus)
{
    EXPECT_STREQ("OK", FtdiStatusText(0));
    EXPECT_STREQ("IO error", FtdiStatusText(4));
    EXPECT_STREQ("EEPROM not programmed", FtdiStatusText(15));
    EXPECT_STREQ("Device list not ready", FtdiStatusText(19));
    EXPECT_STREQ("Unknown status code", FtdiStatusText(20));
    EXPECT_STREQ("Unknown status code", FtdiStatusText(0xFFFFFFFF));
}

// Runs each row on one shared handle to port B and checks both the code and the log line. Both are
// needed: GetDriverVersion, CreateDeviceInfoList and GetDeviceInfoDetail all return
// PELLIX_ERROR_DEVICE_LIST, so only the text tells them apart.
TEST_F(WrapperStatus, EveryD2xxRowFailsWithItsCodeAndLine)
{
    std::uint8_t version[3] = {};
    std::uint8_t byte = 0;
    std::uint32_t word = 0;
    FT_PROGRAM_DATA data{};
    FT_DEVICE_LIST_INFO_NODE node{};
    // Serves as the source of the user-area write and as the target of the four-byte read.
    Common::ByteVector bytes(4, 0);
    const Ftd2xxRow rows[] = {
        {"GetLibraryVersion", EFaultOn::Listing, EFtdiCall::GetLibraryVersion,
         [&](auto& d, auto) { return d.GetLibraryVersion(version); }, PELLIX_ERROR_LIBRARY_VERSION,
         "Error reading D2XX library version, FTDI error: "},
        {"GetDriverVersion", EFaultOn::Port, EFtdiCall::GetDriverVersion,
         [&](auto& d, auto) { return d.GetDriverVersion(version); }, PELLIX_ERROR_DEVICE_LIST,
         "Error reading D2XX driver version, FTD2XX error: "},
        {"Open", EFaultOn::Port, EFtdiCall::Open,
         [&](auto& d, auto) {
             // Port B is already open through the loop's handle when this row runs. The result
             // goes into a variable of its own, and the log must still name the injected IO error
             // as the reason.
             FT_HANDLE other = 0;
             return d.Open(kPortB, other);
         },
         PELLIX_ERROR_OPEN_DEVICE, "Error opening device 1, FTD2XX error: "},
        {"Close", EFaultOn::Port, EFtdiCall::Close, [&](auto& d, auto h) { return d.Close(h); },
         PELLIX_ERROR_CLOSE_DEVICE, "Error closing device, FTD2XX error: "},
        {"GetComPortNumber", EFaultOn::Port, EFtdiCall::GetComPortNumber,
         [&](auto& d, auto h) { return d.GetComPortNumber(h, byte); }, PELLIX_ERROR_NO_COM_PORT,
         "Error getting COM port number, FTD2XX error: "},
        {"CreateDeviceInfoList", EFaultOn::Listing, EFtdiCall::CreateDeviceInfoList,
         [&](auto& d, auto) { return d.CreateDeviceInfoList(word); }, PELLIX_ERROR_DEVICE_LIST,
         "Error creating device info list, FTD2XX error: "},
        {"GetDeviceInfoDetail", EFaultOn::Port, EFtdiCall::GetDeviceInfoDetail,
         [&](auto& d, auto) { return d.GetDeviceInfoDetail(kPortB, node); }, PELLIX_ERROR_DEVICE_LIST,
         "Error retrieving device info, FTD2XX error: "},
        {"GetEepromUserAreaSize", EFaultOn::Port, EFtdiCall::UserAreaSize,
         [&](auto& d, auto h) { return d.GetEepromUserAreaSize(h, word); }, PELLIX_ERROR_USER_AREA_SIZE,
         "Error getting EEPROM user area size, FTD2XX error: "},
        {"WriteEepromUserArea", EFaultOn::Port, EFtdiCall::WriteUserArea,
         [&](auto& d, auto h) { return d.WriteEepromUserArea(h, bytes); }, PELLIX_ERROR_USER_AREA_WRITE,
         "Error writing to EEPROM user area, FTD2XX error: "},
        {"ReadEepromUserArea", EFaultOn::Port, EFtdiCall::ReadUserArea,
         [&](auto& d, auto h) { return d.ReadEepromUserArea(h, bytes, 4); }, PELLIX_ERROR_USER_AREA_READ,
         "Error reading EEPROM user area, FTD2XX error: "},
        {"CyclePort", EFaultOn::Port, EFtdiCall::CyclePort, [&](auto& d, auto h) { return d.CyclePort(h); },
         PELLIX_ERROR_CYCLE_PORT, "Error cycling port, FTD2XX error: "},
        {"ProgramEeprom", EFaultOn::Port, EFtdiCall::ProgramEeprom,
         [&](auto& d, auto h) { return d.ProgramEeprom(h, &data); }, PELLIX_ERROR_PROGRAM_EEPROM,
         "Error programming EEPROM, FTD2XX error: "},
        {"ReadEeprom", EFaultOn::Port, EFtdiCall::ReadEeprom,
         [&](auto& d, auto h) { return d.ReadEeprom(h, &data); }, PELLIX_ERROR_READ_EEPROM,
         "Error reading EEPROM, FTD2XX error: "},
        {"EraseEeprom", EFaultOn::Port, EFtdiCall::EraseEeprom,
         [&](auto& d, auto h) { return d.EraseEeprom(h); }, PELLIX_ERROR_ERASE_EEPROM,
         "Error erasing EEPROM, FTD2XX error: "},
        {"Write", EFaultOn::Port, EFtdiCall::Write,
         [&](auto& d, auto h) { return d.Write(h, &byte, 1, word); }, PELLIX_ERROR_WRITE_DATA,
         "Error writing data to device, FTD2XX error: "},
        {"Read", EFaultOn::Port, EFtdiCall::Read, [&](auto& d, auto h) { return d.Read(h, &byte, 1, word); },
         PELLIX_ERROR_READ_DATA, "Error reading data from device, FTD2XX error: "},
        {"SetBitMode", EFaultOn::Port, EFtdiCall::SetBitMode,
         [&](auto& d, auto h) { return d.SetBitMode(h, FT_BITMODE_MPSSE, 0); }, PELLIX_ERROR_SET_BIT_MODE,
         "Error setting bit mode, FTD2XX error: "},
        {"SetLatencyTimer", EFaultOn::Port, EFtdiCall::SetLatencyTimer,
         [&](auto& d, auto h) { return d.SetLatencyTimer(h, 2); }, PELLIX_ERROR_SET_LATENCY_TIMER,
         "Error setting latency timer value, FTD2XX error: "},
        {"SetUsbParameters", EFaultOn::Port, EFtdiCall::SetUsbParameters,
         [&](auto& d, auto h) { return d.SetUsbParameters(h, 64, 65536); }, PELLIX_ERROR_SET_USB_PARAMETERS,
         "Error setting USB transfer sizes, FTD2XX error: "},
        {"SetFlowControl", EFaultOn::Port, EFtdiCall::SetFlowControl,
         [&](auto& d, auto h) { return d.SetFlowControl(h, FT_FLOW_RTS_CTS, 0x11, 0x13); },
         PELLIX_ERROR_SET_FLOW_CONTROL, "Error setting flow control, FTD2XX error: "},
        {"Purge", EFaultOn::Port, EFtdiCall::Purge, [&](auto& d, auto h) { return d.Purge(h, true, false); },
         PELLIX_ERROR_PURGE, "Error purging transfer buffers, FTD2XX error: "},
        {"SetTimeouts", EFaultOn::Port, EFtdiCall::SetTimeouts,
         [&](auto& d, auto h) { return d.SetTimeouts(h, 100, 100); }, PELLIX_ERROR_SET_TIMEOUTS,
         "Error setting read and write timeouts, FTD2XX error: "},
        {"ResetDevice", EFaultOn::Port, EFtdiCall::ResetDevice,
         [&](auto& d, auto h) { return d.ResetDevice(h); }, PELLIX_ERROR_RESET_DEVICE,
         "Error resetting device, FTD2XX error: "},
    };

    FT_HANDLE handle = 0;
    m_board.listing('B');
    // Opened once for all rows. The Close row comes early in the table and later rows go on using
    // this handle, so a close that fails by injection must leave the port usable.
    ASSERT_EQ(PELLIX_SUCCESS, m_ftd2xx.Open(kPortB, handle));
    for (const Ftd2xxRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_log.clear();
        // GetDriverVersion takes no handle and opens a device by itself. That device is port A, so
        // the fault has to go there and the target given in the row is not consulted. A fault on
        // port B would leave the version read untouched.
        if (row.call == EFtdiCall::GetDriverVersion)
            m_board.port('A').faults().inject(fault(row.call, FT_IO_ERROR));
        else
            inject(row.target, row.call, FT_IO_ERROR);
        EXPECT_EQ(row.code, row.run(m_ftd2xx, handle));
        EXPECT_TRUE(loggedError(std::string(row.text) + "IO error"));
        // Comes after the checks, so that the next row starts with no fault pending on either port
        // or on the listing.
        clearFaults();
    }
    // The driver-version read closes the device it opened, also when the read fails.
    EXPECT_FALSE(m_board.port('A').isOpen());
}

// Covers what the table cannot express: statuses with a code of their own, status 0 that still
// counts as failure, and arguments refused before the driver is reached.
TEST_F(WrapperStatus, D2xxEdgeCases)
{
    FT_HANDLE handle = 0;
    m_board.listing('B');
    ASSERT_EQ(PELLIX_SUCCESS, m_ftd2xx.Open(kPortB, handle));
    FT_PROGRAM_DATA data{};

    // This status gets a result code of its own, whereas FT_IO_ERROR from the same driver call
    // gives PELLIX_ERROR_READ_EEPROM in the table. Callers can thus tell a blank EEPROM from a
    // failed read.
    inject(EFaultOn::Port, EFtdiCall::ReadEeprom, FT_EEPROM_NOT_PROGRAMMED);
    EXPECT_EQ(PELLIX_ERROR_EEPROM_NOT_PROGRAMMED, m_ftd2xx.ReadEeprom(handle, &data));
    EXPECT_TRUE(loggedError("Error reading EEPROM, FTD2XX error: EEPROM not programmed"));
    // The structure was zeroed above, so these values were filled in during the call even though
    // it failed. D2XX expects the caller of an EEPROM read to supply the version and signatures,
    // which the wrapper does here on the caller's behalf.
    EXPECT_EQ(5u, data.Version);
    EXPECT_EQ(0xFFFFFFFFu, data.Signature2);

    // 25 lies above 19, the last status with a name. The result code still depends only on the
    // operation; just the text falls back to the generic one.
    inject(EFaultOn::Port, EFtdiCall::ResetDevice, 25);
    EXPECT_EQ(PELLIX_ERROR_RESET_DEVICE, m_ftd2xx.ResetDevice(handle));
    EXPECT_TRUE(loggedError("Error resetting device, FTD2XX error: Unknown status code"));

    // Status 0 without a COM port number is still a failure.
    std::uint8_t port = 0;
    EXPECT_EQ(PELLIX_ERROR_NO_COM_PORT, m_ftd2xx.GetComPortNumber(handle, port));
    // No fault is injected here. The line therefore ends in "OK", the text of status 0, and the
    // missing port number alone makes the call fail.
    EXPECT_TRUE(loggedError("Error getting COM port number, FTD2XX error: OK"));

    // A short user-area read fails although the driver answers 0.
    inject(EFaultOn::Port, EFtdiCall::ReadUserArea, FT_OK, 10);
    // Starts empty, asks for 256 bytes and receives 10, so the count falls short and the read
    // fails.
    Common::ByteVector area;
    EXPECT_EQ(PELLIX_ERROR_USER_AREA_READ, m_ftd2xx.ReadEepromUserArea(handle, area, 256));
    // The vector is sized for the request, not for what arrived. After a failure its size says
    // nothing about how many bytes are valid.
    EXPECT_EQ(256u, area.size());

    // Range checks refuse before the driver is called: an injected status would otherwise show.
    m_log.clear();
    // The fault stays pending while 1 is refused, which proves that the driver was not called. The
    // first call with 2 then uses it up and fails with the driver's code, and the second call with
    // 2 succeeds.
    inject(EFaultOn::Port, EFtdiCall::SetLatencyTimer, FT_IO_ERROR);
    EXPECT_EQ(PELLIX_ERROR_LATENCY_TIMER_RANGE, m_ftd2xx.SetLatencyTimer(handle, 1));
    EXPECT_TRUE(loggedError("Invalid latency timer value"));
    EXPECT_EQ(PELLIX_ERROR_SET_LATENCY_TIMER, m_ftd2xx.SetLatencyTimer(handle, 2));
    EXPECT_EQ(PELLIX_SUCCESS, m_ftd2xx.SetLatencyTimer(handle, 2));

    // Each pair puts one size just outside the range 64 to 65536 and keeps the other valid, so
    // both limits are checked separately for in and out. The limits themselves are allowed, as the
    // calls with 64 and 65536 below show.
    const std::pair<std::uint32_t, std::uint32_t> outOfRange[] = {
        {63, 64}, {64, 63}, {65537, 64}, {64, 65537}};
    m_log.clear();
    inject(EFaultOn::Port, EFtdiCall::SetUsbParameters, FT_IO_ERROR);
    for (const auto& [in, out] : outOfRange)
        EXPECT_EQ(PELLIX_ERROR_USB_TRANSFER_SIZE, m_ftd2xx.SetUsbParameters(handle, in, out))
            << in << " " << out;
    // A refused transfer size logs nothing, unlike a refused latency value, which writes "Invalid
    // latency timer value".
    EXPECT_EQ(std::string(), m_log.text());
    // The fault armed before the loop is still there, so none of the four refused calls reached
    // the driver. This call uses it up, and the swapped sizes then pass.
    EXPECT_EQ(PELLIX_ERROR_SET_USB_PARAMETERS, m_ftd2xx.SetUsbParameters(handle, 64, 65536));
    EXPECT_EQ(PELLIX_SUCCESS, m_ftd2xx.SetUsbParameters(handle, 65536, 64));
}

namespace
{
// Which kind of channel the loop opens and initialises before it injects the fault. None is for
// calls that take no handle: the channel counts, the channel infos and the opens themselves.
enum class EMpsseChannel
{
    None,
    Spi,
    I2c,
    Jtag,
};

using MpsseCall = std::function<PELLIX_RESULT(IFtdiMpsseInterface&, FT_HANDLE)>;

// Like Ftd2xxRow, with the channel the call needs beforehand. The faults still sit in D2XX calls,
// since the MPSSE library works on top of that driver: an InitChannel row, for instance, fails
// through ResetDevice.
struct MpsseRow
{
    const char* name;
    EMpsseChannel channel;
    EFaultOn target;
    EFtdiCall call;
    MpsseCall run;
    PELLIX_RESULT code;
    const char* text;
};

// One setup for SPI, I2C and JTAG: a 1 MHz clock and a latency timer of 2 ms, the lower of the two
// values tried on the D2XX wrapper and the one it accepts. The remaining fields stay zero.
ChannelConfig channelConfig()
{
    ChannelConfig config{};
    config.ClockRate = 1000000;
    config.LatencyTimer = 2;
    return config;
}
} // namespace

// Unlike the D2XX table, each row opens and closes its own channel, because the rows switch
// between three protocols on the same port and some of them test the opening or closing itself.
TEST_F(WrapperStatus, EveryMpsseRowFailsWithItsCodeAndLine)
{
    Common::ByteVector bytes(4, 0);
    Common::ByteVector received(4, 0);
    std::uint8_t byte = 0;
    std::uint32_t word = 0;
    bool flag = false;
    FT_DEVICE_LIST_INFO_NODE node{};
    // Filled only by the OpenChannel rows. It is kept apart from the loop's handle so that the
    // clean-up can close whichever of the two was opened.
    FT_HANDLE opened = 0;
    ChannelConfig config = channelConfig();
    const MpsseRow rows[] = {
        {"WriteGpio", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::Write,
         [&](auto& m, auto h) { return m.WriteGpio(h, 0xFF, 0x0F); }, PELLIX_ERROR_GPIO_WRITE,
         "Failed to write GPIO pins, libMPSSE error: "},
        {"ReadGpio", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::Read,
         [&](auto& m, auto h) { return m.ReadGpio(h, byte); }, PELLIX_ERROR_GPIO_READ,
         "Failed to read GPIO pins, libMPSSE error: "},
        {"Spi_GetNumChannels", EMpsseChannel::None, EFaultOn::Listing, EFtdiCall::CreateDeviceInfoList,
         [&](auto& m, auto) { return m.Spi_GetNumChannels(word); }, PELLIX_ERROR_SPI_CHANNEL_COUNT,
         "Failed to get SPI channel count, libMPSSE error: "},
        {"Spi_GetChannelInfo", EMpsseChannel::None, EFaultOn::Port, EFtdiCall::GetDeviceInfoDetail,
         [&](auto& m, auto) { return m.Spi_GetChannelInfo(kPortB, node); }, PELLIX_ERROR_SPI_CHANNEL_INFO,
         "Failed to get SPI channel info, libMPSSE error: "},
        {"Spi_OpenChannel", EMpsseChannel::None, EFaultOn::Port, EFtdiCall::Open,
         [&](auto& m, auto) { return m.Spi_OpenChannel(kPortB, opened); }, PELLIX_ERROR_SPI_OPEN,
         "Failed to open SPI channel, libMPSSE error: "},
        {"Spi_InitChannel", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::ResetDevice,
         [&](auto& m, auto h) { return m.Spi_InitChannel(h, &config); }, PELLIX_ERROR_SPI_INIT,
         "Failed to initialise SPI channel, libMPSSE error: "},
        {"Spi_CloseChannel", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::Close,
         [&](auto& m, auto h) { return m.Spi_CloseChannel(h); }, PELLIX_ERROR_SPI_CLOSE,
         "Failed to close SPI channel, libMPSSE error: "},
        {"Spi_Read", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::Read,
         [&](auto& m, auto h) { return m.Spi_Read(h, bytes, 0, 4, true, true); }, PELLIX_ERROR_SPI_READ,
         "SPI read failed, libMPSSE error: "},
        {"Spi_Write", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::Write,
         [&](auto& m, auto h) {
             // With SendNow the injected write fault has to show in the result of this very call.
             return m.Spi_Write(h, bytes, 0, 4, true, true, Pellix::ESpiFrameDispatch::SendNow);
         },
         PELLIX_ERROR_SPI_WRITE, "SPI write failed, libMPSSE error: "},
        {"Spi_ReadWrite", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::Read,
         [&](auto& m, auto h) { return m.Spi_ReadWrite(h, bytes, received, 0, 4, true, true); },
         PELLIX_ERROR_SPI_WRITE, "SPI write failed, libMPSSE error: "},
        {"Spi_IsBusy", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::Read,
         [&](auto& m, auto h) { return m.Spi_IsBusy(h, flag); }, PELLIX_ERROR_SPI_BUSY_STATE,
         "Error getting SPI busy status, libMPSSE error: "},
        {"Spi_ChangeCs", EMpsseChannel::Spi, EFaultOn::Port, EFtdiCall::Write,
         [&](auto& m, auto h) {
             // Moves chip select to DBUS4, away from the all-zero options with which the channel
             // was initialised.
             return m.Spi_ChangeCs(h, SPI_CONFIG_OPTION_MODE0 | SPI_CONFIG_OPTION_CS_DBUS4);
         },
         PELLIX_ERROR_SPI_CHIP_SELECT, "Failed to set SPI chip select line, libMPSSE error: "},
        {"I2c_GetNumChannels", EMpsseChannel::None, EFaultOn::Listing, EFtdiCall::CreateDeviceInfoList,
         [&](auto& m, auto) { return m.I2c_GetNumChannels(word); }, PELLIX_ERROR_I2C_CHANNEL_COUNT,
         "Failed to get number of I2C channels, libMPSSE error: "},
        {"I2c_GetChannelInfo", EMpsseChannel::None, EFaultOn::Port, EFtdiCall::GetDeviceInfoDetail,
         [&](auto& m, auto) { return m.I2c_GetChannelInfo(kPortB, node); }, PELLIX_ERROR_I2C_CHANNEL_INFO,
         "Failed to get I2C channel info, libMPSSE error: "},
        {"I2c_OpenChannel", EMpsseChannel::None, EFaultOn::Port, EFtdiCall::Open,
         [&](auto& m, auto) { return m.I2c_OpenChannel(kPortB, opened); }, PELLIX_ERROR_I2C_OPEN,
         "Failed to open I2C channel, libMPSSE error: "},
        {"I2c_InitChannel", EMpsseChannel::I2c, EFaultOn::Port, EFtdiCall::ResetDevice,
         [&](auto& m, auto h) { return m.I2c_InitChannel(h, &config); }, PELLIX_ERROR_I2C_INIT,
         "Failed to initialise I2C channel, libMPSSE error: "},
        {"I2c_CloseChannel", EMpsseChannel::I2c, EFaultOn::Port, EFtdiCall::Close,
         [&](auto& m, auto h) { return m.I2c_CloseChannel(h); }, PELLIX_ERROR_I2C_CLOSE,
         "Failed to close I2C channel, libMPSSE error: "},
        {"I2c_DeviceRead", EMpsseChannel::I2c, EFaultOn::Port, EFtdiCall::Read,
         [&](auto& m, auto h) { return m.I2c_DeviceRead(h, 0x50, 4, received, true, true, true, false); },
         PELLIX_ERROR_I2C_READ, "I2C read failed, libMPSSE error: "},
        {"I2c_DeviceWrite", EMpsseChannel::I2c, EFaultOn::Port, EFtdiCall::Write,
         [&](auto& m, auto h) { return m.I2c_DeviceWrite(h, 0x50, 4, bytes, true, true, false, false); },
         PELLIX_ERROR_I2C_WRITE, "I2C write failed, libMPSSE error: "},
        {"Jtag_GetNumChannels", EMpsseChannel::None, EFaultOn::Listing, EFtdiCall::CreateDeviceInfoList,
         [&](auto& m, auto) { return m.Jtag_GetNumChannels(word); }, PELLIX_ERROR_JTAG_CHANNEL_COUNT,
         "Failed to get JTAG channel count, libMPSSE error: "},
        {"Jtag_GetChannelInfo", EMpsseChannel::None, EFaultOn::Port, EFtdiCall::GetDeviceInfoDetail,
         [&](auto& m, auto) { return m.Jtag_GetChannelInfo(kPortB, node); }, PELLIX_ERROR_JTAG_CHANNEL_INFO,
         "Failed to get JTAG channel info, libMPSSE error: "},
        {"Jtag_OpenChannel", EMpsseChannel::None, EFaultOn::Port, EFtdiCall::Open,
         [&](auto& m, auto) { return m.Jtag_OpenChannel(kPortB, opened); }, PELLIX_ERROR_JTAG_OPEN,
         "Failed to open JTAG channel, libMPSSE error: "},
        {"Jtag_InitChannel", EMpsseChannel::Jtag, EFaultOn::Port, EFtdiCall::ResetDevice,
         [&](auto& m, auto h) { return m.Jtag_InitChannel(h, &config); }, PELLIX_ERROR_JTAG_INIT,
         "Failed to initialise JTAG channel, libMPSSE error: "},
        {"Jtag_CloseChannel", EMpsseChannel::Jtag, EFaultOn::Port, EFtdiCall::Close,
         [&](auto& m, auto h) { return m.Jtag_CloseChannel(h); }, PELLIX_ERROR_JTAG_CLOSE,
         "Failed to close JTAG channel, libMPSSE error: "},
        {"Jtag_ReadWrite", EMpsseChannel::Jtag, EFaultOn::Port, EFtdiCall::Read,
         [&](auto& m, auto h) { return m.Jtag_ReadWrite(h, bytes, bytes, received, 0, 12); },
         PELLIX_ERROR_JTAG_WRITE_READ, "JTAG write/read failed, libMPSSE error: "},
    };

    m_board.listing('B');
    for (const MpsseRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        FT_HANDLE handle = 0;
        ChannelConfig setup = channelConfig();
        // The setup runs before the fault is armed. Opening and initialising make driver calls of
        // their own, and a fault on Open, ResetDevice or Write could be used up there instead of
        // in the call under test. ASSERT ends the test at once, as a row without a working channel
        // would prove nothing.
        switch (row.channel)
        {
            case EMpsseChannel::Spi:
                ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Spi_OpenChannel(kPortB, handle));
                ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Spi_InitChannel(handle, &setup));
                break;
            case EMpsseChannel::I2c:
                ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.I2c_OpenChannel(kPortB, handle));
                ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.I2c_InitChannel(handle, &setup));
                break;
            case EMpsseChannel::Jtag:
                ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Jtag_OpenChannel(kPortB, handle));
                ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Jtag_InitChannel(handle, &setup));
                break;
            // The handle stays 0; these rows ignore it.
            case EMpsseChannel::None:
                break;
        }
        // Needed for the verdict, not just for tidy output: Spi_Write and Spi_ReadWrite share both
        // code and text, so the line left by the first would satisfy the check of the second.
        // Clearing here also drops whatever the channel setup logged.
        m_log.clear();
        inject(row.target, row.call, FT_IO_ERROR);
        EXPECT_EQ(row.code, row.run(m_mpsse, handle));
        EXPECT_TRUE(loggedError(std::string(row.text) + "IO error"));
        clearFaults();
        // Follows clearFaults, so that no pending Close fault can hit the clean-up. It calls the
        // driver directly, which suits all three protocols, and ignores the status, since for some
        // rows the handle is 0 or already closed. A port left open would make the next row's open
        // fail.
        FT_Close(handle);
        FT_Close(opened);
        // Reset so that a later row does not close a stale handle again.
        opened = 0;
    }
}

// Checks that a transfer counts as successful only if all of it took place, and that buffers too
// small for the request are refused. SPI, JTAG and I2C take turns on port B, so each channel must
// be closed before the next is opened.
TEST_F(WrapperStatus, MpsseTransfersMustBeComplete)
{
    m_board.listing('B');
    FT_HANDLE handle = 0;
    ChannelConfig config = channelConfig();
    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Spi_OpenChannel(kPortB, handle));
    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Spi_InitChannel(handle, &config));

    // Six bytes fit offset 2 plus size 4 exactly, so the first read passes the size check and
    // fails only because of the short count.
    Common::ByteVector buffer(6, 0);
    // The driver answers FT_OK but delivers 2 of 4 bytes. The log line then gives the two counts
    // instead of a status text, because "OK" would explain nothing.
    inject(EFaultOn::Port, EFtdiCall::Read, FT_OK, 2);
    EXPECT_EQ(PELLIX_ERROR_SPI_READ, m_mpsse.Spi_Read(handle, buffer, 2, 4, true, true));
    EXPECT_TRUE(
        loggedError("SPI read failed - 4 bytes should have been read, but only 2 bytes were transferred"));

    // The next call brings the channel back into step, before the next fault.
    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Spi_Read(handle, buffer, 2, 4, true, true));
    Common::ByteVector received(6, 0);
    // Only 1 of 6 bytes comes back. The shortfall is on the read side, yet the combined transfer
    // reports it with the write code and the write text.
    inject(EFaultOn::Port, EFtdiCall::Read, FT_OK, 1);
    EXPECT_EQ(PELLIX_ERROR_SPI_WRITE, m_mpsse.Spi_ReadWrite(handle, buffer, received, 0, 6, true, true));
    EXPECT_TRUE(loggedError("SPI write failed - 6 bytes should have been transferred, but only 1 bytes were "
                            "transferred"));

    // Buffers too short for offset and size are refused before the library is called.
    m_log.clear();
    // Offset 3 plus size 4 ends at 7, one byte past the buffer of 6.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, m_mpsse.Spi_Read(handle, buffer, 3, 4, true, true));
    EXPECT_TRUE(loggedError("Invalid buffer size in call to CFtdiMpsseInterface::Spi_Read"));
    // Added in 32 bits, 0xFFFFFFFF plus 2 wraps round to 1, which would seem to fit into 6 bytes.
    // The check has to hold without relying on that sum.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, m_mpsse.Spi_Write(handle, buffer, 0xFFFFFFFF, 2, true, true,
                                                               Pellix::ESpiFrameDispatch::SendNow));
    EXPECT_TRUE(loggedError("Invalid buffer size in call to CFtdiMpsseInterface::Spi_Write"));
    // The send buffer of 6 bytes is large enough for these 4, so the refusal can only come from
    // the receive buffer.
    Common::ByteVector tooShort(2, 0);
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT,
              m_mpsse.Spi_ReadWrite(handle, buffer, tooShort, 0, 4, true, true));
    EXPECT_TRUE(loggedError("Invalid buffer size in call to CFtdiMpsseInterface::Spi_ReadWrite"));
    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Spi_CloseChannel(handle));

    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Jtag_OpenChannel(kPortB, handle));
    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Jtag_InitChannel(handle, &config));
    // Sizes are in bytes but the JTAG length is in bits: 12 bits need 2 bytes, so one byte is too
    // short. Each of the next three calls shortens just one buffer, and the message must name that
    // one.
    Common::ByteVector two(2, 0), one(1, 0), tdo(2, 0);
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, m_mpsse.Jtag_ReadWrite(handle, two, one, tdo, 0, 12));
    EXPECT_TRUE(loggedError("Invalid TDI size in call to CFtdiMpsseInterface::Jtag_ReadWrite"));
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, m_mpsse.Jtag_ReadWrite(handle, one, two, tdo, 0, 12));
    EXPECT_TRUE(loggedError("Invalid TMS size in call to CFtdiMpsseInterface::Jtag_ReadWrite"));
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, m_mpsse.Jtag_ReadWrite(handle, two, two, one, 0, 12));
    EXPECT_TRUE(loggedError("Invalid TDO size in call to CFtdiMpsseInterface::Jtag_ReadWrite"));
    // The same length passes once all three buffers have 2 bytes, so the refusals above were due
    // to size alone.
    EXPECT_EQ(PELLIX_SUCCESS, m_mpsse.Jtag_ReadWrite(handle, two, two, tdo, 0, 12));
    inject(EFaultOn::Port, EFtdiCall::Read, FT_OK, 1);
    EXPECT_EQ(PELLIX_ERROR_JTAG_WRITE_READ, m_mpsse.Jtag_ReadWrite(handle, two, two, tdo, 0, 12));
    // Only the start of the line is compared; the number of bits that did get through is left
    // open.
    EXPECT_TRUE(m_log.contains("JTAG write/read failed - 12 bits should have been transferred, but only "));
    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.Jtag_CloseChannel(handle));

    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.I2c_OpenChannel(kPortB, handle));
    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.I2c_InitChannel(handle, &config));
    m_log.clear();
    // Four bytes are announced but the vector holds three. I2C refuses this as SPI and JTAG do,
    // but without a log line, as the next check pins down.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT,
              m_mpsse.I2c_DeviceWrite(handle, 0x50, 4, Common::ByteVector(3), true, true, false, false));
    EXPECT_EQ(std::string(), m_log.text());
    // Nothing answers at 0x50: the address byte is not acknowledged.
    Common::ByteVector read;
    EXPECT_EQ(PELLIX_ERROR_I2C_READ, m_mpsse.I2c_DeviceRead(handle, 0x50, 3, read, true, true, true, false));
    // The vector began empty and has the requested size although the read failed, the same
    // behaviour as in ReadEepromUserArea.
    EXPECT_EQ(3u, read.size());
    // No fault is armed here. The status comes from the library itself, which reports a missing
    // acknowledge as "Device not found".
    EXPECT_TRUE(loggedError("I2C read failed, libMPSSE error: Device not found"));
    ASSERT_EQ(PELLIX_SUCCESS, m_mpsse.I2c_CloseChannel(handle));
}
