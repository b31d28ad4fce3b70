#pragma once
// What the channel tests share: a bench of their own in virtual time, the driver's listing of a port, a log
// that a test can read back and a scratch folder.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Ftd2xx/Ftd2xx.h"
#include "Simulator/Bench/Bench.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Spi/SpiFlash.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ProgressReports.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

namespace PellixChannelsTest
{
// Switches the process to virtual time and installs an empty bench; uninstalls it again.
class CBenchScope
{
public:
    CBenchScope();
    ~CBenchScope();
    CBenchScope(const CBenchScope&) = delete;
    CBenchScope& operator=(const CBenchScope&) = delete;

    // A chip whose port A is listed as device 2n and port B as 2n + 1 (n counting boards from 0).
    std::shared_ptr<Simulator::CFt2232h> addBoard(bool highSpeed = true);
    // A flash on port B of the board, chip select on ADBUS3.
    std::shared_ptr<Simulator::CSpiFlash> addFlash(Simulator::CFt2232h& board, const std::string& part);
    Simulator::CBench& bench() { return *m_bench; }

    // The driver's listing of a device index, as an enumeration would copy it.
    FT_DEVICE_LIST_INFO_NODE listing(std::uint32_t deviceIndex) const;

private:
    std::shared_ptr<Simulator::CBench> m_bench;
    unsigned m_boards = 0;
};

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
