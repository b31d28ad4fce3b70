/*
 * Builds simulated FX3 devices from the "fx3" section of a bench file and shows them to the USB
 * access kit. registerFx3Bench hands the bench core two hooks: one installs a backend that lists
 * the bench's devices, the other reads the section. For each description, makeFx3Device has the
 * device configured, its flashes and I2C devices attached, then started, and last given its
 * faults. Small helpers check each key and throw std::runtime_error with a message that begins
 * with "fx3:".
 */
#include "Simulator/Fx3/Fx3BenchFile.h"

#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "CyUsb/CyUsbBackend.h"
#include "Simulator/Bench/BenchNumbers.h"
#include "Simulator/I2c/I2cBenchTypes.h"
#include "Simulator/Module/ModuleBaseBoard.h"
#include "Simulator/Spi/SpiFlashBench.h"

namespace Simulator
{
namespace
{
// The bus as the kit sees it: every FX3 of the bench that is on the bus now.
class CFx3BenchBackend : public CyUsb::IUsbBackend
{
public:
    // The weak pointer keeps the backend from prolonging the bench's life; once the bench is gone,
    // the device list is simply empty.
    explicit CFx3BenchBackend(std::weak_ptr<CBench> bench) : m_bench(std::move(bench)) {}

    std::vector<std::shared_ptr<CyUsb::IUsbDevice>> devices() override
    {
        std::vector<std::shared_ptr<CyUsb::IUsbDevice>> found;
        if (auto bench = m_bench.lock())
            for (const auto& device : bench->devicesOf<CFx3Device>())
                if (auto usb = device->usbDevice())
                    found.push_back(usb);
        return found;
    }

private:
    std::weak_ptr<CBench> m_bench;
};

// The fallback stands in only for an absent key; a present key of another type, even null, is
// refused.
std::string text(const nlohmann::json& description, const std::string& key, const std::string& fallback)
{
    if (!description.contains(key))
        return fallback;
    if (!description.at(key).is_string())
        throw std::runtime_error("fx3: \"" + key + "\" must be a text");
    return description.at(key).get<std::string>();
}

void requireObject(const nlohmann::json& description, const std::string& what)
{
    if (!description.is_object())
        throw std::runtime_error("fx3: " + what + " must be a JSON object");
}

// The list under the key, empty when the key is absent.
nlohmann::json list(const nlohmann::json& description, const std::string& key)
{
    if (!description.contains(key))
        return nlohmann::json::array();
    if (!description.at(key).is_array())
        throw std::runtime_error("fx3: \"" + key + "\" must be a list");
    return description.at(key);
}

// The key is required here. Callers with an optional key test for it first and supply their own
// default.
std::uint64_t number(const nlohmann::json& description, const std::string& key, std::uint64_t maximum)
{
    requireObject(description, "the holder of \"" + key + "\"");
    if (!description.contains(key))
        throw std::runtime_error("fx3: \"" + key + "\" is missing");
    return benchUnsigned(description.at(key), key, maximum);
}

Fx3FirmwareVersion parseVersion(const std::string& value)
{
    Fx3FirmwareVersion version{};
    std::istringstream stream(value);
    for (std::size_t i = 0; i < version.size(); ++i)
    {
        unsigned part = 0;
        // The order matters: the number is read first, then the dot after it is consumed, and only
        // for the first three parts, since none follows the fourth.
        if (!(stream >> part) || part > 255 || (i < 3 && stream.get() != '.'))
            throw std::runtime_error("fx3: firmware version \"" + value + "\" is not four numbers a.b.c.d");
        version[i] = static_cast<std::uint8_t>(part);
    }
    return version;
}

EFx3TransferFault transferFaultKind(const std::string& kind)
{
    if (kind == "noAnswer")
        return EFx3TransferFault::NoAnswer;
    if (kind == "stall")
        return EFx3TransferFault::Stall;
    if (kind == "shortPacket")
        return EFx3TransferFault::ShortPacket;
    throw std::runtime_error("fx3: unknown transfer fault \"" + kind + "\"");
}

// Arms the faults one after another on the device. Keys that are absent leave the device as it is,
// and a bad entry throws after the entries before it were already applied.
void loadFaults(CFx3Device& device, const nlohmann::json& faults)
{
    requireObject(faults, "\"faults\"");
    if (faults.contains("refuseOpens"))
        device.refuseOpens(static_cast<unsigned>(number(faults, "refuseOpens", 1000000)));
    if (faults.contains("endpointCount"))
        device.setFirmwareEndpointCount(static_cast<unsigned>(number(faults, "endpointCount", 15)));
    if (faults.contains("unplugAfterTransfers"))
        device.unplugAfterTransfers(static_cast<unsigned>(number(faults, "unplugAfterTransfers", 1u << 30)));
    // The list names commands to switch off; each is range-checked as 32 bits before the cast, so
    // no code is silently cut short.
    for (const auto& code : list(faults, "unsupportedCommands"))
        device.setCommandUnsupported(
            static_cast<std::uint32_t>(benchUnsigned(code, "unsupportedCommands", 0xFFFFFFFF)), true);
    for (const auto& item : list(faults, "transfers"))
    {
        requireObject(item, "a transfer fault");
        Fx3TransferFault_t fault{};
        // The endpoint alone has no default. {"endpoint": 130} gives a NoAnswer fault on 0x82 with
        // count 1 and length 0.
        fault.endpoint = static_cast<std::uint8_t>(number(item, "endpoint", 0xFF));
        fault.kind = transferFaultKind(text(item, "kind", "noAnswer"));
        fault.count = item.contains("count") ? static_cast<unsigned>(number(item, "count", 1u << 30)) : 1;
        fault.length = item.contains("length") ? static_cast<std::uint32_t>(number(item, "length", 1024)) : 0;
        device.injectTransferFault(fault);
    }
    for (const auto& item : list(faults, "acks"))
    {
        requireObject(item, "an acknowledgement fault");
        Fx3AckFault_t fault{};
        const std::string kind = text(item, "kind", "status");
        // The kind is checked before the choice below, which would otherwise take a misspelt kind
        // for a wrong echo.
        if (kind != "status" && kind != "wrongEcho")
            throw std::runtime_error("fx3: unknown acknowledgement fault \"" + kind + "\"");
        fault.kind = kind == "status" ? EFx3AckFault::Status : EFx3AckFault::WrongEcho;
        // An empty object is a valid entry: kind status, command 0, value 1, count 1.
        fault.command =
            item.contains("command") ? static_cast<std::uint32_t>(number(item, "command", 0xFFFFFFFF)) : 0;
        fault.value =
            item.contains("value") ? static_cast<std::uint32_t>(number(item, "value", 0xFFFFFFFF)) : 1;
        fault.count = item.contains("count") ? static_cast<unsigned>(number(item, "count", 1u << 30)) : 1;
        device.injectAckFault(fault);
    }
}

// The module's FPGA and the base board's system controller, described as for a module board on an FT2232H.
void loadModule(CFx3Device& device, const nlohmann::json& module)
{
    requireObject(module, "\"module\"");
    // Flash contents have their own key beside "module", so a flash named here is refused rather
    // than passed on.
    if (module.contains("flashPart"))
        throw std::runtime_error(
            "fx3: the module's flash is described by \"moduleFlash\", not \"flashPart\"");
    ModuleBoardConfig_t config;
    try
    {
        config = moduleBoardConfigOf(module);
    }
    catch (const std::runtime_error& error)
    {
        // Only the reader's own errors get the section name here; JSON library exceptions are of
        // another family and go on to makeFx3Device.
        throw std::runtime_error(std::string("fx3: \"module\": ") + error.what());
    }
    device.moduleFpga()->setConfig(config.fpga);
    // The controller joins the devices of the "i2c" list, which buildFx3Device has attached by
    // now.
    device.attachI2cDevice(makeSystemController(config));
}

// Devices are added one at a time, so when a description is refused, those before it in the list
// are already on the bench.
void loadSection(CBench& bench, const nlohmann::json& section)
{
    if (section.is_array())
    {
        for (const auto& description : section)
            bench.addDevice(makeFx3Device(description));
    }
    else
        bench.addDevice(makeFx3Device(section));
}
// Works in a fixed order: configuration, flashes and their contents, I2C devices and module,
// counters, start, faults. Storage has to be filled before the start, because a boot from flash
// reads what is there at that moment. An exception at any step drops the half-built device.
std::shared_ptr<CFx3Device> buildFx3Device(const nlohmann::json& description)
{
    requireObject(description, "a device");
    Fx3DeviceConfig_t config;
    // The configuration's own default serves as fallback, so an absent serial leaves it unchanged.
    config.serialNumber = text(description, "serial", config.serialNumber);
    const std::string speed = text(description, "speed", "super");
    if (speed == "full")
        config.speed = EFx3Speed::Full;
    else if (speed == "high")
        config.speed = EFx3Speed::High;
    else if (speed != "super")
        throw std::runtime_error("fx3: speed \"" + speed + "\" is none of full, high, super");
    if (description.contains("hardwareConfiguration"))
        config.hardwareConfiguration =
            static_cast<std::uint8_t>(number(description, "hardwareConfiguration", 255));
    if (description.contains("reenumerationMs"))
        config.reenumerationDelay = std::chrono::milliseconds(number(description, "reenumerationMs", 60000));

    auto device = std::make_shared<CFx3Device>(config);
    // Kept beyond the attaching so that a firmware image can still be written into the same flash
    // below.
    std::shared_ptr<CSpiFlash> bootFlash;
    if (description.contains("bootFlash"))
    {
        bootFlash = makeSpiFlash(description.at("bootFlash"));
        device->attachBootFlash(bootFlash);
    }
    // An absent key and an explicit "none" mean the same: the flash keeps what its description
    // gave it.
    const std::string image = text(description, "bootFlashImage", "none");
    if (image != "none")
    {
        // An image without a flash to hold it is an error, not something to ignore.
        if (!bootFlash)
            throw std::runtime_error("fx3: \"bootFlashImage\" needs a \"bootFlash\"");
        if (image == "placeholder")
            bootFlash->load(0, placeholderFirmwareImageBytes());
        else if (image == "olderFirmware")
            bootFlash->load(0, modelFirmwareImageBytes({EFx3FirmwareKind::Obsolete, {1, 0, 0, 0}}));
        else
            throw std::runtime_error("fx3: unknown \"bootFlashImage\" \"" + image + "\"");
    }
    if (description.contains("moduleFlash"))
        device->attachModuleFlash(makeSpiFlash(description.at("moduleFlash")));
    for (const auto& item : list(description, "i2c"))
        device->attachI2cDevice(makeI2cDevice(item));
    if (description.contains("module"))
        loadModule(*device, description.at("module"));
    // Checked apart so that the message names the key; value() below would raise a library error
    // for another type.
    if (description.contains("fpgaBroken") && !description.at("fpgaBroken").is_boolean())
        throw std::runtime_error("fx3: \"fpgaBroken\" must be true or false");
    if (description.value("fpgaBroken", false))
        device->setFpgaBroken(true);
    // Without the key this is an empty object and the loop does nothing; a list or a number is
    // refused.
    const nlohmann::json counters = description.value("counters", nlohmann::json::object());
    requireObject(counters, "\"counters\"");
    for (const auto& item : counters.items())
        device->setCounter(item.key(),
                           static_cast<std::uint32_t>(benchUnsigned(item.value(), item.key(), 0xFFFFFFFF)));

    const std::string running = text(description, "running", "bootFlash");
    // Parsed whatever "running" says, so a malformed version is refused even for a device that
    // boots from flash and does not use it.
    const Fx3FirmwareVersion version = parseVersion(text(description, "firmwareVersion", "2.1.0.1"));
    if (running == "bootFlash")
        device->powerOn();
    else if (running == "bootLoader")
        device->runBootLoader();
    else if (running == "firmware")
        device->runFirmware(EFx3FirmwareKind::SlaveFifo, version);
    else if (running == "olderFirmware")
        device->runFirmware(EFx3FirmwareKind::Obsolete, version);
    else
        throw std::runtime_error("fx3: \"running\" \"" + running +
                                 "\" is none of bootFlash, bootLoader, firmware, "
                                 "olderFirmware");
    // Set after the start, so the start itself runs without them.
    if (description.contains("faults"))
        loadFaults(*device, description.at("faults"));
    // A bench starts with its devices already on the bus.
    device->finishReenumeration();
    return device;
}
} // namespace

std::shared_ptr<CFx3Device> makeFx3Device(const nlohmann::json& description)
{
    // The checks above name what they refuse; this catches what the JSON library itself refuses (a value
    // of the wrong type deep inside a section), so that one kind of exception leaves the reader.
    try
    {
        return buildFx3Device(description);
    }
    catch (const nlohmann::json::exception& error)
    {
        throw std::runtime_error(std::string("fx3: ") + error.what());
    }
}

void registerFx3Bench()
{
    // The installer runs with a bench to show or with a null pointer; a null bench installs a null
    // backend in place of the former one.
    registerBenchInstaller([](const std::shared_ptr<CBench>& bench) {
        CyUsb::installBackend(bench ? std::make_shared<CFx3BenchBackend>(bench) : nullptr);
    });
    registerBenchSection("fx3", loadSection);
}
} // namespace Simulator
