/*
 * Writes a bench description into a new temporary folder, points KIV_BENCH and APPDATA there and
 * turns on virtual time before the first test runs, then deletes the folder after the last one.
 * The environment has to be registered with gtest before the tests start, and nothing may use the
 * library earlier. The helpers then find devices by serial number through the exported C functions
 * and read, write and generate test data.
 */
#pragma once
// The bench of a client program: written to a bench file that KIV_BENCH names before the library is first
// used, with the process in virtual time.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Os/Os.h"
#include "Zandrel/Zandrel.h"

namespace ZandrelClientTest
{
using Bytes = std::vector<std::uint8_t>;

class ClientBenchEnvironment : public ::testing::Environment
{
public:
    explicit ClientBenchEnvironment(std::string benchJson) : m_benchJson(std::move(benchJson)) {}

    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/zandrel-client-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        s_folder = pattern;
        // The stream is a temporary that closes at the end of this statement, so the description
        // is completely on disk before its path is published.
        std::ofstream(s_folder + "/bench.json") << m_benchJson;
        ::setenv("KIV_BENCH", (s_folder + "/bench.json").c_str(), 1);
        ::setenv("APPDATA", s_folder.c_str(), 1);
        Os::setVirtualTime(true);
    }

    void TearDown() override { std::system(("rm -rf '" + s_folder + "'").c_str()); }

    static const std::string& folder() { return s_folder; }

private:
    std::string m_benchJson;
    // Static, so that tests can ask for the folder without holding the environment object, which
    // gtest owns.
    static inline std::string s_folder;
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
        // The first device with a matching serial number decides: if its channel cannot be created
        // the result is null, and later devices are not tried.
        ZandrelChannelHandle channel = nullptr;
        return Zandrel_CreateChannel(enumerator, i, &channel) == ZANDREL_SUCCESS ? channel : nullptr;
    }
    return nullptr;
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes pattern(std::size_t length, std::uint8_t seed)
{
    Bytes bytes(length);
    // The product alone repeats every 256 bytes. The shifted term adds one for each 512 bytes, so
    // with seed 0 offset 0 holds 0 and offset 512 holds 1, and misplaced blocks are easier to
    // notice.
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 9));
    return bytes;
}
} // namespace ZandrelClientTest
