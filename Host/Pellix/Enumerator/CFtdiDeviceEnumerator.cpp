/*
 * Builds a table of FT2232H ports and makes channels from its entries. EnumerateDevices empties
 * the table, has the driver build its device list, starts one thread per listed device and joins
 * them all. Each thread runs ListDevice, which adds at most one record under the table mutex. The
 * readers, LogTable, GetDeviceInfo and Create, take no lock, so they must not run during an
 * enumeration. Their index is a position in the table, which is not the D2XX device index stored
 * in the record.
 */
#include "Pellix/Enumerator/CFtdiDeviceEnumerator.h"

#include <cstring>
#include <sstream>
#include <system_error>

#include "Pellix/Channels/CFtdiI2cChannel.h"
#include "Pellix/Channels/CFtdiJtagChannel.h"
#include "Pellix/Channels/CFtdiLiveChannels.h"
#include "Pellix/Channels/CFtdiSpiFlashChannel.h"
#include "Common/DiagnosticLogging.h"
#include "Os/Os.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"

namespace Pellix
{
namespace
{
// Each byte is printed in hexadecimal without padding, so 3, 2, 0x14 reads "3.2.14". Without the
// casts the stream would print the bytes as characters.
std::string versionText(const std::uint8_t version[3])
{
    std::ostringstream text;
    text << std::hex << static_cast<unsigned>(version[0]) << "." << static_cast<unsigned>(version[1]) << "."
         << static_cast<unsigned>(version[2]);
    return text.str();
}

std::string hexValue(std::uint32_t value)
{
    std::ostringstream text;
    // The prefix is literal because std::uppercase would turn a generated one into "0X". Leading
    // zeros are dropped: 0x0403ABCD reads "0x403ABCD".
    text << "0x" << std::hex << std::uppercase << value;
    return text.str();
}

const char* typeName(std::uint32_t type)
{
    switch (type)
    {
        case FT_DEVICE_BM:
            return "FTXXXBM";
        case FT_DEVICE_AM:
            return "FTXXXAM";
        case FT_DEVICE_100AX:
            return "FT100AX";
        case FT_DEVICE_2232C:
            return "FT2232C";
        case FT_DEVICE_232R:
            return "FT232R";
        case FT_DEVICE_2232H:
            return "FT2232H";
        case FT_DEVICE_4232H:
            return "FT4232H";
        case FT_DEVICE_232H:
            return "FT232H";
        case FT_DEVICE_X_SERIES:
            return "FT-X";
        default:
            return "Unknown";
    }
}

// The length is bounded by the capacity, so a text that fills its array without a terminating zero
// is not read past its end.
std::string fixedText(const char* text, std::size_t capacity)
{
    return std::string(text, strnlen(text, capacity));
}

std::thread startThread(std::function<void()> work)
{
    return std::thread(std::move(work));
}
} // namespace

CFtdiDeviceEnumerator::CFtdiDeviceEnumerator()
    : CFtdiDeviceEnumerator(std::make_unique<CFtdiFtd2xxInterface>(), startThread)
{
}

CFtdiDeviceEnumerator::CFtdiDeviceEnumerator(std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                                             ThreadStarter threadStarter)
    : m_ftd2xx(std::move(ftd2xx)), m_startThread(std::move(threadStarter))
{
}

PELLIX_RESULT CFtdiDeviceEnumerator::EnumerateDevices()
{
    KIV_LOG(Common::LogInformational, "Enumerating connected FTDI devices");
    const Os::Duration start = Os::now();
    {
        // The lock is released before the driver calls; the listing threads need the same mutex
        // later, and holding it across the joins would deadlock.
        std::lock_guard<std::mutex> lock(m_tableMutex);
        m_table.clear();
    }

    std::uint8_t version[3] = {0, 0, 0};
    PELLIX_RESULT result = m_ftd2xx->GetLibraryVersion(version);
    if (result != PELLIX_SUCCESS)
        return result;
    KIV_LOG(Common::LogInformational, "D2XX library version: ", versionText(version));

    std::uint32_t count = 0;
    // The list must be created before any details are read, since D2XX answers GetDeviceInfoDetail
    // from the list this call builds. A failure returns with the table already empty.
    result = m_ftd2xx->CreateDeviceInfoList(count);
    if (result != PELLIX_SUCCESS)
        return result;
    KIV_LOG(Common::LogInformational, "Detected ", count, " connected FTDI devices");

    std::vector<std::thread> threads;
    // One fork per device, sized before any thread starts, so that the vector never reallocates
    // while threads are running.
    std::vector<Os::CTimelineFork> timelines(count);
    bool allStarted = true;
    for (std::uint32_t index = 0; index < count; ++index)
    {
        try
        {
            // The index is captured by value because the loop variable moves on while the thread
            // runs. The threads share m_ftd2xx, so an implementation has to accept concurrent
            // calls.
            threads.push_back(m_startThread(timelines[index].wrap([this, index] { ListDevice(index); })));
        }
        catch (const std::exception& error)
        {
            KIV_LOG(Common::LogError, "Cannot start the listing thread of device ", index, ": ",
                    error.what());
            allStarted = false;
            // No further threads are tried, but those already started still have to be joined
            // below.
            break;
        }
    }
    // Destroying a joinable std::thread ends the process, so every started thread is joined on the
    // failure path too. After the joins nothing else writes the table.
    for (std::thread& thread : threads)
        thread.join();
    // Goes by the number of started threads, not of devices: if the start for index 2 fails, forks
    // 0 and 1 are joined.
    for (std::size_t index = 0; index < threads.size(); ++index)
        timelines[index].join();
    if (!allStarted)
    {
        // A partial table would look like a complete one to the caller.
        std::lock_guard<std::mutex> lock(m_tableMutex);
        m_table.clear();
        return PELLIX_ERROR_DEVICE_LIST;
    }

    LogTable();
    m_enumerated = true;
    KIV_LOG(Common::LogNotice,
            "Enumeration time (multi-threaded) = ", std::chrono::duration<double>(Os::now() - start).count(),
            " seconds");
    return PELLIX_SUCCESS;
}

// Runs on a listing thread. A device whose details cannot be read, or that is not an FT2232H,
// simply adds no record.
void CFtdiDeviceEnumerator::ListDevice(std::uint32_t deviceIndex)
{
    FT_DEVICE_LIST_INFO_NODE listing{};
    if (m_ftd2xx->GetDeviceInfoDetail(deviceIndex, listing) != PELLIX_SUCCESS)
        return;
    if (listing.Type != FT_DEVICE_2232H)
        return;
    if (listing.Flags & FT_FLAGS_OPENED)
    {
        // Open in this process: a channel of ours closes it properly, anything else loses its handle.
        if (!CFtdiLiveChannels::instance().CloseChannelOnHandle(listing.ftHandle))
            m_ftd2xx->Close(listing.ftHandle);
        // The first answer still carries the opened flag and the handle just closed, so the
        // details are cleared and read again before they are stored.
        listing = FT_DEVICE_LIST_INFO_NODE{};
        if (m_ftd2xx->GetDeviceInfoDetail(deviceIndex, listing) != PELLIX_SUCCESS)
            return;
    }
    FtdiDeviceRecord record{listing, static_cast<std::uint8_t>(deviceIndex), -1};
    // Taken only after the driver calls, so slow calls run in parallel and only the insertion is
    // serialised. Records therefore stand in the order the threads finish: device 1 can be at
    // table index 0.
    std::lock_guard<std::mutex> lock(m_tableMutex);
    m_table.push_back(record);
}

void CFtdiDeviceEnumerator::LogTable() const
{
    // Skips the formatting of every record when its lines would be dropped anyway.
    if (!Common::IsLogged(Common::LogInformational))
        return;
    for (const FtdiDeviceRecord& record : m_table)
    {
        const FT_DEVICE_LIST_INFO_NODE& listing = record.listing;
        KIV_LOG(Common::LogInformational, "Device ", static_cast<unsigned>(record.deviceIndex), ":");
        KIV_LOG(Common::LogInformational,
                "    Open:         ", (listing.Flags & FT_FLAGS_OPENED) ? "Yes" : "No");
        KIV_LOG(Common::LogInformational,
                "    Speed:        ", (listing.Flags & FT_FLAGS_HISPEED) ? "High speed" : "Full speed");
        KIV_LOG(Common::LogInformational, "    Type:         ", typeName(listing.Type));
        KIV_LOG(Common::LogInformational, "    ID:           ", hexValue(listing.ID));
        KIV_LOG(Common::LogInformational, "    LocID:        ", hexValue(listing.LocId));
        KIV_LOG(Common::LogInformational,
                "    SerialNumber: ", fixedText(listing.SerialNumber, sizeof(listing.SerialNumber)));
        KIV_LOG(Common::LogInformational,
                "    Description:  ", fixedText(listing.Description, sizeof(listing.Description)));
        KIV_LOG(Common::LogInformational, "    Handle:       ", hexValue(listing.ftHandle));
        KIV_LOG(Common::LogInformational, "    COM port:     ", record.comPortNumber);
    }
}

void CFtdiDeviceEnumerator::GetDeviceInfo(std::uint8_t tableIndex, FtdiDeviceInfo_t* out) const
{
    if (tableIndex >= m_table.size())
    {
        KIV_LOG(Common::LogNotice, "Device index ", static_cast<unsigned>(tableIndex),
                " out of range, cannot retrieve device info");
        return;
    }
    const FtdiDeviceRecord& record = m_table[tableIndex];
    FtdiDeviceInfo_t info{};
    info.DeviceIndex = record.deviceIndex;
    info.Flags = record.listing.Flags;
    info.Type = record.listing.Type;
    info.ID = record.listing.ID;
    info.LocId = record.listing.LocId;
    std::string serialNumber = fixedText(record.listing.SerialNumber, sizeof(record.listing.SerialNumber));
    std::string description = fixedText(record.listing.Description, sizeof(record.listing.Description));
    // Copying one byte less than the field holds leaves the last byte at the zero set by the
    // initialiser, so a longer text is cut but still terminated.
    std::strncpy(info.SerialNumber, serialNumber.c_str(), sizeof(info.SerialNumber) - 1);
    std::strncpy(info.Description, description.c_str(), sizeof(info.Description) - 1);
    info.ftHandle = record.listing.ftHandle;
    // The stored -1 becomes 255 in the byte-wide public field.
    info.ComPortNumber = static_cast<std::uint8_t>(record.comPortNumber & 0xFF);
    *out = info;
}

// The one place where channels are made: the table index is range-checked, then translated to the
// record's device index. The caller owns the returned object. The index is good only until the
// next enumeration, which rebuilds the table.
template <typename Channel>
CFtdiBaseChannel* CFtdiDeviceEnumerator::Create(std::uint8_t tableIndex, const char* kind)
{
    if (tableIndex >= m_table.size())
    {
        KIV_LOG(Common::LogNotice, "Device index ", static_cast<unsigned>(tableIndex),
                " out of range, cannot create ", kind, " channel");
        return nullptr;
    }
    const FtdiDeviceRecord& record = m_table[tableIndex];
    KIV_LOG(Common::LogInformational, "Creating ", kind,
            " channel, FTDI device index = ", static_cast<unsigned>(record.deviceIndex));
    return new Channel(record.deviceIndex, record.listing);
}

CFtdiBaseChannel* CFtdiDeviceEnumerator::CreateBaseChannel(std::uint8_t tableIndex)
{
    return Create<CFtdiListedBaseChannel>(tableIndex, "base");
}

CFtdiBaseChannel* CFtdiDeviceEnumerator::CreateSpiChannel(std::uint8_t tableIndex)
{
    return Create<CFtdiSpiChannel>(tableIndex, "SPI");
}

CFtdiBaseChannel* CFtdiDeviceEnumerator::CreateSpiFlashChannel(std::uint8_t tableIndex)
{
    return Create<CFtdiSpiFlashChannel>(tableIndex, "SPI flash");
}

CFtdiBaseChannel* CFtdiDeviceEnumerator::CreateI2cChannel(std::uint8_t tableIndex)
{
    return Create<CFtdiI2cChannel>(tableIndex, "I2C");
}

CFtdiBaseChannel* CFtdiDeviceEnumerator::CreateJtagChannel(std::uint8_t tableIndex)
{
    return Create<CFtdiJtagChannel>(tableIndex, "JTAG");
}

// An unknown type yields null without a log line, whereas a bad index is logged by Create.
CFtdiBaseChannel* CFtdiDeviceEnumerator::CreateChannel(std::uint8_t tableIndex, EFtdiChannelType type)
{
    switch (type)
    {
        case FtdiChannelTypeBase:
            return CreateBaseChannel(tableIndex);
        case FtdiChannelTypeSpi:
            return CreateSpiChannel(tableIndex);
        case FtdiChannelTypeSpiFlash:
            return CreateSpiFlashChannel(tableIndex);
        case FtdiChannelTypeI2c:
            return CreateI2cChannel(tableIndex);
        case FtdiChannelTypeJtag:
            return CreateJtagChannel(tableIndex);
        default:
            return nullptr;
    }
}
} // namespace Pellix
