#pragma once
// What another program leaves on an FX3 that runs the slave-FIFO firmware when it ends in the middle of a
// command, and flash contents that look like the answers a recovery waits for: for tests of the channel that
// opens the device next.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CyUsb/CyUsbDevice.h"

namespace TestSupport
{
using Fx3Packet = std::vector<std::uint8_t>;

// A packet of little-endian words, padded with 0xFF as the firmware pads its answers.
inline Fx3Packet Fx3Words(const std::vector<std::uint32_t>& words, std::size_t packetSize)
{
    Fx3Packet packet(packetSize, 0xFF);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            packet[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    return packet;
}

// Whether a line of the simulated FX3's trace ("command code p1 p2 p3") is a recovery's marker: a command
// the firmware does not know, with the high bit set, that is not the first word of a filler packet.
inline bool IsFx3StepMarker(const std::string& traceLine)
{
    if (traceLine.rfind("command ", 0) != 0)
        return false;
    const unsigned long code = std::stoul(traceLine.substr(8));
    return code >= 0x80000000ul && code != 0xFFFFFFFFul;
}

// The codes of the markers in a trace of the simulated FX3, in the order they came.
inline std::vector<std::uint32_t> Fx3StepMarkersIn(const std::vector<std::string>& trace)
{
    std::vector<std::uint32_t> codes;
    for (const std::string& line : trace)
        if (IsFx3StepMarker(line))
            codes.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(8))));
    return codes;
}

struct Fx3Lookalike_t
{
    const char* name;
    std::vector<Fx3Packet> packets; // at consecutive packet boundaries
};

// Flash contents at packet boundaries that look like what could end a recovery: a firmware's refusal of the
// version command, a version answer (plausible, and the simulated device's own exactly), both in a row, the
// acknowledgements of commands the firmware does not know, and that of the marker a recovery last sent.
inline std::vector<Fx3Lookalike_t> Fx3Lookalikes(std::uint32_t lastMarker, std::size_t packetSize)
{
    auto reply = [packetSize](std::vector<std::uint8_t> version, std::uint8_t fill) {
        Fx3Packet packet(packetSize, fill);
        std::copy(version.begin(), version.end(), packet.begin());
        return packet;
    };
    const Fx3Packet refusal = Fx3Words({1, 0x46}, packetSize);
    const Fx3Packet acknowledgement = Fx3Words({1, 0}, packetSize);
    Fx3Packet acknowledgementAmidData = acknowledgement;
    for (std::size_t i = 8; i < packetSize; ++i)
        acknowledgementAmidData[i] = static_cast<std::uint8_t>(i * 29);
    return {
        {"a refusal of the version command", {refusal}},
        {"a plausible version and an acknowledgement", {reply({5, 7, 0, 0}, 0x3C), acknowledgementAmidData}},
        {"a refusal, then a version and an acknowledgement",
         {refusal, reply({3, 0, 2, 9}, 0xFF), acknowledgement}},
        {"the device's own version answer, exactly", {reply({2, 1, 0, 1}, 0xFF), acknowledgement}},
        {"acknowledgements of unknown commands",
         {Fx3Words({0x80000000, 0x46}, packetSize), Fx3Words({0xFFFFFFFF, 0x46}, packetSize),
          Fx3Words({0xC0DE0001, 0x46}, packetSize)}},
        {"the acknowledgement of the last recovery's marker", {Fx3Words({lastMarker, 0x46}, packetSize)}},
    };
}

// A region of flash that holds a lookalike twice, from its second packet on (a reader that took one packet
// meets it next), the rest a pattern.
inline std::vector<std::uint8_t> Fx3RegionWithLookalike(const Fx3Lookalike_t& lookalike, std::size_t length,
                                                        std::size_t packetSize)
{
    std::vector<std::uint8_t> region(length);
    for (std::size_t i = 0; i < length; ++i)
        region[i] = static_cast<std::uint8_t>(0x77 + i * 7 + (i >> 8));
    for (std::size_t copy = 0; copy < 2; ++copy)
        for (std::size_t i = 0; i < lookalike.packets.size(); ++i)
            std::copy(lookalike.packets[i].begin(), lookalike.packets[i].end(),
                      region.begin() + static_cast<std::ptrdiff_t>(
                                           (1 + copy * (lookalike.packets.size() + 1) + i) * packetSize));
    return region;
}

// A program that sends a command and that many data packets of its own on command-OUT, takes that many
// packets of the answer on response-IN, and ends (device 0 under the given GUID).
inline void AbandonFx3Command(GUID guid, std::uint32_t code, const std::vector<std::uint32_t>& parameters,
                              std::size_t packetsSent, std::size_t packetsTaken)
{
    CCyUSBDevice device(guid);
    ASSERT_TRUE(device.Open(0));
    const auto packetSize = static_cast<std::size_t>(device.EndPoints(3)->MaxPktSize());
    std::vector<std::uint32_t> words{code};
    words.insert(words.end(), parameters.begin(), parameters.end());
    Fx3Packet packet = Fx3Words(words, packetSize);
    std::int32_t transferred = static_cast<std::int32_t>(packetSize);
    ASSERT_TRUE(device.EndPoints(3)->XferData(packet.data(), transferred));
    for (std::size_t i = 0; i < packetsSent; ++i)
    {
        packet.assign(packetSize, static_cast<std::uint8_t>(0x40 + i));
        transferred = static_cast<std::int32_t>(packetSize);
        ASSERT_TRUE(device.EndPoints(3)->XferData(packet.data(), transferred));
    }
    for (std::size_t i = 0; i < packetsTaken; ++i)
    {
        packet.assign(packetSize, 0);
        transferred = static_cast<std::int32_t>(packetSize);
        ASSERT_TRUE(device.EndPoints(4)->XferData(packet.data(), transferred));
    }
    device.Close();
}

// The data phases another program can leave the firmware in: an FPGA configuration and a module flash
// program announced for that many packets, of which it sent one.
inline void AbandonFx3FpgaConfiguration(GUID guid, std::size_t packets, std::size_t packetSize)
{
    AbandonFx3Command(guid, 11, {static_cast<std::uint32_t>(packets * packetSize)}, 1, 0);
}

inline void AbandonFx3FlashProgram(GUID guid, std::uint32_t address, std::size_t packets,
                                   std::size_t packetSize)
{
    AbandonFx3Command(guid, 4, {1, address / 256, static_cast<std::uint32_t>(packets * packetSize / 256)}, 1,
                      0);
}
} // namespace TestSupport
