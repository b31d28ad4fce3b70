// Writes the placeholder slave-FIFO firmware image, which the simulated FX3 boot loader accepts and
// recognises. Real hardware needs the real firmware image in its place.
#include <cstdio>
#include <fstream>

#include "Simulator/Fx3/Fx3FirmwareImage.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output .img file>\n", argv[0]);
        return 2;
    }
    const auto bytes = Simulator::placeholderFirmwareImageBytes();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
