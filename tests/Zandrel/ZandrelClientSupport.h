#pragma once
// What the client programs share: their bench, written to a bench file that KIV_BENCH names before the
// library is first used, with the process in virtual time; and the calls that find a device's channel.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Os/Os.h"
#include "TestSupport/BenchFile.h"
#include "TestSupport/TestFiles.h"
#include "Zandrel.h"

namespace ZandrelClientTest
{
using Bytes = std::vector<std::uint8_t>;

// The library's logs land in the bench file's folder.
class ClientBenchEnvironment : public TestSupport::CBenchFileEnvironment
{
public:
    explicit ClientBenchEnvironment(std::string benchJson)
        : CBenchFileEnvironment(std::move(benchJson), TestSupport::BenchFileOptions_t{true, true})
    {
    }
};

inline std::string imagePath()
{
    return Os::programFolder() + "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img";
}

// Lets re-enumerating devices come back on the bus.
inline void settle()
{
    Os::sleepFor(std::chrono::seconds(2));
}

inline std::string serialOf(ZandrelDeviceEnumeratorHandle enumerator, std::uint8_t index)
{
    CypressFx3DeviceInfo_t info{};
    if (Zandrel_GetDeviceInfo(enumerator, index, &info, sizeof(info)) != ZANDREL_SUCCESS)
        return "";
    return info.SerialNumber;
}

// The channel of the device with that serial number, or null.
inline ZandrelChannelHandle channelFor(ZandrelDeviceEnumeratorHandle enumerator, const std::string& serial)
{
    std::uint8_t count = 0;
    if (Zandrel_GetConnectedDeviceCount(enumerator, &count) != ZANDREL_SUCCESS)
        return nullptr;
    for (std::uint8_t i = 0; i < count; ++i)
    {
        if (serialOf(enumerator, i) != serial)
            continue;
        ZandrelChannelHandle channel = nullptr;
        return Zandrel_CreateChannel(enumerator, i, &channel) == ZANDREL_SUCCESS ? channel : nullptr;
    }
    return nullptr;
}

inline Bytes readFile(const std::string& path)
{
    return TestSupport::ReadBytes(path);
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    TestSupport::WriteBytes(path, bytes);
}

inline Bytes pattern(std::size_t length, std::uint8_t seed)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 9));
    return bytes;
}
} // namespace ZandrelClientTest
