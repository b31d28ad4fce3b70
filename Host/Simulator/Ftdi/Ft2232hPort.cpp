/*
 * Models one port as the D2XX calls see it: its handle, settings and queues, and the time that
 * calls cost. Calls on an open port pass admit(), which applies scripted faults and turns away an
 * unplugged, closed or stale port. write() feeds the MPSSE engine, whose answers gather in
 * m_answers until read() takes them. m_mutex guards the port's own state and the chip's mutex what
 * both ports share; they are taken one after the other, never nested, which rules out a deadlock
 * between them. A port cycle makes an open handle stale until it is closed or opened again.
 */
#include "Simulator/Ftdi/Ft2232hPort.h"

#include "Simulator/Bench/Bench.h"

#include <algorithm>
#include <cstring>

namespace Simulator
{
namespace
{
constexpr std::uint32_t kFtdiId = 0x04036010;
// A full USB packet's worth of answer goes to the host without waiting for the latency timer.
constexpr std::size_t kPacketPayload = 510;
// Each port has 4 KiB of buffer each way.
constexpr std::uint32_t kChipBufferSize = 4096;
} // namespace

CFt2232hPort::CFt2232hPort(std::shared_ptr<CFt2232hChipState> chip, char letter)
    : m_chip(std::move(chip)), m_letter(letter), m_gpioInputs(std::make_shared<CLinePulls>()),
      m_engine(m_low, m_high)
{
    // The GPIO pulls hang on the high byte like any other wiring, so the engine reads them
    // together with whatever else is attached there.
    m_high.attach(m_gpioInputs);
    std::lock_guard<std::mutex> lock(m_chip->mutex());
    m_engine.setCommandTime(m_chip->settings().timing.commandTime);
}

// While off, write() still accepts and counts bytes but the engine does not see them, and read()
// finds nothing. Answers already queued stay there for when it is turned on again.
void CFt2232hPort::setAnswering(bool answering)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answering = answering;
}

void CFt2232hPort::setTracing(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_engine.setTracing(on);
}

std::vector<MpsseCommand_t> CFt2232hPort::trace() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine.trace();
}

void CFt2232hPort::clearTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_engine.clearTrace();
}

MpsseCounters_t CFt2232hPort::engineCounters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine.counters();
}

FtdiPortCounters_t CFt2232hPort::counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

bool CFt2232hPort::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

FtdiPortSettings_t CFt2232hPort::settings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

std::uint32_t CFt2232hPort::clockHz() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine.clockHz();
}

void CFt2232hPort::setCommandTime(Os::Duration time)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_engine.setCommandTime(time);
}

// Both ports share the one control pipe, so their requests queue behind each other. Call it with
// neither mutex held: the wait may include the other port's requests.
void CFt2232hPort::chargeControlRequest(Os::Duration time)
{
    m_chip->controlPipe().use(time);
}

// The gate of the calls that need an open port. A scripted error comes first and so shows even on
// a closed or unplugged port; a hit with status FT_OK lets the call go on and only hands its
// changes, such as a short count, to callers that pass applied.
FT_STATUS CFt2232hPort::admit(EFtdiCall call, FtdiFaultHit_t* applied)
{
    auto hit = m_faults.next(call);
    if (hit && hit->status != FT_OK)
        return hit->status;
    if (hit && applied != nullptr)
        *applied = *hit;
    {
        std::lock_guard<std::mutex> chipLock(m_chip->mutex());
        if (m_chip->unplugged())
            return FT_IO_ERROR;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A stale handle stays open in m_open but fails like a closed one, as the chip it belonged to
    // has left the bus.
    if (m_stale || !m_open)
        return FT_IO_ERROR;
    return FT_OK;
}

// Adds to admit() what only reads and writes need. Calls refused by admit() do not count towards
// pullCableAfter. The timing is copied out so that the transfer can run later under m_mutex alone.
FT_STATUS CFt2232hPort::admitTransfer(EFtdiCall call, FtdiFaultHit_t& applied, Ft2232hTiming_t& timing)
{
    FT_STATUS status = admit(call, &applied);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    // A cable pulled after a number of transfers goes with the transfer that reaches the number.
    if (!m_chip->countTransfer())
        return FT_IO_ERROR;
    timing = m_chip->settings().timing;
    return FT_OK;
}

// Call with m_mutex held. The levels are kept and only the output mask becomes 0, so the wirings
// see released lines.
void CFt2232hPort::releaseLines()
{
    // Leaving MPSSE mode makes every line an input again.
    m_low.drive(m_low.levels(), 0);
    m_high.drive(m_high.levels(), 0);
}

FT_STATUS CFt2232hPort::listing(FT_DEVICE_LIST_INFO_NODE& node)
{
    auto hit = m_faults.next(EFtdiCall::GetDeviceInfoDetail);
    if (hit && hit->status != FT_OK)
        return hit->status;
    Os::Duration detailsTime;
    {
        std::lock_guard<std::mutex> chipLock(m_chip->mutex());
        detailsTime = m_chip->settings().timing.portDetails;
    }
    chargeControlRequest(detailsTime);
    // Read before the chip's mutex is taken, because isOpen() locks m_mutex. A stale handle still
    // counts as open here.
    bool open = isOpen();
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    std::uint32_t index = m_letter == 'A' ? 0 : 1;
    node = FT_DEVICE_LIST_INFO_NODE{};
    node.Flags = (open ? FT_FLAGS_OPENED : 0) | (m_chip->settings().highSpeed ? FT_FLAGS_HISPEED : 0);
    node.Type = FT_DEVICE_2232H;
    node.ID = kFtdiId;
    // With the default location 0x1011, port A reports 0x1011 and port B 0x1012.
    node.LocId = m_chip->settings().locationId + index;
    std::string serial = m_chip->portSerialNumber(m_letter);
    std::string description = m_chip->portDescription(m_letter);
    // strncpy writes no terminator when the text fills the given size; copying one byte less into
    // the zeroed node keeps the last byte 0.
    std::strncpy(node.SerialNumber, serial.c_str(), sizeof(node.SerialNumber) - 1);
    std::strncpy(node.Description, description.c_str(), sizeof(node.Description) - 1);
    return FT_OK;
}

FT_STATUS CFt2232hPort::open()
{
    auto hit = m_faults.next(EFtdiCall::Open);
    if (hit && hit->status != FT_OK)
        return hit->status;
    Os::Duration openTime;
    {
        std::lock_guard<std::mutex> chipLock(m_chip->mutex());
        // Fails while the cable is out and also until the re-enumeration time after a port cycle
        // has passed, so a caller has to retry after cyclePort().
        if (!m_chip->connected())
            return FT_DEVICE_NOT_FOUND;
        openTime = m_chip->settings().timing.open;
    }
    chargeControlRequest(openTime);
    std::function<void(bool open)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A stale handle may be opened again without a close. The open time has been spent by now
        // even if the port turns out to be in use.
        if (m_open && !m_stale)
            return FT_DEVICE_NOT_OPENED;
        m_open = true;
        m_stale = false;
        // Each open starts afresh: no answers, late or queued, and no settings from the previous
        // user survive.
        m_answers.clear();
        m_engine.reset();
        m_lateAnswers.clear();
        m_settings = FtdiPortSettings_t();
        listener = m_openListener;
    }
    // Called on a copy after the lock is gone, so the listener may call back into this port
    // without blocking on m_mutex.
    if (listener)
        listener(true);
    return FT_OK;
}

// Closing a port that is not open also succeeds and still tells the listener false. A scripted
// error leaves the port as it was.
FT_STATUS CFt2232hPort::close()
{
    auto hit = m_faults.next(EFtdiCall::Close);
    if (hit && hit->status != FT_OK)
        return hit->status;
    std::function<void(bool open)> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A stale port had its lines released when it dropped off the bus.
        if (m_open && !m_stale)
            releaseLines();
        m_open = false;
        m_stale = false;
        m_answers.clear();
        m_lateAnswers.clear();
        m_engine.reset();
        listener = m_openListener;
    }
    if (listener)
        listener(false);
    return FT_OK;
}

void CFt2232hPort::setOpenListener(std::function<void(bool open)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openListener = std::move(listener);
}

// Returns FT_OK on a time-out too, as D2XX does, so the caller must compare bytesRead with length.
// m_mutex stays held through the modelled waits, so another call that needs it on this port waits
// for the read to end.
FT_STATUS CFt2232hPort::read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& bytesRead)
{
    bytesRead = 0;
    FtdiFaultHit_t fault;
    Ft2232hTiming_t timing;
    FT_STATUS status = admitTransfer(EFtdiCall::Read, fault, timing);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.reads;
    if (length == 0)
        return FT_OK;
    // Done before the queue is measured, so that whatever the engine adds now counts for this
    // read.
    if (m_answering && m_settings.bitMode == FT_BITMODE_MPSSE)
        m_engine.resume(m_answers);
    std::uint32_t limit = fault.shortCount ? std::min(length, *fault.shortCount) : length;
    std::size_t available = m_answering ? m_answers.size() : 0;
    if (fault.lateAnswer)
    {
        // The driver's wait ends before the answer comes: what it did not hand over is still on its way.
        ++m_counters.readTimeouts;
        Os::sleepFor(std::chrono::milliseconds(m_settings.readTimeoutMs));
        // With 10 bytes queued, 10 asked for and a short count of 4, 4 are handed over and 6 move
        // to m_lateAnswers, where the next write() picks them up. Without a short count all 10
        // move. Bytes beyond length stay queued.
        const std::size_t answer = std::min<std::size_t>(available, length);
        bytesRead = static_cast<std::uint32_t>(std::min<std::size_t>(answer, fault.shortCount.value_or(0)));
        if (bytesRead > 0)
            std::memcpy(buffer, m_answers.data(), bytesRead);
        m_lateAnswers.insert(m_lateAnswers.end(), m_answers.begin() + static_cast<std::ptrdiff_t>(bytesRead),
                             m_answers.begin() + static_cast<std::ptrdiff_t>(answer));
        m_answers.erase(m_answers.begin(), m_answers.begin() + static_cast<std::ptrdiff_t>(answer));
        m_counters.bytesRead += bytesRead;
        return FT_OK;
    }
    if (available >= length)
    {
        // The answer comes at once after send-immediate or a full packet, else when the latency timer fires.
        // The engine has already spent its clocks on it; the bytes of all but the last packet cross the bus
        // while it still shifts.
        bool flushed = m_engine.takeFlushRequest() || available >= kPacketPayload;
        // The write has already charged its part of the round trip, so by default 250 - 125 = 125
        // us remain. The maximum with 0 guards against timings where the write is set longer than
        // the round trip.
        Os::Duration wait = std::max(Os::Duration(0), timing.usbRoundTrip - timing.usbWrite);
        if (!flushed)
        {
            // The timer replaces the shorter wait and is not added to it: with a timer of 16 ms
            // the read waits 16 ms, not 16.125.
            wait = std::max(wait, Os::Duration(std::chrono::milliseconds(m_settings.latencyTimerMs)));
            ++m_counters.latencyTimerWaits;
        }
        Os::chargeModelledTime(wait);
        // Books at most one packet: a read of 2000 bytes takes 512 x 33 ns, about 16.9 us, of the
        // bus here.
        occupyHostUsbBus(EHostUsbBus::Usb2,
                         timing.usbByte * static_cast<Os::Duration::rep>(std::min<std::size_t>(length, 512)));
        ++m_counters.roundTrips;
        // Limits the erase below to what was asked for, so later answers stay for the next read.
        available = length;
    }
    else
    {
        // Nothing more can arrive on the bench, so the driver's wait for the rest is its whole time-out.
        // A time-out of 0 would wait for ever; the bench returns at once instead.
        ++m_counters.readTimeouts;
        Os::sleepFor(std::chrono::milliseconds(m_settings.readTimeoutMs));
    }
    // Bytes not handed over (a short transfer) are lost, as with a dropped packet.
    bytesRead = static_cast<std::uint32_t>(std::min<std::size_t>(available, limit));
    // An empty queue may have no storage at all, and a null source is not for memcpy even for no bytes.
    if (bytesRead > 0)
        std::memcpy(buffer, m_answers.data(), bytesRead);
    m_answers.erase(m_answers.begin(), m_answers.begin() + static_cast<std::ptrdiff_t>(available));
    m_counters.bytesRead += bytesRead;
    return FT_OK;
}

// The time is charged in the order of the hardware: the first bytes cross the bus, then the engine
// runs, then what is left of the bus time. Outside MPSSE mode the bytes are accepted and counted,
// but no engine acts on them.
FT_STATUS CFt2232hPort::write(const std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesWritten)
{
    bytesWritten = 0;
    FtdiFaultHit_t fault;
    Ft2232hTiming_t timing;
    FT_STATUS status = admitTransfer(EFtdiCall::Write, fault, timing);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.writes;
    // A scripted short write hands the engine only the first count bytes, so a command may be cut
    // in the middle.
    std::uint32_t count = fault.shortCount ? std::min(length, *fault.shortCount) : length;
    // An answer that came too late for its read lands now, ahead of what this write makes the chip answer.
    m_answers.insert(m_answers.end(), m_lateAnswers.begin(), m_lateAnswers.end());
    m_lateAnswers.clear();
    // The write returns when the chip has taken the data. Its buffer holds 4 KiB; the bytes beyond that
    // cross the bus only as fast as the engine works through the ones before them.
    const std::uint32_t buffered = std::min(count, kChipBufferSize);
    Os::chargeModelledTime(timing.usbWrite);
    occupyHostUsbBus(EHostUsbBus::Usb2, timing.usbByte * buffered);
    const Os::Duration engineStart = Os::now();
    if (m_answering && m_settings.bitMode == FT_BITMODE_MPSSE)
        m_engine.process(data, count, m_answers);
    // For 10000 bytes, 4096 are booked up front and 5904 x 33 ns, about 195 us, remain. If the
    // engine ran for 150 us, only the other 45 us are booked, since both happen at once; if it ran
    // longer than the rest needs, nothing is added.
    const Os::Duration restOnBus = timing.usbByte * (count - buffered);
    const Os::Duration engineTime = Os::now() - engineStart;
    if (restOnBus > engineTime)
        occupyHostUsbBus(EHostUsbBus::Usb2, restOnBus - engineTime);
    bytesWritten = count;
    m_counters.bytesWritten += count;
    return FT_OK;
}

// Empties both directions but keeps the bit mode and the other settings. Late answers are
// untouched: they have not arrived yet, so the next write still delivers them.
FT_STATUS CFt2232hPort::resetDevice()
{
    FT_STATUS status = admit(EFtdiCall::ResetDevice);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.clear();
    m_engine.discardPending();
    return FT_OK;
}

FT_STATUS CFt2232hPort::setFlowControl(std::uint16_t flowControl, std::uint8_t xon, std::uint8_t xoff)
{
    (void)xon;
    (void)xoff;
    FT_STATUS status = admit(EFtdiCall::SetFlowControl);
    if (status != FT_OK)
        return status;
    // Checked after admit(), so a closed port reports FT_IO_ERROR even for a bad value. The same
    // holds for the other setters that check their arguments.
    switch (flowControl)
    {
        case FT_FLOW_NONE:
        case FT_FLOW_RTS_CTS:
        case FT_FLOW_DTR_DSR:
        case FT_FLOW_XON_XOFF:
            break;
        default:
            return FT_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.flowControl = flowControl;
    return FT_OK;
}

FT_STATUS CFt2232hPort::purge(std::uint32_t mask)
{
    FT_STATUS status = admit(EFtdiCall::Purge);
    if (status != FT_OK)
        return status;
    // At least one direction and no unknown bit: with RX as 1 and TX as 2, masks 1 to 3 pass.
    if (mask == 0 || (mask & ~std::uint32_t(FT_PURGE_RX | FT_PURGE_TX)) != 0)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_mutex);
    // RX is seen from the host: the answers waiting for read(). TX is what the engine still holds
    // of earlier writes.
    if (mask & FT_PURGE_RX)
        m_answers.clear();
    if (mask & FT_PURGE_TX)
        m_engine.discardPending();
    return FT_OK;
}

FT_STATUS CFt2232hPort::setTimeouts(std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs)
{
    FT_STATUS status = admit(EFtdiCall::SetTimeouts);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The time a read with too few answers spends; 0 makes such a read return without a wait.
    m_settings.readTimeoutMs = readTimeoutMs;
    m_settings.writeTimeoutMs = writeTimeoutMs;
    return FT_OK;
}

FT_STATUS CFt2232hPort::setLatencyTimer(std::uint8_t milliseconds)
{
    FT_STATUS status = admit(EFtdiCall::SetLatencyTimer);
    if (status != FT_OK)
        return status;
    if (milliseconds == 0)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Charged by read() when neither a flush request nor a full packet sends the answer earlier.
    m_settings.latencyTimerMs = milliseconds;
    return FT_OK;
}

// Each accepted call resets the engine, even one that selects MPSSE again. Modes other than MPSSE
// are only recorded. Queued answers stay, so a caller that wants none has to purge.
FT_STATUS CFt2232hPort::setBitMode(std::uint8_t mask, std::uint8_t mode)
{
    (void)mask;
    FT_STATUS status = admit(EFtdiCall::SetBitMode);
    if (status != FT_OK)
        return status;
    switch (mode)
    {
        case FT_BITMODE_RESET:
        case FT_BITMODE_ASYNC_BITBANG:
        case FT_BITMODE_MPSSE:
        case FT_BITMODE_SYNC_BITBANG:
        case FT_BITMODE_MCU_HOST:
        case FT_BITMODE_FAST_SERIAL:
        case FT_BITMODE_SYNC_FIFO:
            break;
        default:
            return FT_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.bitMode = mode;
    m_engine.reset();
    // Entering MPSSE leaves the lines as they are; any other mode turns them into inputs.
    if (mode != FT_BITMODE_MPSSE)
        releaseLines();
    return FT_OK;
}

FT_STATUS CFt2232hPort::setUsbParameters(std::uint32_t inTransferSize, std::uint32_t outTransferSize)
{
    FT_STATUS status = admit(EFtdiCall::SetUsbParameters);
    if (status != FT_OK)
        return status;
    // 64 to 65536 in steps of 64: 4096 passes, 100 and 0 do not. Both sizes are checked before
    // either is stored, so a refused call changes nothing.
    auto valid = [](std::uint32_t size) { return size >= 64 && size <= 65536 && size % 64 == 0; };
    if (!valid(inTransferSize) || !valid(outTransferSize))
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.inTransferSize = inTransferSize;
    m_settings.outTransferSize = outTransferSize;
    return FT_OK;
}

// The EEPROM belongs to the chip, so this affects both ports and runs under the chip's mutex. The
// reported descriptors stay as they were until the chip re-enumerates.
FT_STATUS CFt2232hPort::eraseEeprom()
{
    FT_STATUS status = admit(EFtdiCall::EraseEeprom);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    return m_chip->eeprom().erase();
}

// The new texts appear in listings only after cyclePort(), when the chip state loads its
// descriptors again.
FT_STATUS CFt2232hPort::programEeprom(const FT_PROGRAM_DATA& data)
{
    FT_STATUS status = admit(EFtdiCall::ProgramEeprom);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    return m_chip->eeprom().program(data);
}

FT_STATUS CFt2232hPort::readEeprom(FT_PROGRAM_DATA& data)
{
    FT_STATUS status = admit(EFtdiCall::ReadEeprom);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    return m_chip->eeprom().read(data);
}

FT_STATUS CFt2232hPort::userAreaSize(std::uint32_t& size)
{
    FT_STATUS status = admit(EFtdiCall::UserAreaSize);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    if (!m_chip->eeprom().present())
        return FT_EEPROM_NOT_PRESENT;
    size = m_chip->eeprom().userAreaSize();
    return FT_OK;
}

FT_STATUS CFt2232hPort::readUserArea(std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesRead)
{
    bytesRead = 0;
    FtdiFaultHit_t fault;
    FT_STATUS status = admit(EFtdiCall::ReadUserArea, &fault);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    if (!m_chip->eeprom().present())
        return FT_EEPROM_NOT_PRESENT;
    // A scripted short count shortens the request itself; bytesRead then reports what the EEPROM
    // returned for it.
    std::uint32_t limit = fault.shortCount ? std::min(length, *fault.shortCount) : length;
    bytesRead = m_chip->eeprom().readUserArea(data, limit);
    return FT_OK;
}

FT_STATUS CFt2232hPort::writeUserArea(const std::uint8_t* data, std::uint32_t length)
{
    FT_STATUS status = admit(EFtdiCall::WriteUserArea);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    return m_chip->eeprom().writeUserArea(data, length);
}

// Leaves this port's own handle stale, so the caller has to open the port again once the chip is
// back on the bus.
FT_STATUS CFt2232hPort::cyclePort()
{
    FT_STATUS status = admit(EFtdiCall::CyclePort);
    if (status != FT_OK)
        return status;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> chipLock(m_chip->mutex());
        m_chip->startReenumeration();
        // Copied and called after the lock is released, because the handler set by CFt2232h takes
        // the mutex of each port. It drops both ports; without a handler only this one drops.
        handler = m_chip->cycleHandler();
    }
    if (handler)
        handler();
    else
        dropForReenumeration();
    return FT_OK;
}

// Runs on both ports of a cycled chip, whoever asked for the cycle. A closed port is not marked
// stale, since it has no handle to lose, but its engine, mode and lines are reset all the same.
void CFt2232hPort::dropForReenumeration()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open)
        m_stale = true;
    m_answers.clear();
    m_engine.reset();
    m_settings.bitMode = FT_BITMODE_RESET;
    releaseLines();
}

FT_STATUS CFt2232hPort::driverVersion(std::uint32_t& version)
{
    FT_STATUS status = admit(EFtdiCall::GetDriverVersion);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    version = m_chip->settings().driverVersion;
    return FT_OK;
}

FT_STATUS CFt2232hPort::comPortNumber(std::int32_t& number)
{
    FT_STATUS status = admit(EFtdiCall::GetComPortNumber);
    if (status != FT_OK)
        return status;
    std::lock_guard<std::mutex> chipLock(m_chip->mutex());
    // -1 tells the caller that the port has no virtual COM port; the call still returns FT_OK.
    number = m_letter == 'A' ? m_chip->settings().comPortA : m_chip->settings().comPortB;
    return FT_OK;
}
} // namespace Simulator
