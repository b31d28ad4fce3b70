#pragma once
// The channels of this library that are alive, so that an enumeration that finds a port open in this
// process can close it through the channel that holds it, instead of pulling the handle from under it.

#include <memory>
#include <mutex>
#include <set>

#include "Pellix/Channels/CFtdiBaseChannel.h"

namespace Pellix
{
class CFtdiLiveChannels
{
public:
    static CFtdiLiveChannels& instance();

    void Add(CFtdiBaseChannel* channel);
    void Remove(CFtdiBaseChannel* channel);

    // Closes the live channel that is open on the handle; false when none is.
    bool CloseChannelOnHandle(FT_HANDLE handle);

private:
    std::mutex m_mutex;
    std::set<CFtdiBaseChannel*> m_channels;
};

// Keeps a channel in the live set from its construction to its destruction.
class CLiveChannelRegistration
{
public:
    explicit CLiveChannelRegistration(CFtdiBaseChannel* channel) : m_channel(channel)
    {
        CFtdiLiveChannels::instance().Add(channel);
    }
    ~CLiveChannelRegistration() { CFtdiLiveChannels::instance().Remove(m_channel); }
    CLiveChannelRegistration(const CLiveChannelRegistration&) = delete;
    CLiveChannelRegistration& operator=(const CLiveChannelRegistration&) = delete;

private:
    CFtdiBaseChannel* m_channel;
};

// A channel of the base kind that takes part in the live set.
class CFtdiListedBaseChannel final : public CFtdiBaseChannel
{
public:
    CFtdiListedBaseChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing)
        : CFtdiBaseChannel(deviceIndex, listing), m_registration(this)
    {
    }

private:
    CLiveChannelRegistration m_registration;
};
} // namespace Pellix
