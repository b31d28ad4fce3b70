// The SPI and GPIO calls against a simulated FT2232H with a SPI flash on port B.
#include "SpiBench.h"

namespace
{
TEST(MpsseSpi, ReadsTheFlashJedecId)
{
    CSpiBench bench;
    bench.openSpi();
    EXPECT_EQ((std::vector<uint8_t>{0xEF, 0x40, 0x18}), bench.command({0x9F}, 3));
}
} // namespace
