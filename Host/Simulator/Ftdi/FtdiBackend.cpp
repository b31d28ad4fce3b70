/*
 * Answers the library-wide D2XX queries from the chips on a bench. Both calls look the chips up
 * afresh and ask their listing fault plans before producing a result, so an injected failure wins
 * over the bench's real state and the first one found ends the call.
 */
#include "Simulator/Ftdi/FtdiBackend.h"

#include "Simulator/Ftdi/Ft2232h.h"

namespace Simulator
{
namespace
{
constexpr std::uint32_t kDefaultLibraryVersion = 0x00010000;
}

CFtdiBackend::CFtdiBackend(std::shared_ptr<CBench> bench) : m_bench(std::move(bench)) {}

FT_STATUS CFtdiBackend::listDevices(std::vector<std::shared_ptr<Ftd2xx::IFtd2xxDevice>>& devices)
{
    // Emptied before the faults are asked, so a failed listing leaves no entries from an earlier
    // call.
    devices.clear();
    auto chips = m_bench->devicesOf<CFt2232h>();
    for (const auto& chip : chips)
        if (auto hit = chip->listingFaults().next(EFtdiCall::CreateDeviceInfoList);
            hit && hit->status != FT_OK)
            return hit->status;
    // The driver walks its own list of attached chips; the descriptors are read per port, later.
    if (!chips.empty())
        Os::chargeModelledTime(chips.front()->timing().listing);
    for (const auto& chip : chips)
    {
        // An unplugged chip adds no ports, although its fault plan was asked above.
        if (!chip->connected())
            continue;
        devices.push_back(chip->sharedPort('A'));
        devices.push_back(chip->sharedPort('B'));
    }
    return FT_OK;
}

FT_STATUS CFtdiBackend::libraryVersion(std::uint32_t& version)
{
    auto chips = m_bench->devicesOf<CFt2232h>();
    for (const auto& chip : chips)
        if (auto hit = chip->listingFaults().next(EFtdiCall::GetLibraryVersion); hit && hit->status != FT_OK)
            return hit->status;
    version = chips.empty() ? kDefaultLibraryVersion : chips.front()->libraryVersion();
    return FT_OK;
}
} // namespace Simulator
