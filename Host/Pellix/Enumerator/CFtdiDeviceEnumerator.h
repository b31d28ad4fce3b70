#pragma once
// Lists the FT2232H ports attached to the PC, reading the details of every listed device in a thread of its
// own, and creates channels of the five kinds on the listed ports.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Pellix/Channels/CFtdiBaseChannel.h"
#include "Pellix.h"
#include "Pellix/Wrappers/IFtdiFtd2xxInterface.h"

namespace Pellix
{
// One listed port: the driver's listing record, its D2XX device index, and a COM port number that is never
// asked for.
struct FtdiDeviceRecord
{
    FT_DEVICE_LIST_INFO_NODE listing;
    std::uint8_t deviceIndex;
    std::int32_t comPortNumber;
};

class CFtdiDeviceEnumerator
{
public:
    // Starts a listing thread; throws std::system_error when no thread can be started.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    CFtdiDeviceEnumerator();
    // For tests that need a driver or a thread start the bench cannot fail.
    CFtdiDeviceEnumerator(std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx, ThreadStarter threadStarter);
    virtual ~CFtdiDeviceEnumerator() = default;

    PELLIX_RESULT EnumerateDevices();
    bool HasEnumerated() const { return m_enumerated; }
    std::size_t DeviceCount() const { return m_table.size(); }

    // An index at or above the table size is logged and leaves the record untouched.
    void GetDeviceInfo(std::uint8_t tableIndex, FtdiDeviceInfo_t* out) const;

    // New channels on the entry at the index; null for an index out of range.
    CFtdiBaseChannel* CreateBaseChannel(std::uint8_t tableIndex);
    CFtdiBaseChannel* CreateSpiChannel(std::uint8_t tableIndex);
    CFtdiBaseChannel* CreateSpiFlashChannel(std::uint8_t tableIndex);
    CFtdiBaseChannel* CreateI2cChannel(std::uint8_t tableIndex);
    CFtdiBaseChannel* CreateJtagChannel(std::uint8_t tableIndex);
    // Any of the five kinds; null for another kind or an index out of range.
    CFtdiBaseChannel* CreateChannel(std::uint8_t tableIndex, EFtdiChannelType type);

private:
    void ListDevice(std::uint32_t deviceIndex);
    void LogTable() const;
    template <typename Channel> CFtdiBaseChannel* Create(std::uint8_t tableIndex, const char* kind);

    std::unique_ptr<IFtdiFtd2xxInterface> m_ftd2xx;
    std::vector<FtdiDeviceRecord> m_table;
    std::mutex m_tableMutex;
    bool m_enumerated = false;
    ThreadStarter m_startThread;
};
} // namespace Pellix
