/*
 * Finds the provisioning key file, parses it as JSON and turns its hexadecimal texts into key
 * bytes. Both loaders follow one path: readKeyFile checks and parses the file, appendHexBytes
 * decodes each text strictly, and missingEntry reports a bad entry. Nothing is cached, so each
 * load reads the file again. A caller's vector is replaced only after the whole entry has been
 * decoded.
 */
#include "KivLib/Eeprom/EepromKeyFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "Common/DiagnosticLogging.h"
#include "Os/Os.h"

namespace
{
constexpr const char* kPathVariable = "KIV_EEPROM_KEYS";
// Bounds what is read into memory if the path points at some unrelated large file.
constexpr std::uintmax_t kLargestKeyFile = 64 * 1024;
constexpr std::size_t kSecretLength = 8;
constexpr std::size_t kSlotCount = 16;
constexpr std::size_t kSlotLength = 32;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // No digit has a negative value, so callers can test for a bad character with a simple
    // comparison.
    return -1;
}

// Appends the bytes of a text of exactly 2 * length hexadecimal digits; false for anything else.
bool appendHexBytes(const nlohmann::json& value, std::size_t length, Common::ByteVector& bytes)
{
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    // The exact length rules out prefixes, separators and short keys, and keeps both indexes in
    // the loop within the text.
    if (text.size() != 2 * length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
    {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        // Bytes decoded before a bad digit stay in the vector, so callers pass a local one and
        // drop it on failure.
        if (high < 0 || low < 0)
            return false;
        // The first digit is the high half: "3C" gives 3 << 4 | 12, which is 0x3C.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

KIVLIB_RESULT readKeyFile(const std::string& logPrefix, nlohmann::json& document)
{
    const std::string path = CEepromKeyFile::Path();
    std::error_code error;
    // The error_code overloads report failures without throwing. The size is taken only once the
    // path is known to be a regular file, and an error there ends in the same branch.
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > kLargestKeyFile || error)
    {
        KIV_LOG(Common::LogError, logPrefix, "EEPROM key file ", path, " could not be found (set ",
                kPathVariable, " to the provisioning key file)");
        return KIVLIB_ERROR_FILE_NOT_FOUND;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The parser's own messages quote the text they stopped at, which may be key material: not logged.
    document = nlohmann::json::parse(text, nullptr, false);
    // With exceptions turned off, malformed text yields a discarded value, which has to be tested
    // for. Valid JSON of another type, such as a top-level array, is refused as well.
    if (!file || document.is_discarded() || !document.is_object())
    {
        KIV_LOG(Common::LogError, logPrefix, "EEPROM key file ", path, " is not a JSON object");
        return KIVLIB_ERROR_INVALID_ARGUMENT;
    }
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT missingEntry(const std::string& logPrefix, const char* entry, const char* form)
{
    // Only the entry's name and expected form are logged, not what was found there, since a
    // mistyped value may still be most of a key.
    KIV_LOG(Common::LogError, logPrefix, "EEPROM key file ", CEepromKeyFile::Path(), " has no valid \"",
            entry, "\" (", form, ")");
    return KIVLIB_ERROR_INVALID_ARGUMENT;
}
} // namespace

std::string CEepromKeyFile::Path()
{
    const char* configured = std::getenv(kPathVariable);
    // A variable that is set but empty counts as unset and selects the default path.
    if (configured != nullptr && *configured != '\0')
        return configured;
    return Os::appDataFolder() + "/Velmorant/KivLib/eeprom-keys.json";
}

KIVLIB_RESULT CEepromKeyFile::LoadDs28cn01Secret(const std::string& logPrefix, Common::ByteVector& secret)
{
    nlohmann::json document;
    if (KIVLIB_RESULT result = readKeyFile(logPrefix, document); result != KIVLIB_SUCCESS)
        return result;
    Common::ByteVector bytes;
    const auto entry = document.find("ds28cn01Secret");
    if (entry == document.end() || !appendHexBytes(*entry, kSecretLength, bytes))
        return missingEntry(logPrefix, "ds28cn01Secret", "16 hexadecimal digits");
    secret = std::move(bytes);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CEepromKeyFile::LoadAtsha204aSlotValues(const std::string& logPrefix,
                                                      Common::ByteVector& slotValues)
{
    nlohmann::json document;
    if (KIVLIB_RESULT result = readKeyFile(logPrefix, document); result != KIVLIB_SUCCESS)
        return result;
    Common::ByteVector bytes;
    const auto entry = document.find("atsha204aSlots");
    // The order matters: an absent entry must not be dereferenced, and the count must be right
    // before the slots are indexed.
    bool valid = entry != document.end() && entry->is_array() && entry->size() == kSlotCount;
    for (std::size_t slot = 0; valid && slot < kSlotCount; ++slot)
        valid = appendHexBytes((*entry)[slot], kSlotLength, bytes);
    if (!valid)
        return missingEntry(logPrefix, "atsha204aSlots", "16 texts of 64 hexadecimal digits");
    slotValues = std::move(bytes);
    return KIVLIB_SUCCESS;
}
