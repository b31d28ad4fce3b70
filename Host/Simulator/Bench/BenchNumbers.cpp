/*
 * Turns a JSON value into an unsigned number within the caller's limit, or throws an error that
 * names the key.
 */
#include "Simulator/Bench/BenchNumbers.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Simulator
{
std::uint64_t benchUnsigned(const nlohmann::json& value, const std::string& key, std::uint64_t maximum)
{
    std::uint64_t number = 0;
    if (value.is_number_unsigned())
        number = value.get<std::uint64_t>();
    else if (value.is_string())
    {
        const auto text = value.get<std::string>();
        std::size_t used = 0;
        try
        {
            // Base 0 lets the prefix choose the base, so "0x10" gives 16. used receives the number
            // of characters read: "12ab" stops at 2 of 4 and is refused below.
            number = std::stoull(text, &used, 0);
        }
        catch (const std::exception&)
        {
            // Text without digits or beyond 64 bits lands here; 0 cannot match the length of a
            // non-empty text, so the check below refuses it.
            used = 0;
        }
        if (text.empty() || used != text.size() || text[0] == '-')
            throw std::runtime_error("\"" + key + "\" is not a number: " + text);
    }
    else
        throw std::runtime_error("\"" + key + "\" must be a number of 0 or more");
    if (number > maximum)
        throw std::runtime_error("\"" + key + "\" is out of range: " + std::to_string(number));
    return number;
}

std::uint64_t benchUnsignedField(const nlohmann::json& object, const std::string& key, std::uint64_t maximum)
{
    if (!object.contains(key))
        throw std::runtime_error("missing \"" + key + "\"");
    return benchUnsigned(object.at(key), key, maximum);
}
} // namespace Simulator
