/*
 * Sets up what a channel test runs on: a simulated bench installed for the whole process, a log
 * file and scratch folder under unique names, and helpers for files, progress reports and test
 * bytes. Static objects start the MPSSE library and the logging before the tests run. A test
 * creates a CBenchScope, gets a board from addBoard and hands it to addFlash; listing then asks
 * through the FT_ driver calls, not the board objects.
 */
#include "ChannelBench.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "Common/DiagnosticLogging.h"
#include "Mpsse/Mpsse.h"
#include "Os/Os.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"

namespace PellixChannelsTest
{
namespace
{
// The test program stands in for the library: it starts the MPSSE library and the logging once.
struct CLibraryStart
{
    CLibraryStart() { Init_libMPSSE(); }
    ~CLibraryStart() { Cleanup_libMPSSE(); }
};
// Statics of one source file are constructed in order and destroyed in reverse, so the logging
// ends before Cleanup_libMPSSE runs.
const CLibraryStart g_mpsse;
const Common::CLibraryLogLifetime g_logging({"Pellix.dll", "/Velmorant/Pellix/logs/%D-%T.log"});

std::filesystem::path uniquePath(const std::string& stem)
{
    // The process id separates test programs running in parallel, the counter separates objects
    // within one: process 812 gets "-812-0", then "-812-1".
    static std::atomic<int> counter{0};
    return std::filesystem::temp_directory_path() /
           (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}
} // namespace

CBenchScope::CBenchScope() : m_bench(std::make_shared<Simulator::CBench>())
{
    Os::setVirtualTime(true);
    Simulator::installBench(m_bench);
}

CBenchScope::~CBenchScope()
{
    Simulator::installBench(nullptr);
}

std::shared_ptr<Simulator::CFt2232h> CBenchScope::addBoard(bool highSpeed)
{
    Simulator::Ft2232hSettings_t settings;
    // Both values use the count before it is raised: the first board is SIM00001 at 0x1011, the
    // second SIM00002 at 0x1111.
    settings.serialNumber = "SIM0000" + std::to_string(m_boards + 1);
    settings.locationId = 0x1011 + 0x100 * m_boards;
    settings.highSpeed = highSpeed;
    ++m_boards;
    auto board = std::make_shared<Simulator::CFt2232h>(settings);
    m_bench->addDevice(board);
    return board;
}

std::shared_ptr<Simulator::CSpiFlash> CBenchScope::addFlash(Simulator::CFt2232h& board,
                                                            const std::string& part)
{
    auto flash = std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart(part));
    board.portB().lowLines().attach(std::make_shared<Simulator::CSpiBusDecoder>(flash));
    return flash;
}

FT_DEVICE_LIST_INFO_NODE CBenchScope::listing(std::uint32_t deviceIndex) const
{
    std::uint32_t count = 0;
    // The driver answers detail queries from the list this call builds, so it has to come first.
    FT_CreateDeviceInfoList(&count);
    FT_DEVICE_LIST_INFO_NODE node{};
    FT_GetDeviceInfoDetail(deviceIndex, &node.Flags, &node.Type, &node.ID, &node.LocId, node.SerialNumber,
                           node.Description, &node.ftHandle);
    return node;
}

CLogCapture::CLogCapture() : m_path(uniquePath("pellix-channels-log"))
{
    Common::EnableDiagnosticLogging(Common::LogDebug, m_path.c_str());
}

CLogCapture::~CLogCapture()
{
    Common::SetDiagnosticsLoggingSeverityThreshold(-1);
    // The error_code overload reports a failed removal instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

std::string CLogCapture::text() const
{
    // A file that cannot be opened gives an empty string. Each call, and so each contains(), reads
    // the file afresh.
    std::ifstream file(m_path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

CScratchFolder::CScratchFolder() : m_path(uniquePath("pellix-channels-scratch"))
{
    std::filesystem::create_directories(m_path);
}

CScratchFolder::~CScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void collectProgress(int operation, int state, int value, void* user)
{
    static_cast<ProgressReports*>(user)->push_back({operation, state, value});
}

std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(length);
    // The sum is cut to eight bits: seed 3 gives 3, 10, 17 and so on, repeating after 256 bytes.
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}
} // namespace PellixChannelsTest
