/*
 * Turns the JSON description of simulated chips into devices on a bench and registers that loader
 * with the bench core. Each chip is built from its settings first; EEPROM presence, user area and
 * port wirings are then applied to the finished object. Missing keys keep their defaults, while
 * bad values throw, and the section loader puts the section's name in front of the message.
 */
#include "Simulator/Ftdi/FtdiBench.h"

#include "Simulator/Bench/BenchNumbers.h"
#include "Simulator/Bench/PortWiringTypes.h"
#include "Simulator/Ftdi/FtdiBackend.h"
#include "Simulator/Ftdi/FtdiPortWirings.h"
#include "Simulator/Ftdi/PortAttachment.h"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
// Callers pass the D2XX field size less one as the maximum, which leaves room for the terminating
// zero. Length is counted in bytes, so a non-ASCII letter in UTF-8 uses up more than one. The
// default is returned without a length check.
std::string text(const nlohmann::json& chip, const char* key, const std::string& otherwise,
                 std::size_t maximum)
{
    if (!chip.contains(key))
        return otherwise;
    if (!chip.at(key).is_string())
        throw std::runtime_error(std::string("\"") + key + "\" must be a text");
    auto value = chip.at(key).get<std::string>();
    if (value.size() > maximum)
        throw std::runtime_error(std::string("\"") + key + "\" is longer than " + std::to_string(maximum) +
                                 " characters");
    return value;
}

// Returns -1 when the chip names no COM port for this port, which keeps "none" apart from every
// number a file can give.
std::int32_t comPort(const nlohmann::json& chip, const char* port)
{
    if (!chip.contains("comPorts") || !chip.at("comPorts").contains(port))
        return -1;
    return static_cast<std::int32_t>(benchUnsigned(chip.at("comPorts").at(port), "comPorts", 255));
}

Ft2232hTiming_t timingOf(const nlohmann::json& chip)
{
    Ft2232hTiming_t timing;
    if (!chip.contains("timing"))
        return timing;
    const auto& given = chip.at("timing");
    // One limit serves every unit: 3600000000 is an hour for a key in microseconds but 3.6 seconds
    // for one in nanoseconds.
    auto field = [&given](const char* key) { return benchUnsigned(given.at(key), key, 3600000000ull); };
    // Writes to the target only when the key is present, so the default set by the timing
    // structure survives otherwise.
    auto microseconds = [&given, &field](const char* key, Os::Duration& target) {
        if (given.contains(key))
            target = std::chrono::microseconds(field(key));
    };
    auto nanoseconds = [&given, &field](const char* key, Os::Duration& target) {
        if (given.contains(key))
            target = std::chrono::nanoseconds(field(key));
    };
    microseconds("usbRoundTripUs", timing.usbRoundTrip);
    microseconds("usbWriteUs", timing.usbWrite);
    nanoseconds("usbByteNs", timing.usbByte);
    // Files written before the per-command time had its own name call it an overhead.
    nanoseconds("commandOverheadNs", timing.commandTime);
    // Read after the older key so that it wins when a file has both: an overhead of 100 and a
    // command time of 150 give 150.
    nanoseconds("commandTimeNs", timing.commandTime);
    microseconds("listingUs", timing.listing);
    microseconds("portDetailsUs", timing.portDetails);
    microseconds("openUs", timing.open);
    if (given.contains("reenumerationMs"))
        timing.reenumeration = std::chrono::milliseconds(field("reenumerationMs"));
    return timing;
}

Ft2232hSettings_t settingsOf(const nlohmann::json& chip, std::size_t index)
{
    Ft2232hSettings_t settings;
    char serial[16];
    // Index 0 gives "SIM00001" and index 11 gives "SIM00012"; the buffer caps the default at 15
    // characters.
    std::snprintf(serial, sizeof(serial), "SIM%05zu", index + 1);
    settings.serialNumber = text(chip, "serialNumber", serial, FT_EE_SERIAL_NUMBER_SIZE - 1);
    settings.description = text(chip, "description", settings.description, FT_EE_DESCRIPTION_SIZE - 1);
    settings.manufacturer = text(chip, "manufacturer", settings.manufacturer, FT_EE_MANUFACTURER_SIZE - 1);
    settings.manufacturerId =
        text(chip, "manufacturerId", settings.manufacturerId, FT_EE_MANUFACTURER_ID_SIZE - 1);
    // The limit stops one short of the largest 32-bit value because port B's ID is one higher. By
    // default the third chip, index 2, gets 0x1011 + 0x200 = 0x1211.
    settings.locationId =
        chip.contains("locationId")
            ? static_cast<std::uint32_t>(benchUnsigned(chip.at("locationId"), "locationId", 0xFFFFFFFE))
            : static_cast<std::uint32_t>(0x1011 + 0x100 * index);
    settings.highSpeed = chip.value("highSpeed", true);
    if (chip.contains("userAreaSize"))
        settings.userAreaSize =
            static_cast<std::uint32_t>(benchUnsigned(chip.at("userAreaSize"), "userAreaSize", 4096));
    settings.comPortA = comPort(chip, "A");
    settings.comPortB = comPort(chip, "B");
    settings.timing = timingOf(chip);
    return settings;
}

void wirePort(CFt2232hPort& port, const nlohmann::json& description)
{
    // Low is wired before high whatever the order in the file; other keys are ignored.
    for (const char* lineSet : {"low", "high"})
    {
        if (!description.contains(lineSet))
            continue;
        const auto& items = description.at(lineSet);
        if (!items.is_array())
            throw std::runtime_error(std::string("\"") + lineSet + "\" lists the wirings of a line set");
        CPortLines& lines = std::string(lineSet) == "low" ? port.lowLines() : port.highLines();
        for (const auto& item : items)
        {
            auto wiring = makePortWiring(item);
            // A wiring that is also an attachment gets the whole port and is not added to the line
            // set. attachTo() is not told which set listed it, and the local handle is dropped at
            // the end of this pass.
            if (auto* attachment = dynamic_cast<IPortAttachment*>(wiring.get()))
                attachment->attachTo(port);
            else
                lines.attach(std::move(wiring));
        }
    }
}

std::shared_ptr<CFt2232h> makeChip(const nlohmann::json& description, std::size_t index)
{
    if (!description.is_object())
        throw std::runtime_error("an FT2232H is described by a JSON object");
    auto chip = std::make_shared<CFt2232h>(settingsOf(description, index));
    if (description.contains("eepromPresent") && !description.at("eepromPresent").get<bool>())
        chip->setEepromPresent(false);
    if (description.contains("userArea"))
    {
        std::vector<std::uint8_t> bytes;
        for (const auto& value : description.at("userArea"))
            bytes.push_back(static_cast<std::uint8_t>(benchUnsigned(value, "userArea", 0xFF)));
        if (FT_STATUS status = chip->writeUserAreaDirectly(bytes); status != FT_OK)
            throw std::runtime_error("\"userArea\" does not fit the EEPROM's user area");
    }
    if (description.contains("ports"))
    {
        for (const auto& entry : description.at("ports").items())
        {
            // Checked before the first character is taken, so port() is only ever asked for 'A' or
            // 'B', even if the key is empty.
            if (entry.key() != "A" && entry.key() != "B")
                throw std::runtime_error("an FT2232H has ports \"A\" and \"B\", not \"" + entry.key() + "\"");
            wirePort(chip->port(entry.key()[0]), entry.value());
        }
    }
    return chip;
}
} // namespace

void loadFt2232hSection(CBench& bench, const nlohmann::json& section)
{
    // Numbering continues from the chips already on the bench, so default serial numbers and
    // location IDs do not repeat across sections. Chips are added as they are built: if the third
    // entry is bad, the first two stay on the bench.
    std::size_t index = bench.devicesOf<CFt2232h>().size();
    try
    {
        if (section.is_array())
            for (const auto& chip : section)
                bench.addDevice(makeChip(chip, index++));
        else
            bench.addDevice(makeChip(section, index));
    }
    catch (const std::runtime_error& error)
    {
        throw std::runtime_error(std::string("\"ft2232h\" section: ") + error.what());
    }
    catch (const nlohmann::json::exception& error)
    {
        // Exceptions of the JSON library do not derive from std::runtime_error, so they need their
        // own handler to leave as the type callers are promised.
        throw std::runtime_error(std::string("\"ft2232h\" section: ") + error.what());
    }
}

void registerFtdiBench()
{
    // A null bench installs a null backend, since a CFtdiBackend dereferences its bench in every
    // call.
    registerBenchInstaller([](const std::shared_ptr<CBench>& bench) {
        Ftd2xx::installFtd2xxBackend(bench ? std::make_shared<CFtdiBackend>(bench) : nullptr);
    });
    registerBenchSection("ft2232h", loadFt2232hSection);
    registerFtdiPortWirings();
}
} // namespace Simulator
