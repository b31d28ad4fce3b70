/*
 * Gives a channel test its own simulated FTDI bench. Building the scope switches to virtual time
 * and installs an empty bench; boards and flashes are added afterwards, and listing reads them
 * back through the driver calls that an enumeration uses. The destructor uninstalls the bench, so
 * one scope at a time should be alive.
 */
#include "ChannelBench.h"

#include "Os/Os.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"

namespace PellixChannelsTest
{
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
    // The first board becomes SIM00001 at 0x1011, the second SIM00002 at 0x1111.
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
    // D2XX answers detail queries from the list this call builds, so it has to come first.
    FT_CreateDeviceInfoList(&count);
    FT_DEVICE_LIST_INFO_NODE node{};
    FT_GetDeviceInfoDetail(deviceIndex, &node.Flags, &node.Type, &node.ID, &node.LocId, node.SerialNumber,
                           node.Description, &node.ftHandle);
    return node;
}

std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}
} // namespace PellixChannelsTest
