// JTAG master: runs of TMS-low bits go out as data shifts, everything else as TMS shifts.
#include "Mpsse/MpsseJtag.h"

#include "Mpsse/MpsseChannel.h"

#include <algorithm>

namespace
{
using namespace Mpsse;

constexpr std::uint8_t kTckLine = 0x01;
constexpr std::uint8_t kTdiLine = 0x02;
constexpr std::uint8_t kTmsLine = 0x08;
// Least significant bit first, out on the falling edge, in on the rising one.
constexpr std::uint8_t kShiftOpcode =
    ShiftLsbFirst | ShiftWriteOnFallingEdge | ShiftWriteData | ShiftReadData;
// Some chips mishandle a TMS shift of exactly seven bits, so TMS shifts carry at most six.
constexpr std::uint32_t kMaxTmsBits = 6;

bool bitAt(const uint8_t* buffer, std::uint32_t index)
{
    return ((buffer[index / 8] >> (index % 8)) & 1) != 0;
}

void setBitAt(uint8_t* buffer, std::uint32_t index, bool value)
{
    const auto mask = static_cast<uint8_t>(1u << (index % 8));
    buffer[index / 8] =
        static_cast<uint8_t>(value ? (buffer[index / 8] | mask) : (buffer[index / 8] & ~mask));
}

// Where the answer of one command goes: count bits from bit `first` of the transfer.
struct AnswerPiece_t
{
    std::uint32_t first;
    std::uint32_t count;
    bool wholeBytes; // a byte shift answers count / 8 bytes; a bit or TMS shift one byte, bits at the top
};

// A run of TMS-low bits while TMS is already low: byte shifts for whole bytes, a bit shift for the rest.
void addDataShift(CMpsseCommands& commands, std::vector<AnswerPiece_t>& pieces, const uint8_t* tdi,
                  std::uint32_t first, std::uint32_t count)
{
    std::vector<std::uint8_t> packed((count + 7) / 8, 0);
    for (std::uint32_t bit = 0; bit < count; ++bit)
        if (bitAt(tdi, first + bit))
            packed[bit / 8] = static_cast<std::uint8_t>(packed[bit / 8] | (1u << (bit % 8)));
    const std::uint32_t wholeBytes = count / 8;
    for (std::uint32_t offset = 0; offset < wholeBytes; offset += kMaxShiftBytes)
    {
        const std::uint32_t length = std::min(kMaxShiftBytes, wholeBytes - offset);
        commands.shiftBytesInOut(kShiftOpcode, packed.data() + offset, length);
        pieces.push_back({first + offset * 8, length * 8, true});
    }
    const std::uint32_t rest = count % 8;
    if (rest > 0)
    {
        commands.shiftBits(kShiftOpcode, static_cast<std::uint8_t>(rest), packed[wholeBytes]);
        pieces.push_back({first + wholeBytes * 8, rest, false});
    }
}

void storeAnswer(const std::vector<AnswerPiece_t>& pieces, const std::vector<std::uint8_t>& answer,
                 uint8_t* tdo, std::uint32_t& bitsTransferred)
{
    std::size_t position = 0;
    for (const auto& piece : pieces)
    {
        if (piece.wholeBytes)
        {
            const std::uint32_t bytes = piece.count / 8;
            const std::uint32_t available =
                static_cast<std::uint32_t>(std::min<std::size_t>(bytes, answer.size() - position));
            for (std::uint32_t bit = 0; bit < available * 8; ++bit)
                setBitAt(tdo, piece.first + bit, ((answer[position + bit / 8] >> (bit % 8)) & 1) != 0);
            bitsTransferred += available * 8;
            position += available;
            if (available < bytes)
                return;
        }
        else
        {
            if (position >= answer.size())
                return;
            // A least-significant-first shift of n bits leaves them in the top n bits of its byte.
            const std::uint8_t value = static_cast<std::uint8_t>(answer[position] >> (8 - piece.count));
            for (std::uint32_t bit = 0; bit < piece.count; ++bit)
                setBitAt(tdo, piece.first + bit, ((value >> bit) & 1) != 0);
            bitsTransferred += piece.count;
            ++position;
        }
    }
}
const ChannelProfile_t JtagProfile = {
    EChannelKind::Jtag,
    JTAG_MAX_CLOCK_RATE_HZ,
    [](const ChannelConfig&) { return false; },
    clockForRate,
    // TMS high keeps the TAP where it is until the first transfer says otherwise.
    [](ChannelState_t& channel, CMpsseCommands& commands) {
        channel.lowLevels = kTmsLine;
        channel.lowDirections = kTckLine | kTdiLine | kTmsLine;
        commands.setLowByte(channel.lowLevels, channel.lowDirections);
    },
    // The JTAG lines released.
    [](const ChannelState_t&, CMpsseCommands& commands) { commands.setLowByte(0, 0); },
};
} // namespace

extern "C"
{
    FT_STATUS JTAG_GetNumChannels(uint32_t* numberOfChannels)
    {
        return channelCount(numberOfChannels);
    }

    FT_STATUS JTAG_GetChannelInfo(uint32_t index, FT_DEVICE_LIST_INFO_NODE* channelInfo)
    {
        return Mpsse::channelInfo(index, channelInfo);
    }

    FT_STATUS JTAG_OpenChannel(uint32_t index, FT_HANDLE* handle)
    {
        return openChannel(index, EChannelKind::Jtag, handle);
    }

    FT_STATUS JTAG_InitChannel(FT_HANDLE handle, ChannelConfig* config)
    {
        return initialiseChannel(handle, config, JtagProfile);
    }

    FT_STATUS JTAG_CloseChannel(FT_HANDLE handle)
    {
        return closeChannel(handle, JtagProfile);
    }

    FT_STATUS JTAG_ReadWrite(FT_HANDLE handle, uint32_t bitCount, const uint8_t* tms, const uint8_t* tdi,
                             uint8_t* tdo, uint32_t* bitsTransferred)
    {
        if (bitsTransferred == nullptr ||
            (bitCount > 0 && (tms == nullptr || tdi == nullptr || tdo == nullptr)))
            return FT_INVALID_PARAMETER;
        *bitsTransferred = 0;
        std::shared_ptr<ChannelState_t> channel;
        FT_STATUS status = initialisedChannel(handle, EChannelKind::Jtag, channel);
        if (status != FT_OK || bitCount == 0)
            return status;

        CMpsseCommands commands;
        std::vector<AnswerPiece_t> pieces;
        bool tmsLevel = (channel->lowLevels & kTmsLine) != 0;
        bool tdiLevel = (channel->lowLevels & kTdiLine) != 0;
        std::uint32_t bit = 0;
        while (bit < bitCount)
        {
            if (!bitAt(tms, bit) && !tmsLevel)
            {
                std::uint32_t end = bit;
                while (end < bitCount && !bitAt(tms, end))
                    ++end;
                addDataShift(commands, pieces, tdi, bit, end - bit);
                tdiLevel = bitAt(tdi, end - 1);
                bit = end;
                continue;
            }
            // A TMS shift holds one TDI level throughout, so it takes bits while TDI stays the same, and
            // stops after a TMS-low bit so that the run of TMS-low bits behind it can go out as a data shift.
            const bool level = bitAt(tdi, bit);
            std::uint32_t end = bit;
            std::uint8_t sequence = 0;
            while (end < bitCount && end - bit < kMaxTmsBits && bitAt(tdi, end) == level)
            {
                const bool tmsBit = bitAt(tms, end);
                if (tmsBit)
                    sequence = static_cast<std::uint8_t>(sequence | (1u << (end - bit)));
                ++end;
                if (!tmsBit)
                    break;
            }
            const auto count = static_cast<std::uint8_t>(end - bit);
            commands.shiftTms(kShiftOpcode & ~ShiftWriteData, count,
                              static_cast<std::uint8_t>(sequence | (level ? 0x80 : 0)));
            pieces.push_back({bit, count, false});
            tmsLevel = bitAt(tms, end - 1);
            tdiLevel = level;
            bit = end;
        }
        // The lines now stay where the last bit left them.
        channel->lowLevels =
            static_cast<std::uint8_t>((channel->lowLevels & ~(kTmsLine | kTdiLine | kTckLine)) |
                                      (tmsLevel ? kTmsLine : 0) | (tdiLevel ? kTdiLine : 0));

        std::vector<std::uint8_t> answer;
        status = exchangeCommands(*channel, commands, answer);
        if (status != FT_OK)
            return status;
        storeAnswer(pieces, answer, tdo, *bitsTransferred);
        return FT_OK;
    }
}
