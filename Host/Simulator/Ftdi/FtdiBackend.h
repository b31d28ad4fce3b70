#pragma once
// The D2XX backend over a bench: every FT2232H on it that is plugged in, port A then port B, in the order
// the chips were added. Installing a bench installs this backend (see FtdiBench.cpp).

#include "Ftd2xx/Ftd2xxBackend.h"
#include "Simulator/Bench/Bench.h"

#include <memory>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CFtdiBackend : public Ftd2xx::IFtd2xxBackend
{
public:
    explicit CFtdiBackend(std::shared_ptr<CBench> bench);

    FT_STATUS listDevices(std::vector<std::shared_ptr<Ftd2xx::IFtd2xxDevice>>& devices) override;
    FT_STATUS libraryVersion(std::uint32_t& version) override;

private:
    std::shared_ptr<CBench> m_bench;
};
} // namespace Simulator
KIV_COMPONENT_API_END
