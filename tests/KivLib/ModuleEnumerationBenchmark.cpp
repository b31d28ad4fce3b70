// Not a test: enumerates 1 and 8 FT2232H module boards (and 1 and 4 FX3 modules) through the module
// enumerator in virtual time and prints each modelled figure beside the single module's and the ratio. The
// boards are identified on threads of their own, so 8 should take little longer than 1. A run in which any
// enumeration fails prints why and no figure at all: the time of an enumeration that found nothing measures
// nothing.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "KivLib/Enumerator/DefaultDataPaths.h"
#include "KivLib/Status/ErrorText.h"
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

// The modelled time of one enumeration in `time`; false, with the reason on stderr, when it failed or did not
// find every module.
bool EnumerationTime(EKind kind, const char* name, unsigned count, double& time)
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
    time = std::chrono::duration<double, std::milli>(Os::now() - start).count();
    if (result != KIVLIB_SUCCESS)
    {
        std::fprintf(stderr, "%s, %u: the enumeration failed: %s\n", name, count, KivLib::ErrorText(result));
        return false;
    }
    const unsigned found = bench.enumerator->GetModuleCount();
    if (found != count)
    {
        std::fprintf(stderr, "%s, %u: the enumeration found %u modules\n", name, count, found);
        return false;
    }
    return true;
}
} // namespace

int main()
{
    // Without the data files no module can be identified; one line says so rather than a failure per module.
    const KIVLIB_RESULT loaded = KivLib::CModuleEnumerator().LoadXmlConfigurationData();
    if (loaded != KIVLIB_SUCCESS)
    {
        std::fprintf(stderr, "ModuleEnumerationBenchmark: cannot load the configuration data from %s: %s\n",
                     KivLib::DefaultSettingsFolder().c_str(), KivLib::ErrorText(loaded));
        return 1;
    }

    struct Row_t
    {
        const char* name;
        EKind kind;
        unsigned many;
        double one = 0;
        double manyTime = 0;
    };
    std::vector<Row_t> rows = {{"FT2232H module boards", EKind::Ftdi, 8}, {"FX3 modules", EKind::Fx3, 4}};
    bool ok = true;
    for (Row_t& row : rows)
    {
        ok = EnumerationTime(row.kind, row.name, 1, row.one) && ok;
        ok = EnumerationTime(row.kind, row.name, row.many, row.manyTime) && ok;
    }
    if (!ok)
    {
        std::fprintf(stderr, "ModuleEnumerationBenchmark: an enumeration failed, so no figures\n");
        return 1;
    }
    for (const Row_t& row : rows)
        std::printf("%-22s 1: %8.1f ms   %u: %8.1f ms, %.2fx the single module\n", row.name, row.one,
                    row.many, row.manyTime, row.one > 0 ? row.manyTime / row.one : 0.0);
    return 0;
}
