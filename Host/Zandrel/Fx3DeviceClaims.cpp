#include "Zandrel/Fx3DeviceClaims.h"

#include <algorithm>

namespace Zandrel
{
CFx3DeviceClaims& CFx3DeviceClaims::process()
{
    // Never destroyed, so that channels that outlive the other statics can still let go of their devices.
    static auto* claims = new CFx3DeviceClaims;
    return *claims;
}

CFx3DeviceClaims::Claim_t& CFx3DeviceClaims::settledClaim(std::unique_lock<std::mutex>& lock,
                                                          const ListedDevice_t& device)
{
    // Claims stay once made: a process meets only the few devices on its desk, and a waiter needs to find
    // its device's entry again when it wakes.
    auto found = std::find_if(m_claims.begin(), m_claims.end(),
                              [&](const Claim_t& claim) { return isSameDevice(claim.device, device); });
    if (found == m_claims.end())
    {
        m_claims.push_back(Claim_t{device});
        return m_claims.back();
    }
    const std::size_t index = static_cast<std::size_t>(found - m_claims.begin());
    if (m_claims[index].queried)
    {
        m_queryEnded.wait(lock, [&] { return !m_claims[index].queried; });
        // The waiter's clock moves on to the end of the query it waited for, as it would on hardware.
        Os::advanceTo(m_claims[index].queryEndedAt);
    }
    return m_claims[index];
}

void CFx3DeviceClaims::holdForChannel(const ListedDevice_t& device)
{
    if (!isSameDevice(device, device))
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    ++settledClaim(lock, device).channels;
}

void CFx3DeviceClaims::releaseChannel(const ListedDevice_t& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Claim_t& claim : m_claims)
        if (isSameDevice(claim.device, device) && claim.channels > 0)
        {
            --claim.channels;
            break;
        }
}

bool CFx3DeviceClaims::claimForQuery(const ListedDevice_t& device)
{
    // A device without a name or serial number cannot be told from another one, so it is not tracked.
    if (!isSameDevice(device, device))
        return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    Claim_t& claim = settledClaim(lock, device);
    if (claim.channels > 0)
        return false;
    claim.queried = true;
    return true;
}

void CFx3DeviceClaims::releaseQuery(const ListedDevice_t& device)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Claim_t& claim : m_claims)
            if (isSameDevice(claim.device, device) && claim.queried)
            {
                claim.queried = false;
                claim.queryEndedAt = Os::now();
                break;
            }
    }
    m_queryEnded.notify_all();
}

CFx3QueryClaim::CFx3QueryClaim(const ListedDevice_t& device)
    : m_device(device), m_claimed(CFx3DeviceClaims::process().claimForQuery(device))
{
}

CFx3QueryClaim::~CFx3QueryClaim()
{
    if (m_claimed)
        CFx3DeviceClaims::process().releaseQuery(m_device);
}
} // namespace Zandrel
