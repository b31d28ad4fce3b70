/*
 * Installs a bench holding one simulated chip for as long as the object lives, and lists its ports
 * through the D2XX calls that client code uses.
 */
#include "SimulatedBoard.h"

#include <stdexcept>

#include "Os/Os.h"

namespace PellixTest
{
CSimulatedBoard::CSimulatedBoard(const Simulator::Ft2232hSettings_t& settings)
    : m_bench(std::make_shared<Simulator::CBench>()), m_chip(std::make_shared<Simulator::CFt2232h>(settings))
{
    Os::setVirtualTime(true);
    m_bench->addDevice(m_chip);
    Simulator::installBench(m_bench);
}

CSimulatedBoard::~CSimulatedBoard()
{
    Simulator::installBench(nullptr);
}

FT_DEVICE_LIST_INFO_NODE CSimulatedBoard::listing(char letter)
{
    std::uint32_t count = 0;
    FT_DEVICE_LIST_INFO_NODE node{};
    // The list must be built first, because the detail call reads from it; fewer than two entries
    // means that a port is missing.
    if (FT_CreateDeviceInfoList(&count) != FT_OK || count < 2 ||
        FT_GetDeviceInfoDetail(deviceIndex(letter), &node.Flags, &node.Type, &node.ID, &node.LocId,
                               node.SerialNumber, node.Description, &node.ftHandle) != FT_OK)
        throw std::runtime_error("the simulated board is not listed");
    return node;
}
} // namespace PellixTest
