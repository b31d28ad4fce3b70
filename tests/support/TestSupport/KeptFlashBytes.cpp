/*
 * Counts an erase's progress reports until the chosen unit starts and then puts one fault on the
 * simulated port, and looks up a saved copy of flash bytes by the address in its file name.
 */
#include "TestSupport/KeptFlashBytes.h"

#include <cstdio>
#include <filesystem>

#include "TestSupport/TestFiles.h"

namespace TestSupport
{
namespace
{
constexpr int kRunning = 1;
} // namespace

CFailureWhileErasing::CFailureWhileErasing(Simulator::CFt2232hPort& port, Simulator::EFtdiCall call,
                                           int eraseOperation, unsigned unit)
    : m_port(port), m_call(call), m_eraseOperation(eraseOperation), m_unit(unit)
{
}

void CFailureWhileErasing::Report(int operation, int state, int, void* user)
{
    auto* failure = static_cast<CFailureWhileErasing*>(user);
    // The order of the tests matters: only running reports of the erase reach the count. With unit
    // 2 the first two pass and the third one arms the fault.
    if (operation != failure->m_eraseOperation || state != kRunning ||
        failure->m_unitsStarted++ != failure->m_unit)
        return;
    const unsigned after = failure->m_call == Simulator::EFtdiCall::Write ? 1 : 0;
    // Not FT_IO_ERROR, which a libftdi1 backend takes for a device that is gone.
    failure->m_port.faults().inject({failure->m_call, FT_OTHER_ERROR, std::nullopt, after, 1});
    failure->m_armed = true;
}

std::vector<std::uint8_t> SavedFlashCopy(const std::string& appDataFolder, const std::string& library,
                                         std::uint32_t address)
{
    const std::filesystem::path folder = appDataFolder + "/Velmorant/" + library + "/preserved";
    char addressText[16];
    std::snprintf(addressText, sizeof(addressText), "-0x%08X-", address);
    std::error_code error;
    // With the error code a missing folder gives an empty walk instead of an exception, so the
    // result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().find(addressText) != std::string::npos)
            return ReadBytes(entry.path().string());
    return {};
}
} // namespace TestSupport
