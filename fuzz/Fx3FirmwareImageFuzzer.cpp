// A file offered as FX3 firmware can hold anything: judging it must end, must not crash, must give the same
// verdict for the file as for its bytes, and must accept only what reads back as the same image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CyUsb/Fx3Image.h"
#include "FuzzInputFile.h"
#include "Zandrel/Fx3FirmwareImageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Fuzz::CInputFile input(".img");
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::string problem = Zandrel::fx3FirmwareImageProblem(bytes);
    if (Zandrel::fx3FirmwareImageFileProblem(input.write(data, size)) != problem)
        std::abort();
    if (problem.empty() && CyUsb::buildFx3Image(CyUsb::parseFx3Image(bytes).image) != bytes)
        std::abort();
    return 0;
}
