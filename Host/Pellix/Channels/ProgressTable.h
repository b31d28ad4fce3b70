#pragma once
// One channel's progress registrations: a callback and its user pointer per operation number. Registering
// again for an operation replaces the pair; an operation without a registration reports to nobody.

#include <map>
#include <utility>

#include "Pellix.h"

namespace Pellix
{
class CProgressTable
{
public:
    void Set(int operation, PellixProgressCallback callback, void* user)
    {
        m_entries[operation] = std::make_pair(callback, user);
    }

    void Report(int operation, int state, int value) const
    {
        auto entry = m_entries.find(operation);
        if (entry != m_entries.end() && entry->second.first != nullptr)
            entry->second.first(operation, state, value, entry->second.second);
    }

    bool operator==(const CProgressTable& other) const { return m_entries == other.m_entries; }

private:
    std::map<int, std::pair<PellixProgressCallback, void*>> m_entries;
};
} // namespace Pellix
