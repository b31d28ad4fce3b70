#pragma once
// What the channel tests share: a bench of their own in virtual time, the driver's listing of a port, a log
// that a test can read back and a scratch folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Ftd2xx/Ftd2xx.h"
#include "Simulator/Bench/Bench.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Spi/SpiFlash.h"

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

// Switches the library's logging on at severity 7 into a file of its own and reads that file back.
class CLogCapture
{
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }

private:
    std::filesystem::path m_path;
};

// A fresh folder below the system's temporary folder, removed again with the object.
class CScratchFolder
{
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Progress reports as (operation, state, value), collected by a callback whose user pointer is the list.
using ProgressReports = std::vector<std::vector<int>>;
void collectProgress(int operation, int state, int value, void* user);

// Bytes that differ from their neighbours and from the erased value: i * 7 + 3 for i from the start.
std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed = 3);
} // namespace PellixChannelsTest
