// Not a test: enumerates 1 and 8 FT2232H module boards (and 1 and 4 FX3 modules) through the module
// enumerator in virtual time and prints each modelled figure beside the single module's and the ratio. The
// boards are identified on threads of their own, so 8 should take little longer than 1.
#include <chrono>
#include <cstdio>

#include "ModuleEnumeratorFixture.h"
#include "Os/Os.h"

namespace
{
using namespace EnumeratorTests;

enum class EKind
{
    Ftdi,
    Fx3
};

// The modelled time of one enumeration, or a negative figure when not every module was found.
double EnumerationTime(EKind kind, unsigned count)
{
    CEnumeratorBench bench;
    for (unsigned i = 0; i < count; ++i)
    {
        if (kind == EKind::Ftdi)
            bench.AddModuleBoard(ProvisionedDs28cn01(bench.Product(i + 1)));
        else
            bench.AddFx3Module(ProvisionedDs28cn01(bench.Product(i + 1)));
    }
    const Os::Duration start = Os::now();
    const KIVLIB_RESULT result = bench.Enumerate();
    const double time = std::chrono::duration<double, std::milli>(Os::now() - start).count();
    return result == KIVLIB_SUCCESS && bench.enumerator->GetModuleCount() == count ? time : -1.0;
}
} // namespace

int main()
{
    struct Row_t
    {
        const char* name;
        EKind kind;
        unsigned many;
    };
    const Row_t rows[] = {{"FT2232H module boards", EKind::Ftdi, 8}, {"FX3 modules", EKind::Fx3, 4}};
    bool ok = true;
    for (const Row_t& row : rows)
    {
        const double one = EnumerationTime(row.kind, 1);
        const double many = EnumerationTime(row.kind, row.many);
        ok = ok && one >= 0 && many >= 0;
        std::printf("%-22s 1: %8.1f ms   %u: %8.1f ms, %.2fx the single module\n", row.name, one, row.many,
                    many, one > 0 ? many / one : 0.0);
    }
    return ok ? 0 : 1;
}
