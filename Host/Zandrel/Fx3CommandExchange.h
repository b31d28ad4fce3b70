#pragma once
// A caller's command exchange with an FX3 for as long as it is in scope: the command, its data and all its
// answers, with the open that a channel runs first when it is closed. Other channels of this process on the
// same device wait for it to end (Fx3DeviceClaims.h). Threading: each object belongs to the thread that
// made it; any number of threads may make them at once.

#include "Zandrel/Fx3DeviceClaims.h"
#include "Zandrel/Fx3DeviceRecord.h"

namespace Zandrel
{
class CFx3CommandExchange
{
public:
    // Waits for another thread's exchange on the device to end; a refusal is logged with the channel's
    // prefix.
    explicit CFx3CommandExchange(const Fx3DeviceRecord& record);
    ~CFx3CommandExchange();
    CFx3CommandExchange(const CFx3CommandExchange&) = delete;
    CFx3CommandExchange& operator=(const CFx3CommandExchange&) = delete;

    // False when the calling thread is inside an exchange already: nothing may be sent then.
    bool mayGoOn() const
    {
        return m_start == CFx3DeviceClaims::EExchangeStart::Begun ||
               m_start == CFx3DeviceClaims::EExchangeStart::Untracked;
    }

private:
    ListedDevice_t m_device;
    CFx3DeviceClaims::EExchangeStart m_start;
};
} // namespace Zandrel
