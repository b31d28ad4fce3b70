/*
 * Drives an ATSHA204A chip as a module's EEPROM: reads product data from its OTP zone and
 * provisions a blank chip by configuring, writing and locking it. Reads and writes go through
 * ReadZone and WriteZone, which wake the chip, send a CRC-protected packet, poll for the answer
 * and send the chip back to sleep. Initialise has to succeed before Program, because it reads the
 * configuration zone whose image and lock bytes steer the later steps. Program then works towards
 * two irreversible locks, the configuration zone's first and the one shared by the data and OTP
 * zones second.
 */
#include "KivLib/Eeprom/AtmelAtsha204a.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include <boost/crc.hpp>

#include "Common/DiagnosticLogging.h"
#include "KivLib/ConfigurationData/XmlConfigurationData.h"
#include "KivLib/Eeprom/EepromKeyFile.h"
#include "Os/Os.h"

namespace
{
using namespace std::chrono_literals;

// Word addresses of the chip.
constexpr std::uint8_t kWordReset = 0x00;
// Also the address WakeDevice probes: a chip that answers a one-byte read there is already awake.
constexpr std::uint8_t kWordSleep = 0x01;
constexpr std::uint8_t kWordCommand = 0x03;

// Param1 of Read and Write.
constexpr std::uint8_t kConfigZone4 = 0x00;
// The 32-byte forms are the 4-byte forms with bit 7 set. The length asked of ReadZone has to match
// the form, since ReadResponse refuses an answer of another size.
constexpr std::uint8_t kConfigZone32 = 0x80;
constexpr std::uint8_t kOtpZone4 = 0x01;
constexpr std::uint8_t kOtpZone32 = 0x81;

// Laid out like any status packet: count 4, status 0x11, then the CRC of those two bytes, low byte
// first.
constexpr std::uint8_t kWakeAnswer[] = {0x04, 0x11, 0x33, 0x43};
// One count byte, one status byte and two CRC bytes; also the smallest packet CheckCrc accepts.
constexpr std::uint8_t kStatusPacketLength = 4;
constexpr std::uint8_t kOtpModeReadOnly = 0xAA;
// Program and CheckLockedConfiguration compare with this value, so a lock byte holding anything
// else counts as locked.
constexpr std::uint8_t kUnlocked = 0x55;
constexpr std::uint8_t kLocked = 0x00;
// The configuration zone holds the 7-bit address shifted left by one: 0x64 is stored as 0xC8, and
// the log shifts it back.
constexpr std::uint8_t kI2cAddressByte = 0x64 << 1;
// Word 4 of the configuration zone is bytes 16 to 19, the four bytes ParseConfigurationZone takes
// as I2C address, CheckMacConfig, OTP mode and selector mode.
constexpr std::uint8_t kOtpModeWord = 4;
// Eight words of four bytes are the 32 bytes that one kOtpZone32 write covers.
constexpr std::uint8_t kWordsPerOtpHalf = 8;
constexpr std::uint8_t kSerialOtpWord = 0;
constexpr std::uint8_t kProductOtpWord = 1;
// A byte offset, unlike the two word numbers above: the configuration follows the four serial
// number bytes and the four product number bytes.
constexpr std::uint8_t kConfigurationOtpByte = 8;
constexpr std::size_t kMacLength = 6;
// The 16 data slots of 32 bytes. Lock refuses to work out the data zone's CRC from an image of
// another size.
constexpr std::size_t kSlotValuesLength = 512;

// The chip takes up to 42 ms for a Write and 2.5 ms to come out of sleep; a chip that has not answered
// within this is gone.
constexpr Os::Duration kAnswerDeadline = 250ms;
// Keeps the polling loop from occupying the bus and the processor without a break while the chip
// is busy.
constexpr Os::Duration kPollPause = 1ms;

std::string hex(std::uint64_t value)
{
    // The longest result is "0x", 16 digits and the terminator, 19 characters, so a 64-bit value
    // fits. Digits are not zero-padded: 0x0081 comes out as 0x81.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    return text;
}

// Serves the log line in SendCommand; an opcode that is not listed still gets sent, under the name
// "Invalid command".
const char* opcodeName(std::uint8_t opcode)
{
    switch (opcode)
    {
        case 0x01:
            return "Pause";
        case 0x02:
            return "Read";
        case 0x08:
            return "MAC";
        case 0x11:
            return "HMAC";
        case 0x12:
            return "Write";
        case 0x15:
            return "Generate digest";
        case 0x16:
            return "Nonce";
        case 0x17:
            return "Lock";
        case 0x1B:
            return "Random";
        case 0x1C:
            return "Derive key";
        case 0x20:
            return "Update extra";
        case 0x28:
            return "Check MAC";
        case 0x30:
            return "Get device revision";
        case 0x47:
            return "SHA";
        default:
            return "Invalid command";
    }
}

// Gives the text for the log and for the list of differences in CheckLockedConfiguration. A byte
// outside the three modes gets a text too, so that a foreign chip can still be described.
const char* otpModeName(std::uint8_t mode)
{
    switch (mode)
    {
        case 0x00:
            return "Legacy";
        case 0x55:
            return "Consumption";
        case 0xAA:
            return "Read only";
        default:
            return "Invalid OTP mode";
    }
}

std::uint32_t bigEndian32(const Common::ByteVector& bytes, std::size_t offset)
{
    // The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit. Nothing checks the range: the caller guarantees four bytes from
    // the offset on, which ReadResponse's exact length provides.
    return static_cast<std::uint32_t>(bytes[offset]) << 24 |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

// The SlotConfig word of one slot in the configuration zone image, stored low byte first from byte 20.
std::uint16_t slotConfigWord(const Common::ByteVector& zone, std::size_t slot)
{
    // Slot 3, for example, lies in bytes 26 and 27: 0x81 followed by 0x20 gives 0x2081.
    return static_cast<std::uint16_t>(zone[20 + 2 * slot] | zone[21 + 2 * slot] << 8);
}

// The OTP word that holds EEPROM byte address A, in the words read (0-7 of each half); false outside them.
bool otpWordOf(std::uint32_t address, std::uint8_t& word)
{
    // The second half starts at address 128, although just the first 32 bytes of each half can be
    // mapped. Address 140 gives half 1, index 3 and so word 11; address 32 gives index 8 and is
    // refused.
    const std::uint32_t half = address < 128 ? 0 : 1;
    // The division rounds down, so addresses 4 to 7 all give word 1. A caller that needs the item
    // to begin on a word boundary has to check that itself, as CheckProgramLayout does for the MAC
    // address.
    const std::uint32_t index = (address - 128 * half) / 4;
    if (index >= kWordsPerOtpHalf)
        return false;
    word = static_cast<std::uint8_t>(kWordsPerOtpHalf * half + index);
    return true;
}
} // namespace

CAtmelAtsha204a::CAtmelAtsha204a(std::uint8_t address, const StandardAddressRecord& addresses)
    : II2cEepromDevice(EepromTypeAtmelAtsha204a, address, addresses)
{
}

// Works over the first count bytes, so that a packet can be checked without its own CRC bytes. A
// count beyond the buffer gives 0, which a caller cannot tell from a real CRC of 0; CheckCrc
// therefore tests its count before calling.
std::uint16_t CAtmelAtsha204a::GetCrc16(const Common::ByteVector& bytes, std::size_t count)
{
    if (count > bytes.size())
    {
        KIV_LOG(Common::LogDebug, "Invalid buffer length passed to CAtmelAtsha204a::GetCrc16 function");
        return 0;
    }
    // Polynomial 0x8005, initial value 0, bytes taken least significant bit first, no final inversion.
    boost::crc_optimal<16, 0x8005, 0, 0, true, false> crc;
    crc.process_bytes(bytes.data(), count);
    return crc.checksum();
}

// Builds count, opcode, param1, param2 and data, followed by the CRC, with param2 and the CRC low
// byte first. The word address is not part of the packet or of its CRC; SendCommand hands it to
// Write separately.
Common::ByteVector CAtmelAtsha204a::BuildCommandPacket(std::uint8_t opcode, std::uint8_t param1,
                                                       std::uint16_t param2, const Common::ByteVector& data)
{
    // Made at its full size and filled: GCC 12 reports a small vector that grows as out of bounds when it
    // optimises.
    Common::ByteVector packet(5 + data.size());
    // The count includes itself and the CRC: one count byte, opcode, param1, two bytes of param2
    // and two of CRC make 7. A Read without data therefore has count 7, a 32-byte Write 39. Being
    // one byte, it limits the data to 248 bytes.
    packet[0] = static_cast<std::uint8_t>(data.size() + 7);
    packet[1] = opcode;
    packet[2] = param1;
    packet[3] = static_cast<std::uint8_t>(param2 & 0xFF);
    packet[4] = static_cast<std::uint8_t>(param2 >> 8);
    std::copy(data.begin(), data.end(), packet.begin() + 5);
    // Has to be taken before the two CRC bytes are appended, as it covers exactly what the packet
    // holds at this point.
    const std::uint16_t crc = GetCrc16(packet, packet.size());
    packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    packet.push_back(static_cast<std::uint8_t>(crc >> 8));
    return packet;
}

// Packs the read settings into the low byte, the write key into bits 8 to 11 and the write rules
// into the top four bits. The first table row gives 0x81 for read key 1 and secret, plus 0x8000
// for write mode 1 with derive mode 2, so 0x8081.
std::uint16_t CAtmelAtsha204a::EncodeSlotConfig(const SlotConfiguration_t& slot)
{
    std::uint32_t word = (slot.readKey & 0x0Fu) | (slot.checkOnly ? 0x10u : 0u) |
                         (slot.singleUse ? 0x20u : 0u) | (slot.encryptRead ? 0x40u : 0u) |
                         (slot.isSecret ? 0x80u : 0u) |
                         (static_cast<std::uint32_t>(slot.writeKey & 0x0F) << 8);
    // With write mode 0 the top four bits stay clear whatever deriveKeyMode and requireMac say;
    // the table's rows for slots 7 to 15 rely on this and encode to 0.
    if (slot.writeMode == 0)
        return static_cast<std::uint16_t>(word);
    std::uint32_t high = 0;
    // The test for requireMac keeps 0x8000 from being added twice, here and at the end. With that
    // the largest sum is 0x4000 + 0x3000 + 0x8000 = 0xF000, which does not overflow the 16-bit
    // word.
    if (slot.writeMode == 1 && !slot.requireMac && slot.deriveKeyMode == 2)
        high = 0x8000;
    else if (slot.writeMode == 2)
        high = 0x4000;
    // Adds the derive mode's bits: the second table row has 0x91 in its low byte and derive mode
    // 1, which gives 0x3091. A mode above 2 returns at once, without the MAC bit.
    switch (slot.deriveKeyMode)
    {
        case 0:
            high += 0x2000;
            break;
        case 1:
            high += 0x3000;
            break;
        case 2:
            break;
        default:
            return static_cast<std::uint16_t>(word + high);
    }
    if (slot.requireMac)
        high += 0x8000;
    return static_cast<std::uint16_t>(word + high);
}

// Takes apart the low twelve bits. The write mode, derive mode and MAC bits are not decoded, so
// encoding the result need not give the word back; a comparison of complete settings has to use
// the raw word, as CheckLockedConfiguration does.
SlotConfiguration_t CAtmelAtsha204a::DecodeSlotConfig(std::uint16_t word)
{
    SlotConfiguration_t slot;
    slot.readKey = static_cast<std::uint8_t>(word & 0x0F);
    slot.checkOnly = (word & 0x10) != 0;
    slot.singleUse = (word & 0x20) != 0;
    slot.encryptRead = (word & 0x40) != 0;
    slot.isSecret = (word & 0x80) != 0;
    slot.writeKey = static_cast<std::uint8_t>((word >> 8) & 0x0F);
    return slot;
}

// The settings this system gives the 16 slots, one row per slot in slot order. ConfigureChip
// writes them and CheckLockedConfiguration compares against them, so after a change to a row, a
// chip whose configuration zone was locked with the old settings is refused as foreign. The first
// seven rows encode to 0x8081, 0x3091, 0xB091, 0x2081, 0x3081, 0xA081 and 0xB081, the rest to 0.
const std::array<SlotConfiguration_t, CAtmelAtsha204a::kSlotCount>& CAtmelAtsha204a::SlotConfigurationTable()
{
    // readKey, checkOnly, singleUse, encryptRead, isSecret, writeKey, deriveKeyMode, requireMac, writeMode
    static const std::array<SlotConfiguration_t, kSlotCount> table = {{
        {1, false, false, false, true, 0, 2, false, 1},
        {1, true, false, false, true, 0, 1, false, 1},
        {1, true, false, false, true, 0, 1, true, 1},
        {1, false, false, false, true, 0, 0, false, 1},
        {1, false, false, false, true, 0, 1, false, 1},
        {1, false, false, false, true, 0, 0, true, 1},
        {1, false, false, false, true, 0, 1, true, 1},
        {0, false, false, false, false, 0, 2, false, 0},
        {0, false, false, false, false, 0, 2, false, 0},
        {0, false, false, false, false, 0, 2, false, 0},
        {0, false, false, false, false, 0, 2, false, 0},
        {0, false, false, false, false, 0, 2, false, 0},
        {0, false, false, false, false, 0, 2, false, 0},
        {0, false, false, false, false, 0, 2, false, 0},
        {0, false, false, false, false, 0, 2, false, 0},
        {0, false, false, false, false, 0, 2, false, 0},
    }};
    return table;
}

KIVLIB_RESULT CAtmelAtsha204a::PollRead(int subAddressKind, std::uint8_t wordAddress, std::uint32_t length,
                                        Common::ByteVector& data)
{
    // The chip acknowledges nothing while it wakes or executes; past the longest of those it is not there.
    const Os::Duration deadline = Os::now() + kAnswerDeadline;
    for (;;)
    {
        // A slow transport may spend the whole time in one attempt: one more begun after the deadline
        // still finds a chip that has finished.
        const Os::Duration attemptStarted = Os::now();
        const KIVLIB_RESULT result = Read(subAddressKind, wordAddress, length, data);
        if (result == KIVLIB_SUCCESS)
            return result;
        if (attemptStarted >= deadline)
        {
            KIV_LOG(Common::LogError, m_logPrefix, "No answer from device within ",
                    std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerDeadline).count(), " ms");
            return result;
        }
        Os::sleepFor(kPollPause);
    }
}

// Probes first and sends the wake condition just to a chip that does not answer. Success means
// either an answered probe or the exact four-byte wake answer; other bytes give a wake error of
// their own, apart from the transport's errors.
KIVLIB_RESULT CAtmelAtsha204a::WakeDevice()
{
    KIV_LOG(Common::LogDebug, m_logPrefix, "Waking device");
    Common::ByteVector probe;
    if (Read(kOneByteSubaddress, kWordSleep, 1, probe) == KIVLIB_SUCCESS)
    {
        KIV_LOG(Common::LogDebug, m_logPrefix, "Device already awake");
        return KIVLIB_SUCCESS;
    }
    if (KIVLIB_RESULT result = Wake(); result != KIVLIB_SUCCESS)
        return result;
    // Longer than the 2.5 ms the chip needs to come out of sleep; PollRead then covers a chip that
    // is slower still.
    Os::sleepFor(10ms);
    Common::ByteVector answer;
    if (KIVLIB_RESULT result = PollRead(kOneByteSubaddress, kWordReset, sizeof kWakeAnswer, answer);
        result != KIVLIB_SUCCESS)
        return result;
    if (answer.size() < sizeof kWakeAnswer ||
        !std::equal(std::begin(kWakeAnswer), std::end(kWakeAnswer), answer.begin()))
        return KIVLIB_ERROR_ATSHA204A_WAKE_ANSWER;
    return KIVLIB_SUCCESS;
}

// Wakes the chip before sending, because the accesses leave it asleep. The answer is not fetched
// here: the caller goes on with ReadResponse when data is due, or with ReadStatus when a status
// is.
KIVLIB_RESULT CAtmelAtsha204a::SendCommand(const Common::ByteVector& packet)
{
    WakeDevice();
    KIV_LOG(Common::LogNotice, m_logPrefix,
            "Sending command: ", opcodeName(packet.size() > 1 ? packet[1] : 0));
    return Write(kWordCommand, packet, false, true, true);
}

// Fetches an answer that carries length data bytes and strips its count byte and CRC. The caller's
// data is written on success alone, and then holds exactly length bytes, which the parsing code
// indexes without further checks.
KIVLIB_RESULT CAtmelAtsha204a::ReadResponse(std::uint32_t length, Common::ByteVector& data)
{
    KIV_LOG(Common::LogDebug, m_logPrefix, "Reading ", length, " bytes from output buffer");
    Os::sleepFor(1ms);
    Common::ByteVector packet;
    // The three extra bytes are the count and the CRC: a 4-byte read fetches 7 bytes, a 32-byte
    // read 35.
    if (KIVLIB_RESULT result = PollRead(kNoSubaddress, 0, length + 3, packet); result != KIVLIB_SUCCESS)
        return result;
    const std::uint8_t count = packet.empty() ? 0 : packet[0];
    // The chip answers a refused command with a status packet in place of data. Bytes read past
    // that packet do no harm, as the CRC check goes by the count byte. With a length of 1 a data
    // packet is also four bytes long and cannot be told apart by its count, so it is taken as
    // data.
    if (count == kStatusPacketLength && length + 3 != kStatusPacketLength)
    {
        const KIVLIB_RESULT result = CheckResponseStatus(packet);
        // A status of success where data was due leaves nothing to answer with.
        return result != KIVLIB_SUCCESS ? result : KIVLIB_ERROR_ATSHA204A_STATUS;
    }
    if (KIVLIB_RESULT result = CheckCrc(packet); result != KIVLIB_SUCCESS)
        return result;
    // A valid CRC shows that the packet is intact, not that it has the size asked for. Together
    // with CheckCrc's comparison of the count with the bytes read, this keeps the copy below
    // inside the packet.
    if (count != length + 3)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Answer of ", static_cast<unsigned>(count), " bytes where ",
                length + 3, " were expected");
        return KIVLIB_ERROR_ATSHA204A_STATUS;
    }
    data.assign(packet.begin() + 1, packet.begin() + 1 + length);
    return KIVLIB_SUCCESS;
}

// Waits delayMs before the first poll, which spares the bus attempts that would come too early; a
// command that takes longer is covered by PollRead's deadline.
KIVLIB_RESULT CAtmelAtsha204a::ReadStatus(unsigned delayMs, Common::ByteVector& packet)
{
    Os::sleepFor(std::chrono::milliseconds(delayMs));
    if (KIVLIB_RESULT result = PollRead(kNoSubaddress, 0, kStatusPacketLength, packet);
        result != KIVLIB_SUCCESS)
        return result;
    return CheckResponseStatus(packet);
}

KIVLIB_RESULT CAtmelAtsha204a::CheckCrc(const Common::ByteVector& packet)
{
    const std::size_t count = packet.empty() ? 0 : packet[0];
    // A count that leaves no room for a status byte, or that runs past what was read, covers nothing
    // that can be checked.
    if (count < kStatusPacketLength || count > packet.size())
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Invalid count byte ", count, " in a packet of ",
                packet.size(), " bytes");
        return KIVLIB_ERROR_ATSHA204A_CRC;
    }
    // The CRC sits in the last two bytes the count covers, low byte first. In the wake answer 04
    // 11 33 43 the count is 4, the received value is 0x4333 and the computed one is taken over 04
    // 11.
    const std::uint16_t received = static_cast<std::uint16_t>(packet[count - 2] | packet[count - 1] << 8);
    const std::uint16_t computed = GetCrc16(packet, count - 2);
    if (received != computed)
    {
        KIV_LOG(Common::LogDebug, m_logPrefix, "CRC error - expected ", hex(computed), ", received ",
                hex(received));
        return KIVLIB_ERROR_ATSHA204A_CRC;
    }
    return KIVLIB_SUCCESS;
}

// Turns the status byte into a library result. A status of success returns with the chip still
// awake, so the caller has to send it to sleep; a bad CRC or an error status goes through
// EnterSleep here.
KIVLIB_RESULT CAtmelAtsha204a::CheckResponseStatus(const Common::ByteVector& packet)
{
    KIVLIB_RESULT result = CheckCrc(packet);
    if (result == KIVLIB_SUCCESS)
    {
        // CheckCrc has already required a count of at least four and as many bytes in the packet,
        // so index 1 exists.
        const std::uint8_t status = packet[1];
        switch (status)
        {
            case 0x00:
                return KIVLIB_SUCCESS;
            case 0x01:
                KIV_LOG(Common::LogError, m_logPrefix, "Error - invalid MAC");
                result = KIVLIB_ERROR_ATSHA204A_MAC_MISCOMPARE;
                break;
            case 0x03:
                KIV_LOG(Common::LogError, m_logPrefix, "Error - parse error");
                result = KIVLIB_ERROR_ATSHA204A_PARSE;
                break;
            case 0x0F:
                KIV_LOG(Common::LogError, m_logPrefix, "Error: execution error");
                result = KIVLIB_ERROR_ATSHA204A_EXECUTION;
                break;
            case 0x11:
                KIV_LOG(Common::LogError, m_logPrefix, "Error: first command after wake");
                result = KIVLIB_ERROR_ATSHA204A_FIRST_COMMAND_AFTER_WAKE;
                break;
            case 0xFF:
                KIV_LOG(Common::LogError, m_logPrefix, "Error: CRC or other IO error");
                result = KIVLIB_ERROR_ATSHA204A_STATUS;
                break;
            default:
                KIV_LOG(Common::LogError, m_logPrefix, "Error: unknown error (", hex(status), ")");
                result = KIVLIB_ERROR_ATSHA204A_STATUS;
                break;
        }
    }
    EnterSleep();
    return result;
}

// Reports success whatever Write returned, so a sleep that did not get through does not turn a
// completed access into an error.
KIVLIB_RESULT CAtmelAtsha204a::EnterSleep()
{
    KIV_LOG(Common::LogDebug, m_logPrefix, "Setting device into low-power sleep mode");
    // Word address 0x01 is the sleep; the chip ignores the byte after it. (Word address 0x00 followed by
    // 0x01 only resets the output pointer and leaves the chip awake until its watchdog runs out, so that a
    // module enumeration right after an access found no chip: the wake answer never came.)
    Write(kWordSleep, Common::ByteVector{0x00}, false, true, true);
    return KIVLIB_SUCCESS;
}

// One complete read transaction. The word number counts four-byte words, also for 32-byte reads:
// the configuration zone's second block of 32 bytes starts at word 8.
KIVLIB_RESULT CAtmelAtsha204a::ReadZone(std::uint8_t param1, std::uint16_t word, std::uint32_t length,
                                        Common::ByteVector& data)
{
    if (KIVLIB_RESULT result = SendCommand(BuildCommandPacket(OpcodeRead, param1, word));
        result != KIVLIB_SUCCESS)
        return result;
    // Kept in a variable so that the chip is sent to sleep after a failed answer as well as after
    // a good one.
    const KIVLIB_RESULT result = ReadResponse(length, data);
    EnterSleep();
    return result;
}

// One complete write transaction. Success means the chip reported status 0; what it stored is not
// read back here, so SetOtpMode and SetDataSlotConfiguration do their own comparison.
KIVLIB_RESULT CAtmelAtsha204a::WriteZone(std::uint8_t param1, std::uint16_t word,
                                         const Common::ByteVector& data)
{
    if (KIVLIB_RESULT result = SendCommand(BuildCommandPacket(OpcodeWrite, param1, word, data));
        result != KIVLIB_SUCCESS)
        return result;
    Common::ByteVector status;
    const KIVLIB_RESULT result = ReadStatus(4, status);
    EnterSleep();
    return result;
}

KIVLIB_RESULT CAtmelAtsha204a::ReadOtpWord(std::uint8_t word, Common::ByteVector& data)
{
    return ReadZone(kOtpZone4, word, 4, data);
}

// Sets the flag after the configuration zone has been read in full. Without it Program refuses to
// start, and ReadProductNumber passes a refused OTP read on as an error, since the lock byte is
// not known yet.
KIVLIB_RESULT CAtmelAtsha204a::Initialise()
{
    KIV_LOG(Common::LogDebug, m_logPrefix, "Initialising");
    if (KIVLIB_RESULT result = ReadConfigurationZone(); result != KIVLIB_SUCCESS)
        return result;
    m_initialised = true;
    return KIVLIB_SUCCESS;
}

// Joins two blocks of 32 bytes and six words of 4 into the zone's 88 bytes. The order has to be
// that of the zone, because the parser goes by byte offsets and Lock takes its CRC over the same
// image.
KIVLIB_RESULT CAtmelAtsha204a::ReadConfigurationZone()
{
    KIV_LOG(Common::LogDebug, m_logPrefix, "Reading configuration zone");
    Common::ByteVector image;
    Common::ByteVector part;
    for (std::uint16_t word : {0, 8})
    {
        if (KIVLIB_RESULT result = ReadZone(kConfigZone32, word, 32, part); result != KIVLIB_SUCCESS)
            return result;
        image.insert(image.end(), part.begin(), part.end());
    }
    for (std::uint16_t word = 0x10; word <= 0x15; ++word)
    {
        if (KIVLIB_RESULT result = ReadZone(kConfigZone4, word, 4, part); result != KIVLIB_SUCCESS)
            return result;
        image.insert(image.end(), part.begin(), part.end());
    }
    // Assigned once the last part has arrived: a read that fails half-way keeps the earlier image
    // and the fields parsed from it together.
    m_configImage = image;
    ParseConfigurationZone();
    return KIVLIB_SUCCESS;
}

// Needs the complete image of 88 bytes, as the last index is 87 and nothing is checked here. The
// results are what the later decisions use: the lock bytes, the OTP mode and the two settings
// SetOtpMode writes back.
void CAtmelAtsha204a::ParseConfigurationZone()
{
    const auto& zone = m_configImage;
    // The two halves of the serial number are not adjacent: bytes 0 to 3 become the upper 32 bits
    // and bytes 8 to 11 the lower, with the revision number between them.
    m_chipSerialNumber = static_cast<std::uint64_t>(bigEndian32(zone, 0)) << 32 | bigEndian32(zone, 8);
    m_revisionNumber = bigEndian32(zone, 4);
    m_i2cAddressByte = zone[16];
    m_checkMacConfig = zone[17];
    m_otpMode = zone[18];
    m_selectorMode = zone[19];
    for (std::size_t slot = 0; slot < kSlotCount; ++slot)
        m_slotConfigurations[slot] = DecodeSlotConfig(slotConfigWord(zone, slot));
    // Use flag and update count alternate, one pair for each of the first eight slots, in bytes 52
    // to 67.
    for (std::size_t i = 0; i < 8; ++i)
    {
        m_useFlags[i] = zone[52 + 2 * i];
        m_updateCounts[i] = zone[53 + 2 * i];
    }
    std::copy(zone.begin() + 68, zone.begin() + 84, m_lastKeyUse.begin());
    m_userExtra = zone[84];
    m_selector = zone[85];
    m_dataLock = zone[86];
    m_configLock = zone[87];

    KIV_LOG(Common::LogDebug, m_logPrefix, "Serial number = ", hex(m_chipSerialNumber));
    KIV_LOG(Common::LogDebug, m_logPrefix, "Revision number = ", hex(m_revisionNumber));
    KIV_LOG(Common::LogDebug, m_logPrefix, "I2C address = ", hex(m_i2cAddressByte >> 1));
    KIV_LOG(Common::LogDebug, m_logPrefix, "CheckMacConfig = ", hex(m_checkMacConfig));
    KIV_LOG(Common::LogDebug, m_logPrefix, "OTP mode = ", otpModeName(m_otpMode));
    KIV_LOG(Common::LogDebug, m_logPrefix, "Selector mode = ", hex(m_selectorMode));
    for (std::size_t slot = 0; slot < kSlotCount; ++slot)
        KIV_LOG(Common::LogDebug, m_logPrefix, "Slot ", slot, " config = ", hex(slotConfigWord(zone, slot)));
    if (m_dataLock == kLocked)
        KIV_LOG(Common::LogDebug, m_logPrefix, "Data and OTP zones locked");
    else if (m_dataLock == kUnlocked)
        KIV_LOG(Common::LogDebug, m_logPrefix, "Data and OTP zones unlocked");
    if (m_configLock == kLocked)
        KIV_LOG(Common::LogDebug, m_logPrefix, "Config zone locked");
    else if (m_configLock == kUnlocked)
        KIV_LOG(Common::LogDebug, m_logPrefix, "Config zone unlocked");
}

KIVLIB_RESULT CAtmelAtsha204a::ReadProductNumber(std::uint32_t& productNumber)
{
    std::uint8_t word = 0;
    if (!otpWordOf(GetStandardAddresses().productNumber, word))
        return KIVLIB_ERROR_ATSHA204A_ADDRESS;
    Common::ByteVector bytes;
    const KIVLIB_RESULT result = ReadOtpWord(word, bytes);
    // Until its data and OTP zones are locked the chip refuses every OTP read with an execution error: from
    // a chip whose configuration zone says so, that refusal means no product data has been programmed yet.
    // Any other failure is a failure: a product number of 0 would list a programmed module as empty.
    if (result == KIVLIB_ERROR_ATSHA204A_EXECUTION && m_initialised && m_dataLock == kUnlocked)
    {
        KIV_LOG(
            Common::LogNotice, m_logPrefix,
            "OTP zone not readable while the data and OTP zones are unlocked - no product data programmed");
        productNumber = 0;
        return KIVLIB_SUCCESS;
    }
    if (result != KIVLIB_SUCCESS)
        return result;
    productNumber = ProductNumberFromBytes(bytes);
    return KIVLIB_SUCCESS;
}

// Unlike ReadProductNumber, this passes the refusal of an unlocked chip on as an error, so success
// means the number came from the OTP zone.
KIVLIB_RESULT CAtmelAtsha204a::ReadSerialNumber(std::uint32_t& serialNumber)
{
    std::uint8_t word = 0;
    if (!otpWordOf(GetStandardAddresses().serialNumber, word))
        return KIVLIB_ERROR_ATSHA204A_ADDRESS;
    Common::ByteVector bytes;
    if (KIVLIB_RESULT result = ReadOtpWord(word, bytes); result != KIVLIB_SUCCESS)
        return result;
    serialNumber = bigEndian32(bytes, 0);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CAtmelAtsha204a::ReadMacAddress(std::uint64_t& mac)
{
    std::uint8_t word = 0;
    // The address takes six bytes and so reaches into the next word. From the last word of a half,
    // word + 1 would be in the other half (7 leads to 8, which is address 128) or past the words
    // that can be mapped.
    if (!otpWordOf(GetStandardAddresses().ethernetMac0, word) ||
        word % kWordsPerOtpHalf == kWordsPerOtpHalf - 1)
        return KIVLIB_ERROR_ATSHA204A_ADDRESS;
    Common::ByteVector first;
    Common::ByteVector second;
    if (KIVLIB_RESULT result = ReadOtpWord(word, first); result != KIVLIB_SUCCESS)
        return result;
    if (KIVLIB_RESULT result = ReadOtpWord(static_cast<std::uint8_t>(word + 1), second);
        result != KIVLIB_SUCCESS)
        return result;
    // Four bytes of the first word and two of the second, highest first: 02 11 22 33 and 44 55
    // give 0x021122334455. The other two bytes of the second word are ignored.
    mac = static_cast<std::uint64_t>(bigEndian32(first, 0)) << 16 |
          static_cast<std::uint64_t>(second[0]) << 8 | second[1];
    return KIVLIB_SUCCESS;
}

// Collects the configuration area from one or two OTP words and leaves its meaning to
// DecodeConfigurationBytes, which works on the caller's records. An area that cannot be reached is
// refused before the chip is addressed.
KIVLIB_RESULT CAtmelAtsha204a::ReadConfiguration(std::uint8_t startAddress, std::uint32_t length,
                                                 PropertyRecords& records)
{
    std::uint8_t word = 0;
    // The two OTP words read hold at most eight bytes.
    if (!otpWordOf(startAddress, word) || length > 8 ||
        (length > 4 && word % kWordsPerOtpHalf == kWordsPerOtpHalf - 1))
        return KIVLIB_ERROR_ATSHA204A_ADDRESS;
    Common::ByteVector area;
    Common::ByteVector bytes;
    if (KIVLIB_RESULT result = ReadOtpWord(word, bytes); result != KIVLIB_SUCCESS)
        return result;
    // A length of 6 takes four bytes here and two from the next word; a shorter length drops the
    // surplus bytes of the word.
    area.assign(bytes.begin(), bytes.begin() + std::min<std::uint32_t>(length, 4));
    if (length > 4)
    {
        if (KIVLIB_RESULT result = ReadOtpWord(static_cast<std::uint8_t>(word + 1), bytes);
            result != KIVLIB_SUCCESS)
            return result;
        area.insert(area.end(), bytes.begin(), bytes.begin() + (length - 4));
    }
    return CXmlConfigurationData::DecodeConfigurationBytes(area, records);
}

// Refuses without addressing the chip: the locks set during programming cannot be undone, so there
// is no blank state to return to.
KIVLIB_RESULT CAtmelAtsha204a::Clear()
{
    return KIVLIB_ERROR_ATSHA204A_CLEAR_NOT_SUPPORTED;
}

// Lays out the block that Program writes in one piece. The MAC address is appended at the current
// end, so it lands on macAddress only if the earlier items stop at or before it;
// CheckProgramLayout establishes that first.
Common::ByteVector CAtmelAtsha204a::BuildOtpBlock(std::uint32_t productNumber, std::uint32_t serialNumber,
                                                  const Common::ByteVector& configurationBytes,
                                                  std::uint64_t mac, std::uint8_t macAddress)
{
    Common::ByteVector block = Common::toBytesBigEndian(serialNumber);
    const auto product = Common::toBytesBigEndian(productNumber);
    block.insert(block.end(), product.begin(), product.end());
    block.insert(block.end(), configurationBytes.begin(), configurationBytes.end());
    // With five configuration bytes and a MAC address at 16, the block is 13 bytes long here and
    // gets three bytes of 0xFF.
    if (block.size() < macAddress)
        block.resize(macAddress, 0xFF);
    // Appends the low 48 bits of mac, highest byte first, the order ReadMacAddress puts together
    // again.
    for (int shift = 40; shift >= 0; shift -= 8)
        block.push_back(static_cast<std::uint8_t>(mac >> shift));
    block.resize(kOtpBlockSize, 0xFF);
    return block;
}

KIVLIB_RESULT CAtmelAtsha204a::CheckProgramLayout(std::uint8_t configurationAddress,
                                                  const Common::ByteVector& configurationBytes) const
{
    // The OTP block is written at fixed offsets (serial 0-3, product 4-7, configuration from 8, the MAC at
    // its own address); the readers find each item through the memory map's addresses. A map that does not
    // point at those offsets would have the module read back something other than what was written, into
    // a zone that can never be written again.
    const StandardAddressRecord& addresses = GetStandardAddresses();
    std::uint8_t serialWord = 0;
    std::uint8_t productWord = 0;
    std::uint8_t configurationWord = 0;
    // Widened from the map's address so that it can be compared with sizes. Eight configuration
    // bytes, for example, end at 16, so the MAC address may not start lower than that.
    const std::size_t macAddress = addresses.ethernetMac0;
    const bool fits = otpWordOf(addresses.serialNumber, serialWord) && serialWord == kSerialOtpWord &&
                      otpWordOf(addresses.productNumber, productWord) && productWord == kProductOtpWord &&
                      (configurationBytes.empty() ||
                       (otpWordOf(configurationAddress, configurationWord) &&
                        configurationWord == kConfigurationOtpByte / 4 && configurationBytes.size() <= 8)) &&
                      macAddress % 4 == 0 && macAddress + kMacLength <= kOtpBlockSize &&
                      kConfigurationOtpByte + configurationBytes.size() <= macAddress;
    if (fits)
        return KIVLIB_SUCCESS;
    KIV_LOG(Common::LogError, m_logPrefix,
            "Programming refused - the memory map's addresses do not fit the OTP layout (serial number ",
            static_cast<unsigned>(addresses.serialNumber), ", product number ",
            static_cast<unsigned>(addresses.productNumber), ", configuration ",
            static_cast<unsigned>(configurationAddress), " with ", configurationBytes.size(),
            " bytes, MAC address ", macAddress, ")");
    return KIVLIB_ERROR_ATSHA204A_ADDRESS;
}

// Provisions the chip in an order that matters: configuration and its lock, then the OTP block,
// then the lock of the data and OTP zones. After the slot values are loaded, failures are carried
// in result instead of returning, so that the erasing at the end is reached.
KIVLIB_RESULT CAtmelAtsha204a::Program(std::uint32_t productNumber, std::uint32_t serialNumber,
                                       std::uint8_t configurationAddress,
                                       const Common::ByteVector& configurationBytes, std::uint64_t mac)
{
    if (!m_initialised)
        return KIVLIB_ERROR_ATSHA204A_NOT_INITIALISED;
    // Everything that can refuse the programming does so before the chip's first irreversible write.
    if (KIVLIB_RESULT result = CheckProgramLayout(configurationAddress, configurationBytes);
        result != KIVLIB_SUCCESS)
        return result;
    // Loaded ahead of the first write, because Lock needs these values for the data zone's CRC and
    // a missing key file should not leave a chip half provisioned.
    if (KIVLIB_RESULT result = CEepromKeyFile::LoadAtsha204aSlotValues(m_logPrefix, m_slotValues);
        result != KIVLIB_SUCCESS)
        return result;
    // SendCommand wakes the chip too but does not pass on the outcome; done here, a chip that does
    // not wake ends the programming with that error.
    KIVLIB_RESULT result = WakeDevice();
    // The locks as the chip holds them now, not as identification found them: an earlier attempt may have
    // locked the configuration zone and stopped before the data zone's lock (a key file of other slot
    // values, a pulled cable). The configuration zone of such a chip cannot be written again, so its
    // provisioning goes on from there.
    if (result == KIVLIB_SUCCESS)
        result = ReadConfigurationZone();
    if (result == KIVLIB_SUCCESS)
        result = m_configLock == kUnlocked ? ConfigureChip() : CheckLockedConfiguration();
    if (result == KIVLIB_SUCCESS)
    {
        const Common::ByteVector block = BuildOtpBlock(productNumber, serialNumber, configurationBytes, mac,
                                                       GetStandardAddresses().ethernetMac0);
        result = WriteZone(kOtpZone32, 0, block);
        if (result == KIVLIB_SUCCESS)
        {
            m_otpImage = block;
            // The block covers the first part of the OTP zone, while the lock's CRC covers the
            // whole zone. The remainder is taken as 0xFF, and the chip refuses the lock if its
            // contents do not match.
            m_otpImage.resize(kOtpZoneSize, 0xFF);
            result = Lock(1);
        }
    }
    // Overwritten before the clear, since clear by itself just drops the elements and leaves the
    // values in the buffer.
    std::fill(m_slotValues.begin(), m_slotValues.end(), 0);
    m_slotValues.clear();
    return result;
}

// Writes the settings, then locks them. The lock has to come last, as the zone cannot be written
// afterwards.
KIVLIB_RESULT CAtmelAtsha204a::ConfigureChip()
{
    if (KIVLIB_RESULT result = SetOtpMode(); result != KIVLIB_SUCCESS)
        return result;
    const auto& table = SlotConfigurationTable();
    // Two slots share one four-byte word, the smallest unit written here, so the slots go in pairs
    // from an even number.
    for (unsigned slot = 0; slot < kSlotCount; slot += 2)
        if (KIVLIB_RESULT result = SetDataSlotConfiguration(slot, table[slot], table[slot + 1]);
            result != KIVLIB_SUCCESS)
            return result;
    // Lock takes its CRC over m_configImage, which still holds the zone as it was before these
    // writes. Without this read the CRC would not match and the chip would refuse the lock.
    if (KIVLIB_RESULT result = ReadConfigurationZone(); result != KIVLIB_SUCCESS)
        return result;
    return Lock(0);
}

// Decides whether an interrupted provisioning can go on with the OTP zone. It works on the image
// Program has just read and sends nothing to the chip.
KIVLIB_RESULT CAtmelAtsha204a::CheckLockedConfiguration() const
{
    if (m_dataLock != kUnlocked)
    {
        KIV_LOG(Common::LogError, m_logPrefix,
                "Programming refused - the data and OTP zones are locked, the chip has been programmed");
        return KIVLIB_ERROR_ATSHA204A_EXECUTION;
    }
    // The settings ConfigureChip writes; CheckMacConfig and the selector mode are kept as they were.
    std::string differences;
    const auto differs = [&differences](const std::string& setting) {
        differences += (differences.empty() ? "" : ", ") + setting;
    };
    if (m_i2cAddressByte != kI2cAddressByte)
        differs("I2C address = " + hex(m_i2cAddressByte >> 1));
    if (m_otpMode != kOtpModeReadOnly)
        differs(std::string("OTP mode = ") + otpModeName(m_otpMode));
    const auto& table = SlotConfigurationTable();
    // Raw words are compared, so a difference in the write rules, which DecodeSlotConfig does not
    // take apart, is found too. Differences are collected and not returned one at a time, so a
    // single log line describes the whole chip.
    for (std::size_t slot = 0; slot < kSlotCount; ++slot)
        if (const std::uint16_t word = slotConfigWord(m_configImage, slot);
            word != EncodeSlotConfig(table[slot]))
            differs("slot " + std::to_string(slot) + " config = " + hex(word));
    if (!differences.empty())
    {
        KIV_LOG(
            Common::LogError, m_logPrefix,
            "Programming refused - the configuration zone is locked with settings other than this system's (",
            differences, ")");
        return KIVLIB_ERROR_EEPROM_FOREIGN_CONFIGURATION;
    }
    KIV_LOG(Common::LogNotice, m_logPrefix,
            "Config zone already locked with this system's settings - continuing with the OTP zone");
    return KIVLIB_SUCCESS;
}

// Writes the word that holds the OTP mode. As the chip takes four bytes at once, CheckMacConfig
// and the selector mode go back with the values last read, which requires a ReadConfigurationZone
// before. The same write sets the I2C address byte.
KIVLIB_RESULT CAtmelAtsha204a::SetOtpMode()
{
    KIV_LOG(Common::LogDebug, m_logPrefix, "Setting OTP mode to ", otpModeName(kOtpModeReadOnly));
    const Common::ByteVector word{kI2cAddressByte, m_checkMacConfig, kOtpModeReadOnly, m_selectorMode};
    if (KIVLIB_RESULT result = WriteZone(kConfigZone4, kOtpModeWord, word); result != KIVLIB_SUCCESS)
        return result;
    Common::ByteVector readBack;
    // Read back while the zone is still open: after the lock a wrong setting would be permanent.
    if (KIVLIB_RESULT result = ReadZone(kConfigZone4, kOtpModeWord, 4, readBack); result != KIVLIB_SUCCESS)
        return result;
    if (readBack != word)
    {
        KIV_LOG(Common::LogError, m_logPrefix,
                "Failed to set OTP mode - verification of written data failed");
        return KIVLIB_ERROR_ATSHA204A_WRITE_VERIFY;
    }
    return KIVLIB_SUCCESS;
}

// Writes the settings of firstSlot and the slot after it. firstSlot has to be even, because a word
// starts at an even slot; the range check does not test for that.
KIVLIB_RESULT CAtmelAtsha204a::SetDataSlotConfiguration(unsigned firstSlot, const SlotConfiguration_t& first,
                                                        const SlotConfiguration_t& second)
{
    if (firstSlot > 15)
        return KIVLIB_ERROR_ATSHA204A_SLOT_NUMBER;
    KIV_LOG(Common::LogDebug, m_logPrefix, "Setting data slot configuration for slots ", firstSlot, " and ",
            firstSlot + 1);
    const std::uint16_t firstWord = EncodeSlotConfig(first);
    const std::uint16_t secondWord = EncodeSlotConfig(second);
    // Low byte first, as slotConfigWord reads them: slots 0 and 1 with 0x8081 and 0x3091 become 81
    // 80 91 30.
    const Common::ByteVector word{
        static_cast<std::uint8_t>(firstWord & 0xFF), static_cast<std::uint8_t>(firstWord >> 8),
        static_cast<std::uint8_t>(secondWord & 0xFF), static_cast<std::uint8_t>(secondWord >> 8)};
    // The slot settings start at byte 20, which is word 5. Slots 0, 2 and 4 give words 5, 6 and 7,
    // and slot 6 goes on with word 8 (byte 32), up to word 12 for slot 14.
    const auto wordAddress =
        static_cast<std::uint16_t>(firstSlot < 6 ? 5 + firstSlot / 2 : 8 + (firstSlot - 6) / 2);
    if (KIVLIB_RESULT result = WriteZone(kConfigZone4, wordAddress, word); result != KIVLIB_SUCCESS)
        return result;
    Common::ByteVector readBack;
    if (KIVLIB_RESULT result = ReadZone(kConfigZone4, wordAddress, 4, readBack); result != KIVLIB_SUCCESS)
        return result;
    if (readBack != word)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Failed to configure data slot - write verification failed");
        return KIVLIB_ERROR_ATSHA204A_WRITE_VERIFY;
    }
    return KIVLIB_SUCCESS;
}

// Zone 0 locks the configuration zone, another value the data and OTP zones together. The CRC of
// the expected contents travels as param2, and the chip refuses the lock when its own contents
// give another value. The images must therefore be current before the call.
KIVLIB_RESULT CAtmelAtsha204a::Lock(std::uint8_t zone)
{
    std::uint16_t crc = 0;
    if (zone == 0)
        crc = GetCrc16(m_configImage, m_configImage.size());
    else
    {
        // The slot values exist just while Program runs; outside it this stops the lock before a
        // command is sent.
        if (m_slotValues.size() != kSlotValuesLength)
            return KIVLIB_ERROR_INVALID_ARGUMENT;
        Common::ByteVector covered(m_slotValues);
        // The order counts for the CRC: first the data slots, then the OTP zone.
        covered.insert(covered.end(), m_otpImage.begin(), m_otpImage.end());
        crc = GetCrc16(covered, covered.size());
        // The copy holds the slot values as well, so it is overwritten here; Program erases the
        // member itself.
        std::fill(covered.begin(), covered.end(), 0);
    }
    if (KIVLIB_RESULT result = SendCommand(BuildCommandPacket(OpcodeLock, zone, crc));
        result != KIVLIB_SUCCESS)
        return result;
    Common::ByteVector status;
    const KIVLIB_RESULT result = ReadStatus(5, status);
    // Asleep again like after every other command: an awake chip answers the next wake (a module
    // enumeration's probe right after provisioning) with its last status instead of its wake answer.
    EnterSleep();
    return result;
}
