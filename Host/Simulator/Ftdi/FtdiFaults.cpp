/*
 * Keeps the planned faults in injection order under one mutex and gives each call the first entry
 * of its kind, counting down that entry's delay and then its repeats.
 */
#include "Simulator/Ftdi/FtdiFaults.h"

namespace Simulator
{
void CFtdiFaultPlan::inject(const FtdiFault_t& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(fault);
}

void CFtdiFaultPlan::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

std::optional<FtdiFaultHit_t> CFtdiFaultPlan::next(EFtdiCall call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto fault = m_faults.begin(); fault != m_faults.end(); ++fault)
    {
        if (fault->call != call)
            continue;
        // A fault still counting down ends the search, so later entries of the same kind stay
        // untouched meanwhile.
        if (fault->after > 0)
        {
            --fault->after;
            return std::nullopt;
        }
        FtdiFaultHit_t hit{fault->status, fault->shortCount, fault->lateAnswer};
        if (fault->times == 1)
            m_faults.erase(fault);
        else if (fault->times > 1)
            --fault->times;
        return hit;
    }
    return std::nullopt;
}
} // namespace Simulator
