/*
 * Encodes port operations as MPSSE command bytes appended to one growing buffer, and works out the
 * clock divisor for a wanted rate. Nothing here touches the port: the batch is built in call order
 * and then written whole by the channel code. Alongside the bytes runs a count of the answer bytes
 * the batch will produce, which exchangeCommands uses as the size of its read, so both must change
 * together.
 */
#include "Mpsse/MpsseCommands.h"

namespace Mpsse
{
void CMpsseCommands::setLowByte(std::uint8_t levels, std::uint8_t directions)
{
    m_bytes.insert(m_bytes.end(), {OpSetLowByte, levels, directions});
}

void CMpsseCommands::setHighByte(std::uint8_t levels, std::uint8_t directions)
{
    m_bytes.insert(m_bytes.end(), {OpSetHighByte, levels, directions});
}

void CMpsseCommands::readLowByte()
{
    m_bytes.push_back(OpReadLowByte);
    ++m_answerLength;
}

void CMpsseCommands::readHighByte()
{
    m_bytes.push_back(OpReadHighByte);
    ++m_answerLength;
}

void CMpsseCommands::loopback(bool on)
{
    m_bytes.push_back(on ? OpLoopbackOn : OpLoopbackOff);
}

void CMpsseCommands::clock(bool divideBy5, std::uint16_t divisor)
{
    m_bytes.push_back(divideBy5 ? OpDivideBy5On : OpDivideBy5Off);
    // The divisor goes low byte first: 29 is sent as 0x1D, 0x00.
    m_bytes.insert(m_bytes.end(), {OpClockDivisor, static_cast<std::uint8_t>(divisor & 0xFF),
                                   static_cast<std::uint8_t>(divisor >> 8)});
}

void CMpsseCommands::threePhaseClocking(bool on)
{
    m_bytes.push_back(on ? OpThreePhaseOn : OpThreePhaseOff);
}

void CMpsseCommands::adaptiveClocking(bool on)
{
    m_bytes.push_back(on ? OpAdaptiveClockOn : OpAdaptiveClockOff);
}

void CMpsseCommands::sendImmediate()
{
    m_bytes.push_back(OpSendImmediate);
}

// The engine takes the length minus one, low byte first: 1 becomes 00 00 and 65536 becomes FF FF.
// A length of 0 would wrap to FF FF too, so callers must pass at least 1.
void CMpsseCommands::length16(std::uint32_t length)
{
    std::uint32_t encoded = length - 1;
    m_bytes.push_back(static_cast<std::uint8_t>(encoded & 0xFF));
    m_bytes.push_back(static_cast<std::uint8_t>((encoded >> 8) & 0xFF));
}

void CMpsseCommands::shiftBytesOut(std::uint8_t opcode, const std::uint8_t* data, std::uint32_t length)
{
    // Only the direction and bit-mode bits are forced; clock edges and bit order pass through from
    // the caller, so 0x31 becomes 0x11.
    m_bytes.push_back(static_cast<std::uint8_t>((opcode | ShiftWriteData) & ~(ShiftReadData | ShiftBitMode)));
    length16(length);
    m_bytes.insert(m_bytes.end(), data, data + length);
}

void CMpsseCommands::shiftBytesIn(std::uint8_t opcode, std::uint32_t length)
{
    m_bytes.push_back(static_cast<std::uint8_t>((opcode | ShiftReadData) & ~(ShiftWriteData | ShiftBitMode)));
    length16(length);
    m_answerLength += length;
}

void CMpsseCommands::shiftBytesInOut(std::uint8_t opcode, const std::uint8_t* data, std::uint32_t length)
{
    m_bytes.push_back(static_cast<std::uint8_t>((opcode | ShiftWriteData | ShiftReadData) & ~ShiftBitMode));
    length16(length);
    m_bytes.insert(m_bytes.end(), data, data + length);
    m_answerLength += length;
}

void CMpsseCommands::shiftBits(std::uint8_t opcode, std::uint8_t bitCount, std::uint8_t data)
{
    std::uint8_t code = static_cast<std::uint8_t>(opcode | ShiftBitMode);
    m_bytes.push_back(code);
    m_bytes.push_back(static_cast<std::uint8_t>(bitCount - 1));
    // The data byte follows only a writing shift; after a read-only one the engine would take it
    // for the next opcode.
    if (code & ShiftWriteData)
        m_bytes.push_back(data);
    if (code & ShiftReadData)
        ++m_answerLength;
}

void CMpsseCommands::shiftTms(std::uint8_t opcode, std::uint8_t bitCount, std::uint8_t data)
{
    std::uint8_t code = static_cast<std::uint8_t>(opcode | ShiftWriteTms | ShiftBitMode);
    m_bytes.insert(m_bytes.end(), {code, static_cast<std::uint8_t>(bitCount - 1), data});
    if (code & ShiftReadData)
        ++m_answerLength;
}

// Adds nothing to the answer length, even if the byte is a read opcode.
void CMpsseCommands::raw(std::uint8_t byte)
{
    m_bytes.push_back(byte);
}

void CMpsseCommands::clear()
{
    m_bytes.clear();
    m_answerLength = 0;
}

ClockSetting_t clockSettingFor(std::uint32_t wantedHz)
{
    // The fastest clock not above the wanted rate: the smallest divisor with base / (2 (1 + d)) <= wanted.
    auto settingWithBase = [](std::uint32_t baseHz, std::uint32_t wanted) {
        std::uint64_t half = baseHz / 2;
        // Rounds up so that the clock never exceeds the wanted rate: 7 MHz on the 60 MHz base
        // gives 5, hence divisor 4 and 6 MHz.
        std::uint64_t divisor = wanted == 0 ? 0xFFFF : (half + wanted - 1) / wanted;
        divisor = divisor == 0 ? 0 : divisor - 1;
        if (divisor > 0xFFFF)
            divisor = 0xFFFF;
        return static_cast<std::uint32_t>(divisor);
    };
    constexpr std::uint32_t kFastBase = 60000000;
    constexpr std::uint32_t kSlowBase = 12000000;
    std::uint32_t divisor = settingWithBase(kFastBase, wantedHz);
    std::uint64_t rate = kFastBase / 2 / (divisor + 1);
    // The slow base is needed only when the largest divisor is still too fast: for 100 Hz the fast
    // base stops at 457 Hz, while the slow one reaches 100 Hz with divisor 59999.
    if (rate <= wantedHz || divisor < 0xFFFF)
        return {false, static_cast<std::uint16_t>(divisor), static_cast<std::uint32_t>(rate)};
    divisor = settingWithBase(kSlowBase, wantedHz);
    return {true, static_cast<std::uint16_t>(divisor), kSlowBase / 2 / (divisor + 1)};
}
} // namespace Mpsse
