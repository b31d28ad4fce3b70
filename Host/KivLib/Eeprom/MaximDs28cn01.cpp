/*
 * Reads and programs the module's identity in a DS28CN01, whose memory writes are each confirmed
 * by a MAC computed from a shared secret. Program and Clear load that secret from the key file,
 * initialise the device, install the secret in the chip, write their records and then wipe the
 * host's copy. WriteSecured splits a record into blocks, and WriteSecuredBlock computes the MAC,
 * sends data and MAC, and checks the outcome. The secret in m_secret must match the chip's before
 * any secured write; the plain reads need none.
 */
#include "KivLib/Eeprom/MaximDs28cn01.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include <openssl/evp.h>

#include "Common/DiagnosticLogging.h"
#include "KivLib/ConfigurationData/XmlConfigurationData.h"
#include "KivLib/Eeprom/EepromKeyFile.h"
#include "Os/Os.h"

namespace
{
using namespace std::chrono_literals;

// The memory is four pages of four 8-byte blocks. The registers below start at 0xA0, beyond its
// end, so the range checks against this size also keep record writes out of them.
constexpr std::size_t kMemorySize = 128;
constexpr std::size_t kPageSize = 32;
constexpr std::size_t kBlockSize = 8;
constexpr std::uint8_t kIdentifierRegister = 0xA0;
constexpr std::uint8_t kStatusRegister = 0xA8;
constexpr std::uint8_t kCommandRegister = 0xA9;
constexpr std::uint8_t kMacRegister = 0xB0;
// The same value as kIdentifierRegister, but this is a command byte sent to kCommandRegister, not
// an address.
constexpr std::uint8_t kLoadFirstSecret = 0xA0;
constexpr std::uint8_t kSecuredWriteDone = 0x04;
constexpr std::size_t kChecksumLength = 4;

std::uint32_t rotateLeft(std::uint32_t value, unsigned bits)
{
    // The count must be 1 to 31, because a count of 0 would shift by the full 32 bits, which is
    // undefined. Rotating 0x80000001 by 1 gives 0x00000003.
    return (value << bits) | (value >> (32 - bits));
}

std::uint32_t bigEndian32(const Common::ByteVector& bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

Common::ByteVector macBytes(std::uint64_t mac)
{
    Common::ByteVector bytes;
    // Six bytes, highest first; bits 48 to 63 of the value are dropped. 0x010203040506 becomes 01
    // 02 03 04 05 06, the order ReadMacAddress expects.
    for (int shift = 40; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(mac >> shift));
    return bytes;
}

struct DigestDeleter
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
} // namespace

CMaximDs28cn01::CMaximDs28cn01(std::uint8_t address, const StandardAddressRecord& addresses)
    : II2cEepromDevice(EepromTypeMaximDs28cn01, address, addresses)
{
}

// Runs the 80 SHA-1 rounds over the one block in the context and leaves the working variables in
// the chaining words. The caller must have set the chaining words and supplied a block that is
// already padded.
void CMaximDs28cn01::Sha1Block(Sha1Context& context)
{
    std::uint32_t w[80];
    // SHA-1 takes its words high byte first whatever the host's byte order: 01 02 03 04 becomes
    // 0x01020304.
    for (int t = 0; t < 16; ++t)
        w[t] = static_cast<std::uint32_t>(context.block[4 * t]) << 24 |
               static_cast<std::uint32_t>(context.block[4 * t + 1]) << 16 |
               static_cast<std::uint32_t>(context.block[4 * t + 2]) << 8 | context.block[4 * t + 3];
    for (int t = 16; t < 80; ++t)
        w[t] = rotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = context.chaining[0];
    std::uint32_t b = context.chaining[1];
    std::uint32_t c = context.chaining[2];
    std::uint32_t d = context.chaining[3];
    std::uint32_t e = context.chaining[4];
    for (int t = 0; t < 80; ++t)
    {
        std::uint32_t f = 0;
        std::uint32_t k = 0;
        // The function and constant change every 20 rounds: b chooses between c and d, then
        // parity, then the majority of the three, then parity again.
        if (t < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        }
        else if (t < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        }
        else if (t < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // This must be computed before the shifts below, which overwrite e and a.
        const std::uint32_t temp = rotateLeft(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = temp;
    }
    // The chip's MAC is the compression itself: the chaining values are not added back.
    context.chaining[0] = a;
    context.chaining[1] = b;
    context.chaining[2] = c;
    context.chaining[3] = d;
    context.chaining[4] = e;
    context.byteIndex = 0;
}

// Lays out the message that the chip hashes on its side, so each offset must match exactly or the
// write is refused. The secret is split around the page, block and identifier data. The vectors
// must hold at least 8 secret, 28 page and 7 identifier bytes, as nothing here checks their sizes.
std::array<std::uint8_t, 64> CMaximDs28cn01::BuildMacInput(const Common::ByteVector& secret,
                                                           const Common::ByteVector& page,
                                                           const std::array<std::uint8_t, 8>& block,
                                                           std::uint8_t address,
                                                           const Common::ByteVector& identifier)
{
    std::array<std::uint8_t, 64> input{};
    std::copy_n(secret.begin(), 4, input.begin());
    // Only the first 28 of the page's 32 bytes enter the message, and they are the contents before
    // the write.
    std::copy_n(page.begin(), 28, input.begin() + 4);
    std::copy(block.begin(), block.end(), input.begin() + 32);
    // The page number, not the address: 0x6C >> 5 is 3.
    input[40] = static_cast<std::uint8_t>(address >> 5);
    std::copy_n(identifier.begin(), 7, input.begin() + 41);
    std::copy_n(secret.begin() + 4, 4, input.begin() + 48);
    input[52] = 0xFF;
    input[53] = 0xFF;
    input[54] = 0xFF;
    // SHA-1 padding of a 55-byte message: one bit, zeros, the length of 440 bits.
    input[55] = 0x80;
    input[62] = 0x01;
    input[63] = 0xB8;
    return input;
}

std::array<std::uint8_t, CMaximDs28cn01::kMacLength> CMaximDs28cn01::ComputeMac(
    const std::array<std::uint8_t, 64>& input)
{
    // The standard SHA-1 starting values. One block is enough because BuildMacInput has already
    // added the padding.
    Sha1Context context{{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}, 0, {}, 0};
    std::copy(input.begin(), input.end(), context.block);
    Sha1Block(context);
    std::array<std::uint8_t, kMacLength> mac{};
    for (int word = 0; word < 5; ++word)
    {
        // Words go out from E to A, each low byte first, the exact reverse of the usual digest
        // order. An E of 0x11223344 starts the MAC with 44 33 22 11.
        const std::uint32_t value = context.chaining[4 - word]; // E, D, C, B, A
        for (int i = 0; i < 4; ++i)
            mac[static_cast<std::size_t>(4 * word + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // The block holds both halves of the secret, so it is cleared before the stack space is
    // released.
    std::fill(std::begin(context.block), std::end(context.block), 0);
    return mac;
}

KIVLIB_RESULT CMaximDs28cn01::ReadProductNumber(std::uint32_t& productNumber)
{
    Common::ByteVector bytes;
    if (KIVLIB_RESULT result = Read(GetStandardAddresses().productNumber, 4, bytes); result != KIVLIB_SUCCESS)
        return result;
    // Stored bytes 12 34 00 02 give 0x02001234: family code 0x1234 in the low half and revision 2
    // in the top byte. This differs from the number Program takes, which has the family code in
    // its high half.
    productNumber = ProductNumberFromBytes(bytes);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CMaximDs28cn01::ReadSerialNumber(std::uint32_t& serialNumber)
{
    Common::ByteVector bytes;
    if (KIVLIB_RESULT result = Read(GetStandardAddresses().serialNumber, 4, bytes); result != KIVLIB_SUCCESS)
        return result;
    serialNumber = bigEndian32(bytes);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CMaximDs28cn01::ReadMacAddress(std::uint64_t& mac)
{
    Common::ByteVector bytes;
    if (KIVLIB_RESULT result = Read(GetStandardAddresses().ethernetMac0, 6, bytes); result != KIVLIB_SUCCESS)
        return result;
    mac = 0;
    for (std::size_t i = 0; i < 6; ++i)
        mac = mac << 8 | bytes[i];
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CMaximDs28cn01::ReadConfiguration(std::uint8_t startAddress, std::uint32_t length,
                                                PropertyRecords& records)
{
    Common::ByteVector bytes;
    if (KIVLIB_RESULT result = Read(startAddress, length, bytes); result != KIVLIB_SUCCESS)
        return result;
    // The decoder gets exactly the number of bytes asked for, whatever size the read left the
    // vector.
    bytes.resize(length);
    // Bytes the records cannot take leave them as they were: the caller must not show them as read.
    return CXmlConfigurationData::DecodeConfigurationBytes(bytes, records);
}

KIVLIB_RESULT CMaximDs28cn01::LoadSecret()
{
    return CEepromKeyFile::LoadDs28cn01Secret(m_logPrefix, m_secret);
}

void CMaximDs28cn01::ForgetSecret()
{
    std::fill(m_secret.begin(), m_secret.end(), 0);
    m_secret.clear();
}

KIVLIB_RESULT CMaximDs28cn01::WriteFirstSecret()
{
    KIV_LOG(Common::LogDebug, m_logPrefix, "Writing first secret");
    // Made at its full size and filled: GCC 12 reports a small vector that grows as out of bounds when it
    // optimises.
    Common::ByteVector command(1 + m_secret.size());
    command[0] = kLoadFirstSecret;
    std::copy(m_secret.begin(), m_secret.end(), command.begin() + 1);
    const KIVLIB_RESULT result = Write(kCommandRegister, command, false, true, true);
    // The command buffer is a second copy of the secret, so it is wiped whether or not the write
    // succeeded.
    std::fill(command.begin(), command.end(), 0);
    // The long pause follows only a write that went through; after a failure there is nothing to
    // wait for.
    if (result == KIVLIB_SUCCESS)
        Os::sleepFor(3s);
    return result;
}

KIVLIB_RESULT CMaximDs28cn01::WriteSecured(std::uint8_t address, const Common::ByteVector& data)
{
    // The sum is computed in std::size_t, so it cannot wrap at 256 as an 8-bit address would. Data
    // ending exactly at 128 are accepted.
    if (address + data.size() > kMemorySize)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Secured write of ", data.size(), " bytes at ",
                static_cast<unsigned>(address), " runs past the end of the memory");
        return KIVLIB_ERROR_INVALID_ARGUMENT;
    }
    // Each secured write covers one 8-byte block; longer data go block by block so that every byte lands
    // where it belongs.
    std::size_t done = 0;
    while (done < data.size())
    {
        const std::size_t at = address + done;
        // The first chunk stops at the next block boundary. Six bytes at address 6 go as two bytes
        // at 6 and four at 8. Empty data skip the loop and count as success.
        const std::size_t chunk = std::min(data.size() - done, kBlockSize - at % kBlockSize);
        const Common::ByteVector part(data.begin() + static_cast<long>(done),
                                      data.begin() + static_cast<long>(done + chunk));
        if (KIVLIB_RESULT result = WriteSecuredBlock(static_cast<std::uint8_t>(at), part);
            result != KIVLIB_SUCCESS)
            return result;
        done += chunk;
    }
    return KIVLIB_SUCCESS;
}

// Writes up to 8 bytes that must lie within one block, as WriteSecured ensures. Page and
// identifier are read first because the MAC covers both.
KIVLIB_RESULT CMaximDs28cn01::WriteSecuredBlock(std::uint8_t address, const Common::ByteVector& data)
{
    KIV_LOG(Common::LogDebug, m_logPrefix, "Writing SHA1 page");
    Common::ByteVector page;
    // Masking gives the start of the page: for address 0x2C the page is 0x20, the block starts 8
    // bytes into it, and the first new byte is number 4 of the block.
    if (KIVLIB_RESULT result = Read(static_cast<std::uint8_t>(address & 0xE0), kPageSize, page);
        result != KIVLIB_SUCCESS)
        return result;
    std::array<std::uint8_t, 8> block{};
    // The MAC covers the whole block, so bytes that are not being written keep their present
    // contents, and the new ones are laid over them.
    std::copy_n(page.begin() + (address & 0x18), kBlockSize, block.begin());
    for (std::size_t i = 0; i < data.size(); ++i)
        block[(address + i) & 7] = data[i];
    Common::ByteVector identifier;
    if (KIVLIB_RESULT result = Read(kIdentifierRegister, 8, identifier); result != KIVLIB_SUCCESS)
        return result;
    auto input = BuildMacInput(m_secret, page, block, address, identifier);
    const auto mac = ComputeMac(input);
    // The message contains the secret and is no longer needed once the MAC exists.
    std::fill(input.begin(), input.end(), 0);

    if (KIVLIB_RESULT result = Write(address, data, false, true, true); result != KIVLIB_SUCCESS)
        return result;
    Os::sleepFor(3ms);
    // The data go first and the MAC second: it is the MAC that authorises the chip to store them.
    // The pauses give the chip time after each step, and the status is read only after the longer
    // one.
    if (KIVLIB_RESULT result =
            Write(kMacRegister, Common::ByteVector(mac.begin(), mac.end()), false, true, true);
        result != KIVLIB_SUCCESS)
        return result;
    Os::sleepFor(45ms);
    Common::ByteVector status;
    if (KIVLIB_RESULT result = Read(kStatusRegister, 1, status); result != KIVLIB_SUCCESS)
        return result;
    if ((status[0] & kSecuredWriteDone) == 0)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Last write operation did not complete successfully");
        return KIVLIB_ERROR_DS28CN01_OPERATION;
    }
    // The status bit alone is not relied on: the bytes are read back and compared, and a mismatch
    // has its own error code.
    Common::ByteVector readBack;
    if (KIVLIB_RESULT result = Read(address, static_cast<std::uint32_t>(data.size()), readBack);
        result != KIVLIB_SUCCESS)
        return result;
    if (!std::equal(data.begin(), data.end(), readBack.begin()))
        return KIVLIB_ERROR_DS28CN01_WRITE_VERIFY;
    return KIVLIB_SUCCESS;
}

// Writes serial number, product number, configuration and MAC address, then a checksum over them.
// The ranges, the digest and the key file are checked before the chip is initialised or written,
// so a failure there leaves its contents alone.
KIVLIB_RESULT CMaximDs28cn01::Program(std::uint32_t productNumber, std::uint32_t serialNumber,
                                      std::uint8_t configurationAddress,
                                      const Common::ByteVector& configurationBytes, std::uint64_t mac)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Programming EEPROM");
    const StandardAddressRecord& addresses = GetStandardAddresses();
    struct Item_t
    {
        std::uint8_t address;
        Common::ByteVector bytes;
    };
    // The digest runs over the items in this order, so rearranging them changes the checksum as
    // well as the order of writing.
    const Item_t items[] = {{addresses.serialNumber, Common::toBytesBigEndian(serialNumber)},
                            {addresses.productNumber, Common::toBytesBigEndian(productNumber)},
                            {configurationAddress, configurationBytes},
                            {addresses.ethernetMac0, macBytes(mac)}};
    for (const auto& item : items)
        if (item.address + item.bytes.size() > kMemorySize)
        {
            KIV_LOG(Common::LogError, m_logPrefix, "Programming refused - ", item.bytes.size(), " bytes at ",
                    static_cast<unsigned>(item.address), " run past the end of the memory");
            return KIVLIB_ERROR_INVALID_ARGUMENT;
        }
    if (addresses.checksum + kChecksumLength > kMemorySize)
        return KIVLIB_ERROR_INVALID_ARGUMENT;

    // The owning pointer frees the digest context on every return path.
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha1(), nullptr) != 1)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Failed to initialise SHA1 context");
        return KIVLIB_ERROR_SHA1_INITIALISE;
    }
    if (KIVLIB_RESULT result = LoadSecret(); result != KIVLIB_SUCCESS)
        return result;
    KIVLIB_RESULT result = Initialise();
    if (result == KIVLIB_SUCCESS)
        result = WriteFirstSecret();
    // The first failure stops the remaining items, but those already written stay in the chip.
    // Each item enters the digest only after its write was verified.
    for (const auto& item : items)
    {
        if (result != KIVLIB_SUCCESS)
            break;
        result = WriteSecured(item.address, item.bytes);
        if (result == KIVLIB_SUCCESS &&
            EVP_DigestUpdate(digest.get(), item.bytes.data(), item.bytes.size()) != 1)
            result = KIVLIB_ERROR_SHA1_INITIALISE;
    }
    if (result == KIVLIB_SUCCESS)
    {
        std::uint8_t checksum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(digest.get(), checksum, &length) != 1)
            result = KIVLIB_ERROR_SHA1_INITIALISE;
        else
            result =
                WriteSecured(addresses.checksum, Common::ByteVector(checksum, checksum + kChecksumLength));
    }
    // Reached after success and failure alike; the steps since the secret was loaded record their
    // result instead of returning, so that it is wiped.
    ForgetSecret();
    return result;
}

KIVLIB_RESULT CMaximDs28cn01::Clear()
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Clearing EEPROM");
    if (KIVLIB_RESULT result = LoadSecret(); result != KIVLIB_SUCCESS)
        return result;
    KIVLIB_RESULT result = Initialise();
    if (result == KIVLIB_SUCCESS)
        result = WriteFirstSecret();
    // Only the four bytes of the product number are zeroed. This is a secured write too, which is
    // why the secret is loaded and installed first.
    if (result == KIVLIB_SUCCESS)
        result = WriteSecured(GetStandardAddresses().productNumber, Common::ByteVector(4, 0x00));
    ForgetSecret();
    return result;
}
