#pragma once
// For tests of erasing or programming a flash range whose boundary bytes are kept: a USB transfer that fails
// once while the flash is busy erasing, and the copies of kept bytes that a library saved because it could
// not write them back.

#include <cstdint>
#include <string>
#include <vector>

#include "Simulator/Ftdi/Ft2232hPort.h"

namespace TestSupport
{
// Armed by the erase's progress reports (Report is the progress callback, with the object as its user
// pointer): when the erase of the chosen unit starts, the port's next read fails, or its write after next, as
// the first write carries the erase command. Either way the erase command has reached the flash and the
// failure falls into the wait for the flash to finish it.
class CFailureWhileErasing
{
public:
    CFailureWhileErasing(Simulator::CFt2232hPort& port, Simulator::EFtdiCall call, int eraseOperation,
                         unsigned unit);

    static void Report(int operation, int state, int value, void* user);
    bool Armed() const { return m_armed; }

private:
    Simulator::CFt2232hPort& m_port;
    Simulator::EFtdiCall m_call;
    int m_eraseOperation;
    unsigned m_unit;
    unsigned m_unitsStarted = 0;
    bool m_armed = false;
};

// The bytes of the copy that a library saved below the app-data folder for flash address `address`, empty
// when it saved none.
std::vector<std::uint8_t> SavedFlashCopy(const std::string& appDataFolder, const std::string& library,
                                         std::uint32_t address);
} // namespace TestSupport
