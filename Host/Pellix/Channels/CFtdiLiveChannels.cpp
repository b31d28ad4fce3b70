#include "Pellix/Channels/CFtdiLiveChannels.h"

namespace Pellix
{
CFtdiLiveChannels& CFtdiLiveChannels::instance()
{
    // Never destroyed, so that a channel released during process exit still finds it.
    static CFtdiLiveChannels* const channels = new CFtdiLiveChannels();
    return *channels;
}

void CFtdiLiveChannels::Add(CFtdiBaseChannel* channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channels.insert(channel);
}

void CFtdiLiveChannels::Remove(CFtdiBaseChannel* channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channels.erase(channel);
}

bool CFtdiLiveChannels::CloseChannelOnHandle(FT_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (CFtdiBaseChannel* channel : m_channels)
    {
        if (channel->IsOpen() && channel->Handle() == handle)
        {
            // The channel's own close releases its MPSSE channel and marks it closed, so its next operation
            // opens the port again.
            channel->CloseChannel();
            return true;
        }
    }
    return false;
}
} // namespace Pellix
