/*
 * Simulates a base board that connects one port's bus to a flash, an FPGA or an I2C bus, and logs
 * what the host does. Small wiring objects on the port forward pin changes to the board, where
 * control-line writes choose the route and bus traffic goes to the target of that route. Opens,
 * closes, control-line accesses and routed SPI bytes end up in one trace, with the time slept
 * between them. Route, bus levels and trace share m_mutex; methods whose names end in Locked need
 * it held already.
 */
#include "Simulator/Module/ModuleBaseBoard.h"

#include "Simulator/Spi/SpiFlashParts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Simulator
{
namespace
{
constexpr std::uint8_t kDoneLine = 0x02;
// The host drives this line low to reach the flash, and reads the FPGA's INIT_N on the same bit.
constexpr std::uint8_t kInitLine = 0x04;
constexpr std::uint8_t kProgramLine = 0x08;
constexpr std::uint8_t kConfigurationSelectLine = 0x10;
constexpr std::uint8_t kI2cEnableLine = 0x40;
// Has the same value as kProgramLine but belongs to the low byte, so the two must not be mixed.
constexpr std::uint8_t kChipSelectLine = 0x08; // ADBUS3, the SPI channels' chip select

// The control lines of one port as the board sees them.
class CControlLines : public IPortWiring
{
public:
    CControlLines(std::shared_ptr<CModuleBaseBoard> board, char port)
        : m_board(std::move(board)), m_port(port)
    {
    }
    void drive(std::uint8_t levels, std::uint8_t outputs) override
    {
        m_board->controlLinesDriven(m_port, levels, outputs);
    }
    // Reading has a side effect: the board records it in the trace and ends the SPI transfer in
    // progress.
    std::uint8_t sense() override { return m_board->controlLinesRead(m_port); }

private:
    std::shared_ptr<CModuleBaseBoard> m_board;
    const char m_port;
};

// The low byte of port B: the SPI and I2C buses, routed by the control lines.
class CBusLines : public IPortWiring, public IByteShifter
{
public:
    // The shared pointer keeps the board alive for as long as the port holds this wiring. The
    // board stores no pointer to the port, so the two form no ownership cycle.
    explicit CBusLines(std::shared_ptr<CModuleBaseBoard> board) : m_board(std::move(board)) {}
    void drive(std::uint8_t levels, std::uint8_t outputs) override { m_board->busDriven(levels, outputs); }
    std::uint8_t sense() override { return m_board->busSensed(); }
    bool acceptsBytes(const ShiftShape_t& shape, std::uint8_t levels, std::uint8_t outputs) override
    {
        return m_board->busAcceptsBytes(shape, levels, outputs);
    }
    void shiftBytes(const ShiftShape_t& shape, const std::uint8_t* out, std::uint8_t* in,
                    std::uint32_t count) override
    {
        m_board->busShiftBytes(shape, out, in, count);
    }
    // Lets moduleBoardOn find the board again from a port's wirings.
    const std::shared_ptr<CModuleBaseBoard>& board() const { return m_board; }

private:
    std::shared_ptr<CModuleBaseBoard> m_board;
};

const char* routeName(EModuleBoardRoute route)
{
    switch (route)
    {
        case EModuleBoardRoute::Flash:
            return "flash";
        case EModuleBoardRoute::FpgaConfiguration:
            return "fpga";
        case EModuleBoardRoute::Boot:
            return "boot";
        case EModuleBoardRoute::I2c:
            return "i2c";
        case EModuleBoardRoute::None:
            break;
    }
    return "none";
}
} // namespace

EModuleBoardRoute moduleBoardRouteFor(std::uint8_t outputs, std::uint8_t levels)
{
    auto drivenLow = [&](std::uint8_t line) { return (outputs & line) != 0 && (levels & line) == 0; };
    auto drivenHigh = [&](std::uint8_t line) { return (outputs & line) != 0 && (levels & line) != 0; };
    if (drivenLow(kInitLine))
        return EModuleBoardRoute::Flash;
    if (drivenHigh(kConfigurationSelectLine))
        return EModuleBoardRoute::FpgaConfiguration;
    if (drivenLow(kConfigurationSelectLine) && drivenLow(kI2cEnableLine))
        return EModuleBoardRoute::Boot;
    if ((outputs & kConfigurationSelectLine) == 0 && drivenLow(kI2cEnableLine))
        return EModuleBoardRoute::I2c;
    return EModuleBoardRoute::None;
}

std::vector<std::string> describeModuleBoardTrace(const std::vector<ModuleBoardEvent_t>& events)
{
    std::vector<std::string> lines;
    char text[96];
    for (const auto& event : events)
    {
        // The cast drops fractions, so a sleep under one millisecond gives no line, and it is not
        // carried over to the next event.
        auto sleptMs = std::chrono::duration_cast<std::chrono::milliseconds>(event.sleptBefore).count();
        if (sleptMs > 0)
            lines.push_back("sleep " + std::to_string(sleptMs) + " ms");
        switch (event.kind)
        {
            case EModuleBoardEvent::Open:
                std::snprintf(text, sizeof(text), "open %c", event.port);
                break;
            case EModuleBoardEvent::Close:
                std::snprintf(text, sizeof(text), "close %c", event.port);
                break;
            case EModuleBoardEvent::GpioWrite:
                std::snprintf(text, sizeof(text), "write %c 0x%02X/0x%02X", event.port, event.direction,
                              event.level);
                break;
            case EModuleBoardEvent::GpioRead:
                std::snprintf(text, sizeof(text), "read %c 0x%02X", event.port, event.level);
                break;
            case EModuleBoardEvent::SpiTransfer:
                // A transfer of 1025 bytes to the FPGA with both flags set reads "spi fpga 1025
                // select release".
                std::snprintf(text, sizeof(text), "spi %s %u%s%s", routeName(event.route), event.bytes,
                              event.selectedAtStart ? " select" : "", event.releasedAtEnd ? " release" : "");
                break;
        }
        lines.emplace_back(text);
    }
    return lines;
}

std::shared_ptr<CI2cRegisterDevice> makeSystemController(const ModuleBoardConfig_t& config)
{
    auto controller = std::make_shared<CI2cRegisterDevice>(kSystemControllerAddress, 1, 256);
    controller->loadRegisters(kSystemControllerTypeRegister, {config.baseboardType});
    // The year goes in high byte first. The default 2016 is 0x07E0, so the four bytes are 0x07,
    // 0xE0, 9 and 13.
    controller->loadRegisters(kSystemControllerDateRegister,
                              {static_cast<std::uint8_t>(config.firmwareYear >> 8),
                               static_cast<std::uint8_t>(config.firmwareYear), config.firmwareMonth,
                               config.firmwareDay});
    // A missing controller is still created and attached, only silent, so
    // setSystemControllerPresent can bring it in later.
    controller->setResponding(config.systemController);
    return controller;
}

// Members are initialised in the order of their declaration. The flash and the FPGA must stay
// declared ahead of the decoders, which are built from them.
CModuleBaseBoard::CModuleBaseBoard(const ModuleBoardConfig_t& config)
    : m_flash(std::make_shared<CSpiFlash>(spiFlashPart(config.flashPart))),
      m_fpga(std::make_shared<CModuleFpga>(config.fpga)),
      m_flashBus(std::make_shared<CSpiBusDecoder>(m_flash)),
      m_fpgaBus(std::make_shared<CSpiBusDecoder>(m_fpga)), m_i2cBus(std::make_shared<CI2cBus>()),
      m_systemController(makeSystemController(config))
{
    m_i2cBus->attach(m_systemController);
    // Nothing is routed until the host drives a pattern.
    m_flashBus->drive(0xFF, 0);
    m_fpgaBus->drive(0xFF, 0);
}

void CModuleBaseBoard::attachTo(CFt2232hPort& port)
{
    // Needs a board that a std::shared_ptr already owns, so this cannot be called from the
    // constructor. The wirings and the open listener each hold a share of the board.
    auto self = shared_from_this();
    port.highLines().attach(std::make_shared<CControlLines>(self, port.letter()));
    port.lowLines().attach(std::make_shared<CBusLines>(self));
    char letter = port.letter();
    port.setOpenListener([self, letter](bool open) { self->portOpened(letter, open); });
}

std::shared_ptr<CModuleBaseBoard> moduleBoardOn(CFt2232hPort& port)
{
    // Looks at the low byte only. A port joined through observeJtagPort has no CBusLines there and
    // gives null.
    for (const auto& wiring : port.lowLines().wirings())
        if (auto busLines = std::dynamic_pointer_cast<CBusLines>(wiring))
            return busLines->board();
    return nullptr;
}

void CModuleBaseBoard::observeJtagPort(CFt2232hPort& port)
{
    auto self = shared_from_this();
    // Leaves out the low byte, which attachTo would take as well. Writes arriving under a letter
    // other than B are traced but do not change the route.
    port.highLines().attach(std::make_shared<CControlLines>(self, port.letter()));
    char letter = port.letter();
    port.setOpenListener([self, letter](bool open) { self->portOpened(letter, open); });
}

void CModuleBaseBoard::setSystemControllerPresent(bool present)
{
    m_systemController->setResponding(present);
}

EModuleBoardRoute CModuleBaseBoard::route() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_route;
}

std::vector<ModuleBoardEvent_t> CModuleBaseBoard::trace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trace;
}

void CModuleBaseBoard::clearTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_trace.clear();
    // With the trace empty there is no event to add bytes to, so a transfer still running must
    // start a new one; busShiftBytes would otherwise use back() on an empty vector.
    m_transferOpen = false;
    // Sleep from before the clearing is not charged to the next event.
    m_sleptAtLastEvent = Os::totalSlept();
}

void CModuleBaseBoard::drive(std::uint8_t levels, std::uint8_t outputs)
{
    (void)levels;
    (void)outputs;
}

std::uint8_t CModuleBaseBoard::sense()
{
    return 0xFF;
}

void CModuleBaseBoard::recordLocked(ModuleBoardEvent_t event)
{
    Os::Duration slept = Os::totalSlept();
    // The stored total moves on with each event, so a sleep is counted once, for the event that
    // follows it.
    event.sleptBefore = slept - m_sleptAtLastEvent;
    event.at = Os::now();
    m_sleptAtLastEvent = slept;
    // Any recorded event ends the open transfer. Bytes shifted after a control-line write
    // therefore form a new event, even if chip select stayed low.
    m_transferOpen = false;
    m_trace.push_back(event);
}

IPortWiring* CModuleBaseBoard::targetLocked() const
{
    switch (m_route)
    {
        case EModuleBoardRoute::Flash:
            return m_flashBus.get();
        case EModuleBoardRoute::FpgaConfiguration:
            return m_fpgaBus.get();
        case EModuleBoardRoute::I2c:
            return m_i2cBus.get();
        // During boot the host's bus reaches nothing; the FPGA gets the flash contents through the
        // callback in controlLinesDriven.
        case EModuleBoardRoute::Boot:
        case EModuleBoardRoute::None:
            break;
    }
    return nullptr;
}

// Leaves out I2C, so a non-null result also tells callers that bit 3 of the bus is a chip select.
CSpiBusDecoder* CModuleBaseBoard::spiTargetLocked() const
{
    if (m_route == EModuleBoardRoute::Flash)
        return m_flashBus.get();
    if (m_route == EModuleBoardRoute::FpgaConfiguration)
        return m_fpgaBus.get();
    return nullptr;
}

void CModuleBaseBoard::controlLinesDriven(char port, std::uint8_t levels, std::uint8_t outputs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ModuleBoardEvent_t event;
    event.kind = EModuleBoardEvent::GpioWrite;
    event.port = port;
    event.direction = outputs;
    // Levels of input lines are masked out, so the trace shows only what the host really drives.
    event.level = static_cast<std::uint8_t>(levels & outputs);
    recordLocked(event);
    if (port != 'B')
        return;

    EModuleBoardRoute route = moduleBoardRouteFor(outputs, static_cast<std::uint8_t>(levels & outputs));
    if (route != m_route)
    {
        // targetLocked() depends on m_route, so the old target has to be released before the route
        // changes.
        if (IPortWiring* old = targetLocked())
            old->drive(0xFF, 0);
        m_route = route;
        m_chipSelectLow = false;
        // The new target gets the bus as the host last left it, since busDriven stores the levels
        // even while nothing is routed.
        if (IPortWiring* now = targetLocked())
            now->drive(m_busLevels, m_busOutputs);
        // Taken from the level already on the bus, so a select that was low before the switch is
        // not seen as falling at the next drive.
        m_chipSelectLow = spiTargetLocked() != nullptr && (m_busLevels & kChipSelectLine) == 0;
    }

    // An input line floats high through the board's pull-up, as PROG_B / nCONFIG do.
    bool programHigh = (levels & kProgramLine) != 0;
    // The stored level starts high, so the host must pull the line low once before a rise can
    // count.
    bool rose = programHigh && !m_programLineHigh;
    m_programLineHigh = programHigh;
    m_fpga->setProgramLine(programHigh);
    if (rose && m_route == EModuleBoardRoute::Boot)
        m_fpga->bootFrom([this](std::uint32_t address, std::uint32_t length) {
            std::uint32_t size = m_flash->part().size;
            // This test keeps size - address from wrapping around below. With a size of 1000, a
            // request for 200 bytes at 900 gives 100 bytes, and one at 1000 gives none.
            if (address >= size)
                return std::vector<std::uint8_t>();
            return m_flash->contents(address, std::min(length, size - address));
        });
}

std::uint8_t CModuleBaseBoard::controlLinesRead(char port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Lines start high and are only pulled low. On port B, neither DONE nor INIT_N high reads
    // 0xF9; other ports read 0xFF.
    std::uint8_t value = 0xFF;
    if (port == 'B')
    {
        if (!m_fpga->done())
            value = static_cast<std::uint8_t>(value & ~kDoneLine);
        if (!m_fpga->initN())
            value = static_cast<std::uint8_t>(value & ~kInitLine);
    }
    ModuleBoardEvent_t event;
    event.kind = EModuleBoardEvent::GpioRead;
    event.port = port;
    event.level = value;
    recordLocked(event);
    return value;
}

void CModuleBaseBoard::busDriven(std::uint8_t levels, std::uint8_t outputs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored before any routing, because a later route change replays these levels to the new
    // target.
    m_busLevels = levels;
    m_busOutputs = outputs;
    if (spiTargetLocked() != nullptr)
    {
        bool chipSelectLow = (levels & kChipSelectLine) == 0;
        if (chipSelectLow && !m_chipSelectLow)
        {
            // The fall is only remembered here and reported with the first bytes. A select that
            // falls and rises without bytes leaves no event, as the branch below clears the flag.
            m_selectPending = true;
            m_transferOpen = false;
        }
        else if (!chipSelectLow && m_chipSelectLow)
        {
            // An open transfer is the last event in the trace, so back() is the right one to mark.
            // If another event came in between, the flag is false and the release goes unmarked.
            if (m_transferOpen && !m_trace.empty())
                m_trace.back().releasedAtEnd = true;
            m_transferOpen = false;
            m_selectPending = false;
        }
        m_chipSelectLow = chipSelectLow;
    }
    if (IPortWiring* target = targetLocked())
        target->drive(levels, outputs);
}

std::uint8_t CModuleBaseBoard::busSensed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // On the SPI routes the lines read high here; the bytes a device returns come through
    // busShiftBytes.
    return m_route == EModuleBoardRoute::I2c ? m_i2cBus->sense() : 0xFF;
}

bool CModuleBaseBoard::busAcceptsBytes(const ShiftShape_t& shape, std::uint8_t levels, std::uint8_t outputs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // I2C has to see each line change, since its start and stop conditions are SDA edges while SCL
    // is high. Refusing whole bytes keeps it on drive() and sense().
    if (m_route == EModuleBoardRoute::I2c)
        return false;
    if (CSpiBusDecoder* target = spiTargetLocked())
        return target->acceptsBytes(shape, levels, outputs);
    // With no target, bytes are accepted too and busShiftBytes answers them with 0xFF.
    return true;
}

void CModuleBaseBoard::busShiftBytes(const ShiftShape_t& shape, const std::uint8_t* out, std::uint8_t* in,
                                     std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CSpiBusDecoder* target = spiTargetLocked();
    if (target == nullptr)
    {
        // Nothing is recorded for these bytes. The caller must provide room for count bytes in the
        // input buffer.
        for (std::uint32_t i = 0; i < count; ++i)
            in[i] = 0xFF;
        return;
    }
    target->shiftBytes(shape, out, in, count);
    // Successive calls add to one event until something closes it. One byte followed by 1024 under
    // the same select shows as 1025.
    if (!m_transferOpen)
    {
        ModuleBoardEvent_t event;
        event.kind = EModuleBoardEvent::SpiTransfer;
        event.route = m_route;
        event.selectedAtStart = m_selectPending;
        recordLocked(event);
        m_selectPending = false;
        // Must follow recordLocked, which clears the flag. From here until it is cleared, the last
        // trace entry is this transfer.
        m_transferOpen = true;
    }
    m_trace.back().bytes += count;
}

void CModuleBaseBoard::portOpened(char port, bool open)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ModuleBoardEvent_t event;
    event.kind = open ? EModuleBoardEvent::Open : EModuleBoardEvent::Close;
    event.port = port;
    // Opening or closing a port ends an open transfer but leaves the route and the stored bus
    // levels alone.
    recordLocked(event);
}
} // namespace Simulator
