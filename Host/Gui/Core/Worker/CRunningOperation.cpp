/*
 * Keeps the current operation in two process-wide atomics, which an instance sets when built and
 * clears when destroyed, so any thread can ask for the interruption line without a lock.
 */
#include "Gui/Worker/CRunningOperation.h"

#include <atomic>

namespace
{
std::atomic<const char*> g_description{nullptr};
std::atomic<std::uint32_t> g_serialNumber{0};
} // namespace

CRunningOperation::CRunningOperation(const char* description, std::uint32_t serialNumber)
{
    // The number goes in before the description, so a thread that sees this description also finds
    // its number.
    g_serialNumber = serialNumber;
    g_description = description;
}

CRunningOperation::~CRunningOperation()
{
    g_description = nullptr;
}

QString CRunningOperation::InterruptionLine()
{
    const char* description = g_description.load();
    if (description == nullptr)
        return QString();
    return QStringLiteral("Kiv is ending while an operation runs: \"%1\" on module SN%2 was interrupted and "
                          "has not completed.")
        .arg(QString::fromUtf8(description))
        .arg(g_serialNumber.load());
}
