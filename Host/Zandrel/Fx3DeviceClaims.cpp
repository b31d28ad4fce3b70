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

std::size_t CFx3DeviceClaims::claimIndex(const ListedDevice_t& device)
{
    // Claims stay once made: a process meets only the few devices on its desk.
    auto found = std::find_if(m_claims.begin(), m_claims.end(),
                              [&](const Claim_t& claim) { return isSameDevice(claim.device, device); });
    if (found != m_claims.end())
        return static_cast<std::size_t>(found - m_claims.begin());
    m_claims.push_back(Claim_t{device});
    return m_claims.size() - 1;
}

CFx3DeviceClaims::Claim_t& CFx3DeviceClaims::settledClaim(std::unique_lock<std::mutex>& lock,
                                                          const ListedDevice_t& device)
{
    const std::size_t index = claimIndex(device);
    if (m_claims[index].queried)
    {
        m_claimEnded.wait(lock, [&] { return !m_claims[index].queried; });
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
    m_claimEnded.notify_all();
}

bool CFx3DeviceClaims::insideExchange(std::thread::id thread) const
{
    return std::any_of(m_claims.begin(), m_claims.end(),
                       [&](const Claim_t& claim) { return claim.exchanging == thread; });
}

CFx3DeviceClaims::EExchangeStart CFx3DeviceClaims::beginExchange(const ListedDevice_t& device)
{
    if (!isSameDevice(device, device))
        return EExchangeStart::Untracked;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::size_t index = claimIndex(device);
    if (m_claims[index].exchanging == self)
        return EExchangeStart::RefusedSameDevice;
    if (m_claims[index].exchanging != std::thread::id())
    {
        if (insideExchange(self))
            return EExchangeStart::RefusedHoldingAnother;
        m_claimEnded.wait(lock, [&] { return m_claims[index].exchanging == std::thread::id(); });
    }
    // The device takes exchanges one after another in modelled time too: the clock of a thread that waited,
    // or whose own timeline lags behind the one that went before, moves on to the end of that exchange, as
    // it would on hardware. Else the device would see this exchange's commands while it is still busy with
    // the last one's, and ignore them as a flash ignores commands while it erases.
    Os::advanceTo(m_claims[index].exchangeEndedAt);
    m_claims[index].exchanging = self;
    return EExchangeStart::Begun;
}

void CFx3DeviceClaims::endExchange(const ListedDevice_t& device)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::thread::id self = std::this_thread::get_id();
        for (Claim_t& claim : m_claims)
            if (isSameDevice(claim.device, device) && claim.exchanging == self)
            {
                claim.exchanging = std::thread::id();
                claim.exchangeEndedAt = Os::now();
                break;
            }
    }
    m_claimEnded.notify_all();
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
