#pragma once
// Which FX3 devices this process is talking to. A device has one queue of answers on its response
// endpoint, whichever handle reads it: a caller's channel and an enumeration's firmware query on the same
// device would take each other's replies, and a reply taken for a firmware version could get a working
// device erased. So a caller's channel holds its device from opening to closing, an enumeration queries
// only a device that no channel holds, and a channel that opens while such a query runs waits for its end
// (the query's own transfer time-outs bound that wait).
//
// Callers may hold one device through several channels, each used by a thread of its own; they take turns
// on its queues one command exchange at a time (the command, its data and all its answers, an open's
// recovery included), so that no channel takes the answers of another's command. A thread that asks while
// another one's exchange runs waits for its end. A thread that is itself inside an exchange (asking from a
// progress callback) never waits: it is refused on the same device, where it would break into its own
// exchange, and on a busy other device, where its wait could close a circle of threads that each wait for
// the device the other holds.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "Os/Os.h"
#include "Zandrel/Fx3DeviceSearch.h"

namespace Zandrel
{
class CFx3DeviceClaims
{
public:
    // The claims of this process, shared by all its enumerators and channels.
    static CFx3DeviceClaims& process();

    // A caller's channel, from opening to closing; several channels may hold the same device.
    void holdForChannel(const ListedDevice_t& device);
    void releaseChannel(const ListedDevice_t& device);

    // An enumeration's query of the device; false, with nothing claimed, when a channel holds it.
    bool claimForQuery(const ListedDevice_t& device);
    void releaseQuery(const ListedDevice_t& device);

    // A caller's command exchange on the device, for the calling thread; endExchange only after Begun.
    enum class EExchangeStart
    {
        Begun,
        Untracked,             // a device that cannot be told from another one: nothing to take turns on
        RefusedSameDevice,     // this thread's own exchange on the device runs
        RefusedHoldingAnother, // the device is busy and this thread is inside an exchange on another one
    };
    EExchangeStart beginExchange(const ListedDevice_t& device);
    void endExchange(const ListedDevice_t& device);

private:
    struct Claim_t
    {
        ListedDevice_t device;
        unsigned channels = 0;
        bool queried = false;
        Os::Duration queryEndedAt{0};
        // The thread whose exchange runs on the device; none when no exchange runs.
        std::thread::id exchanging{};
        Os::Duration exchangeEndedAt{0};
    };

    // The device's entry, made when it is met first; by index, since a waiter must find it again after
    // other devices' entries have been added.
    std::size_t claimIndex(const ListedDevice_t& device);
    // The device's claim once no query runs on it (waiting for one that does).
    Claim_t& settledClaim(std::unique_lock<std::mutex>& lock, const ListedDevice_t& device);
    bool insideExchange(std::thread::id thread) const;

    std::mutex m_mutex;
    // A query or an exchange ended.
    std::condition_variable m_claimEnded;
    std::vector<Claim_t> m_claims;
};

// An enumeration's query claim for as long as it is in scope.
class CFx3QueryClaim
{
public:
    explicit CFx3QueryClaim(const ListedDevice_t& device);
    ~CFx3QueryClaim();
    CFx3QueryClaim(const CFx3QueryClaim&) = delete;
    CFx3QueryClaim& operator=(const CFx3QueryClaim&) = delete;

    // False when a channel of this process holds the device: the query must not be sent then.
    bool claimed() const { return m_claimed; }

private:
    ListedDevice_t m_device;
    bool m_claimed;
};
} // namespace Zandrel
