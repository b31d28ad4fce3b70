#include "Simulator/Fx3/Fx3Fpga.h"

#include "Simulator/Fx3/SpiFlashPort.h"

namespace Simulator
{
namespace
{
constexpr std::uint32_t kSyncWord = 0xAA995566;
constexpr std::size_t kSyncSearchLimit = 4096;
} // namespace

void CFx3Fpga::beginConfiguration()
{
    m_done = false;
    m_synchronised = false;
    m_received = 0;
    m_window = 0;
}

void CFx3Fpga::feed(const std::uint8_t* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i, ++m_received)
    {
        if (m_synchronised || m_received >= kSyncSearchLimit)
            continue;
        m_window = (m_window << 8) | data[i];
        m_synchronised = m_window == kSyncWord;
    }
}

bool CFx3Fpga::endConfiguration()
{
    ++m_configurations;
    m_done = m_synchronised && !m_broken;
    return m_done;
}

bool CFx3Fpga::bootFromFlash(CSpiFlashPort& flash)
{
    beginConfiguration();
    const auto head = flash.read(0, kSyncSearchLimit);
    feed(head.data(), head.size());
    return endConfiguration();
}
} // namespace Simulator
