#include "KivLib/ConfigurationData/ConfigurationPropertyRecord.h"

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"

using Common::LogDebug;

ConfigurationPropertyRecord::ConfigurationPropertyRecord(std::string name, const Layout_t& layout,
                                                         ValueKeys valueKeys)
    : m_name(std::move(name)), m_layout(layout), m_valueKeys(std::move(valueKeys)), m_logPrefix(m_name + ": ")
{
}

std::int32_t ConfigurationPropertyRecord::StoredToNumerical(std::int32_t storedValue,
                                                            std::uint32_t resolution)
{
    if (resolution == 0)
        return storedValue;
    // 2^(s-1) x r, kept to its low 32 bits. From s - 1 = 32 on the product is a multiple of 2^32 (or, for
    // s <= 0, where s - 1 wraps to a huge exponent, beyond any integer), so its low 32 bits are 0. Computed
    // in integers: a double of that size cannot be converted to an integer at all.
    const std::uint32_t exponent = static_cast<std::uint32_t>(storedValue) - 1u;
    if (exponent >= 32u)
        return 0;
    const std::uint64_t product = static_cast<std::uint64_t>(resolution) << exponent;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product));
}

std::int32_t ConfigurationPropertyRecord::NumericalToStored(std::int32_t numericalValue,
                                                            std::uint32_t resolution)
{
    if (resolution == 0)
        return numericalValue;
    // log2(x / r) + 1, truncated toward zero, found with integer shifts so that every x = 2^k x r gives
    // exactly k + 1 (floating-point log2(x) - log2(r) misses some of those by one).
    const std::uint64_t x = static_cast<std::uint32_t>(numericalValue);
    const std::uint64_t r = resolution;
    if (x == 0)
        return 0;
    if (x >= r)
    {
        int k = 0; // largest k with r x 2^k <= x
        while ((r << (k + 1)) <= x)
            ++k;
        return k + 1;
    }
    // x / r < 1: log2(x / r) + 1 = 1 - y with y = log2(r / x) > 0. For y < 1 (x above half of r) that lies
    // between 0 and 1 and truncates to 0; from y = 1 on it is at most 0 and truncates to 1 - floor(y).
    int m = 0; // floor(y): largest m with x x 2^m <= r
    while ((x << (m + 1)) <= r)
        ++m;
    return m == 0 ? 0 : 1 - m;
}

void ConfigurationPropertyRecord::SetValueAsStored(std::int32_t storedValue)
{
    m_storedValue = storedValue;
    m_numericalValue = StoredToNumerical(storedValue, m_layout.resolution);
    KIV_LOG(LogDebug, m_logPrefix, "Setting value as stored = ", m_storedValue);
    if (m_layout.resolution != 0)
        KIV_LOG(LogDebug, m_logPrefix, "Resolution = ", m_layout.resolution,
                ", interpreted value = ", m_numericalValue);
    if (HasValueKeys())
        KIV_LOG(LogDebug, m_logPrefix, "Property has key; keyed value = ", GetDisplayValue());
}

void ConfigurationPropertyRecord::SetNumericalValue(std::int32_t numericalValue)
{
    m_numericalValue = numericalValue;
    m_storedValue = NumericalToStored(numericalValue, m_layout.resolution);
    KIV_LOG(LogDebug, m_logPrefix, "Setting numerical value = ", m_numericalValue);
    if (m_layout.resolution != 0)
        KIV_LOG(LogDebug, m_logPrefix, "Resolution = ", m_layout.resolution,
                " , value as stored = ", m_storedValue);
}

bool ConfigurationPropertyRecord::SetDisplayValue(const std::string& text)
{
    KIV_LOG(LogDebug, m_logPrefix, "Setting display value = ", text);
    if (!HasValueKeys())
    {
        SetNumericalValue(static_cast<std::int32_t>(Common::fromStringA(text)));
        return true;
    }
    bool found = false;
    std::int32_t value = 0;
    for (const auto& [numericalValue, meaning] : m_valueKeys)
    {
        if (meaning == text)
        {
            value = static_cast<std::int32_t>(numericalValue);
            found = true;
            break;
        }
    }
    m_storedValue = value;
    m_numericalValue = value;
    KIV_LOG(LogDebug, m_logPrefix, "Key value = ", value);
    return found;
}

std::string ConfigurationPropertyRecord::GetDisplayValue() const
{
    const auto key = m_valueKeys.find(static_cast<std::uint32_t>(m_numericalValue));
    if (key != m_valueKeys.end())
        return key->second;
    return Common::stringifyA(static_cast<std::uint32_t>(m_numericalValue));
}

bool ConfigurationPropertyRecord::HasValidBitField() const
{
    return m_layout.startBit <= m_layout.endBit && m_layout.endBit <= 31;
}

std::uint32_t ConfigurationPropertyRecord::BitFieldValueMask() const
{
    if (!HasValidBitField())
        return 0;
    const std::uint32_t width = m_layout.endBit - m_layout.startBit + 1;
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

bool ConfigurationPropertyRecord::IsStoredValueRepresentable() const
{
    // Bits of the field that lie above bit 7 are not in the EEPROM byte.
    const std::uint32_t byteMask = m_layout.startBit > 7 ? 0u : (0xFFu >> m_layout.startBit);
    const std::uint32_t storable = BitFieldValueMask() & byteMask;
    const std::uint32_t stored = static_cast<std::uint32_t>(m_storedValue);
    if ((stored & ~storable) != 0)
        return false;
    ConfigurationPropertyRecord readBack(*this);
    readBack.m_numericalValue = StoredToNumerical(m_storedValue, m_layout.resolution);
    return readBack.GetDisplayValue() == GetDisplayValue();
}
