// A KIV_BENCH file of any content, with the FT2232H and FX3 sections registered: it is loaded or refused
// with std::runtime_error, which the platform layers turn into a line on stderr; nothing else may escape.
#include <stdexcept>

#include "FuzzInputFile.h"
#include "Simulator/Simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Fuzz::CInputFile input(".json");
    try
    {
        Simulator::loadBenchFile(input.write(data, size));
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
