// Many bridges at once: 8 FT2232H module boards and 4 FX3 modules, programmed and blank, identified on
// their threads in one enumeration, twice. The program the thread-sanitizer build runs (make tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "ModuleEnumeratorFixture.h"

namespace
{
using namespace EnumeratorTests;

void CountEvent(int event, void* user)
{
    if (event == 2)
        ++*static_cast<std::atomic<int>*>(user);
}

TEST(ModuleEnumerationLoad, EightBoardsAndFourFx3ModulesAreAllFound)
{
    CEnumeratorBench bench;
    for (std::uint32_t board = 0; board < 8; ++board)
    {
        if (board % 4 == 3)
            bench.AddModuleBoard(BlankDs28cn01());
        else if (board % 2 == 0)
            bench.AddModuleBoard(ProvisionedAtsha204a(bench.Product(100 + board)));
        else
            bench.AddModuleBoard(ProvisionedDs28cn01(bench.Product(100 + board)));
    }
    for (std::uint32_t module = 0; module < 4; ++module)
    {
        if (module == 3)
            bench.AddFx3Module(BlankAtsha204a());
        else
            bench.AddFx3Module(ProvisionedDs28cn01(bench.Product(200 + module), 0x50));
    }
    std::atomic<int> found{0};
    bench.enumerator->SetEnumerationCallback(&CountEvent, &found);

    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_EQ(KIVLIB_SUCCESS, bench.Enumerate());
        std::vector<std::uint32_t> serials;
        for (const ModuleInfo_t& info : bench.Modules())
            serials.push_back(info.serialNumber);
        std::sort(serials.begin(), serials.end());
        EXPECT_EQ((std::vector<std::uint32_t>{100, 101, 102, 104, 105, 106, 200, 201, 202}), serials);
        EXPECT_EQ(3u, bench.enumerator->GetUnprogrammedModuleCount());
    }
    EXPECT_EQ(4, found.load()); // the two blank FT2232H modules, on each enumeration
}
} // namespace
