/*
 * Builds a simulated flash from its JSON description: it picks the part, loads the starting cells,
 * then applies the stuck bits, the stuck busy state and the busy-time settings. The part has to
 * come first because its size bounds the contents and the stuck-bit addresses. A value that fails
 * a check ends in an exception, and the flash is returned only after the last step, so the caller
 * gets no half-configured one.
 */
#include "Simulator/Spi/SpiFlashBench.h"

#include "Simulator/Bench/BenchNumbers.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
// Returns an empty vector when neither key is present, which leaves the cells erased. When both
// are present the file's bytes replace the array's, though the array is still checked first.
std::vector<std::uint8_t> contentsOf(const nlohmann::json& description)
{
    std::vector<std::uint8_t> data;
    if (description.contains("contents"))
    {
        const auto& bytes = description.at("contents");
        if (!bytes.is_array())
            throw std::runtime_error("\"contents\" must be an array of bytes");
        for (const auto& value : bytes)
            data.push_back(static_cast<std::uint8_t>(benchUnsigned(value, "contents", 0xFF)));
    }
    if (description.contains("contentsFile"))
    {
        const auto path = description.at("contentsFile").get<std::string>();
        // Binary mode keeps the bytes exact where text mode would translate line ends, and the
        // stream-buffer iterators below do not skip whitespace.
        std::ifstream file(path, std::ios::binary);
        if (!file)
            throw std::runtime_error("cannot read flash contents file " + path);
        data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return data;
}
} // namespace

std::shared_ptr<CSpiFlash> makeSpiFlash(const nlohmann::json& description)
{
    if (!description.is_object())
        throw std::runtime_error("a SPI flash is described by a JSON object");
    std::string partName = description.value("part", defaultSpiFlashPartName());
    std::shared_ptr<CSpiFlash> flash;
    // The part lookup reports an unknown name as std::invalid_argument; it is rethrown with the
    // same text as the std::runtime_error that the header promises.
    try
    {
        flash = std::make_shared<CSpiFlash>(spiFlashPart(partName));
    }
    catch (const std::invalid_argument& error)
    {
        throw std::runtime_error(error.what());
    }
    const std::uint32_t size = flash->part().size;

    auto data = contentsOf(description);
    std::uint64_t offset = description.contains("contentsOffset")
                               ? benchUnsigned(description.at("contentsOffset"), "contentsOffset", size)
                               : 0;
    // The sum is 64 bits wide, so it cannot wrap before the comparison. Contents may end exactly
    // at the last cell: on a 16 MiB part one byte at offset 0xFFFFFF gives 0x1000000 and fits, two
    // bytes do not.
    if (offset + data.size() > size)
        throw std::runtime_error("flash contents run past the end of the " + partName);
    if (!data.empty())
        flash->load(static_cast<std::uint32_t>(offset), data);

    // Each entry must carry an address and a mask, as at() throws without them; a missing level
    // means stuck at 1.
    if (description.contains("stuckBits"))
        for (const auto& stuck : description.at("stuckBits"))
        {
            auto address = benchUnsigned(stuck.at("address"), "address", size - 1);
            auto mask = benchUnsigned(stuck.at("mask"), "mask", 0xFF);
            auto level = benchUnsigned(stuck.value("level", nlohmann::json(1u)), "level", 1);
            flash->stickBits(static_cast<std::uint32_t>(address), static_cast<std::uint8_t>(mask),
                             level == 1);
        }
    if (description.value("stuckBusy", false))
        flash->setStuckBusy(true);
    if (description.contains("timeScale"))
    {
        const auto& scale = description.at("timeScale");
        // The type is tested first, so get<double>() is not reached for a value that is not a
        // number.
        if (!scale.is_number() || scale.get<double>() < 0)
            throw std::runtime_error("\"timeScale\" must be a number of 0 or more");
        flash->setTimeScale(scale.get<double>());
    }
    if (description.contains("busyTimes"))
    {
        const auto& given = description.at("busyTimes");
        // A value that is not a string ends in the same error below as an unknown name, rather
        // than in the JSON library's own.
        const std::string kind = given.is_string() ? given.get<std::string>() : std::string();
        ESpiFlashBusyTimes busyTimes = ESpiFlashBusyTimes::Typical;
        if (kind == "maximum")
            busyTimes = ESpiFlashBusyTimes::Maximum;
        else if (kind == "spread")
            busyTimes = ESpiFlashBusyTimes::Spread;
        else if (kind != "typical")
            throw std::runtime_error("\"busyTimes\" must be \"typical\", \"maximum\" or \"spread\"");
        // Without a seed the generator starts from 1, so a spread repeats from run to run unless
        // the bench asks for another sequence.
        const auto seed = description.contains("busySeed")
                              ? benchUnsigned(description.at("busySeed"), "busySeed", 0xFFFFFFFFu)
                              : 1u;
        flash->setBusyTimes(busyTimes, static_cast<std::uint32_t>(seed));
    }
    return flash;
}
} // namespace Simulator
