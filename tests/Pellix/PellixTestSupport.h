#pragma once
// What the tests of the library's classes share: a log that a test can read back, a scratch folder, the
// shipped settings and a board on the bench fixture.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Simulator/Ftdi/FtdiFaults.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ProgressReports.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

namespace PellixTest
{
using TestSupport::CLogCapture;
using TestSupport::CScratchFolder;

// The shipped files of the settings folder beside the test program.
std::string settingsFolder();

inline std::string readFile(const std::string& path)
{
    return TestSupport::ReadFile(path);
}

// The next call of a kind answers the status, or transfers at most shortCount bytes.
inline Simulator::FtdiFault_t fault(Simulator::EFtdiCall call, FT_STATUS status,
                                    std::optional<std::uint32_t> shortCount = std::nullopt)
{
    Simulator::FtdiFault_t fault;
    fault.call = call;
    fault.status = status;
    fault.shortCount = shortCount;
    return fault;
}

// One FT2232H on a bench of its own; port A is D2XX device 0, port B device 1.
class CSimulatedBoard
{
public:
    explicit CSimulatedBoard(const Simulator::Ft2232hSettings_t& settings = Simulator::Ft2232hSettings_t())
        : m_chip(m_bench.addFt2232h(settings))
    {
    }

    Simulator::CFt2232h& chip() { return *m_chip; }
    Simulator::CFt2232hPort& port(char letter) { return m_chip->port(letter); }

    // Lists the devices again.
    FT_DEVICE_LIST_INFO_NODE listing(char letter) { return m_bench.listing(deviceIndex(letter)); }
    static std::uint8_t deviceIndex(char letter) { return letter == 'A' ? 0 : 1; }

private:
    TestSupport::CBenchFixture m_bench;
    std::shared_ptr<Simulator::CFt2232h> m_chip;
};
} // namespace PellixTest

// What the channel tests share beside the bench fixture.
namespace PellixChannelsTest
{
using TestSupport::CLogCapture;
using TestSupport::CScratchFolder;

inline std::vector<std::uint8_t> readFile(const std::string& path)
{
    return TestSupport::ReadBytes(path);
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    TestSupport::WriteBytes(path, bytes);
}

using TestSupport::ProgressReports;
constexpr auto collectProgress = &TestSupport::CollectProgress;

// Bytes that differ from their neighbours and from the erased value: i * 7 + 3 for i from the start.
std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed = 3);
} // namespace PellixChannelsTest
