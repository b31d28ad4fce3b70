#pragma once
// One configuration property of a product family with its current value: where its bit field lies in the
// module EEPROM, how a stored value turns into the number a user sees, and which texts name its values.

#include <cstdint>
#include <map>
#include <string>

class ConfigurationPropertyRecord
{
public:
    using ValueKeys = std::map<std::uint32_t, std::string>;

    struct Layout_t
    {
        std::uint32_t address = 0;
        std::uint32_t lengthBits = 0;
        std::uint32_t startBit = 0;
        std::uint32_t endBit = 0;
        std::uint32_t minimum = 0;
        std::uint32_t maximum = 0;
        std::uint32_t resolution = 0; // 0: the stored value is the value
    };

    ConfigurationPropertyRecord() = default;
    ConfigurationPropertyRecord(std::string name, const Layout_t& layout, ValueKeys valueKeys);

    // Stored value as the EEPROM holds it; the numerical value follows from it through the resolution.
    void SetValueAsStored(std::int32_t storedValue);
    // Numerical value as a user gives it; the stored value follows from it through the resolution.
    void SetNumericalValue(std::int32_t numericalValue);
    // A Meaning of the value keys, or a decimal number for a property without keys (throws
    // Common::BadConversionA when it is none). Returns false when the property has keys and none has this
    // Meaning; the value is then 0.
    bool SetDisplayValue(const std::string& text);
    // The Meaning of the numerical value, else the numerical value in unsigned decimal.
    std::string GetDisplayValue() const;

    // True when the stored value fits the bit field and reads back as the same display value, that is when
    // encoding it writes what the display value says.
    bool IsStoredValueRepresentable() const;

    const std::string& GetName() const { return m_name; }
    std::uint32_t GetAddress() const { return m_layout.address; }
    std::uint32_t GetLengthBits() const { return m_layout.lengthBits; }
    std::uint32_t GetStartBit() const { return m_layout.startBit; }
    std::uint32_t GetEndBit() const { return m_layout.endBit; }
    std::uint32_t GetMinValue() const { return m_layout.minimum; }
    std::uint32_t GetMaxValue() const { return m_layout.maximum; }
    std::uint32_t GetResolution() const { return m_layout.resolution; }
    std::int32_t GetValueAsStored() const { return m_storedValue; }
    std::int32_t GetNumericalValue() const { return m_numericalValue; }
    const ValueKeys& GetValueKeys() const { return m_valueKeys; }
    bool HasValueKeys() const { return !m_valueKeys.empty(); }

    // The bit field lies in bits startBit..endBit with endBit at most 31; bits above 7 are outside the byte.
    bool HasValidBitField() const;
    // The mask of the field's value before it is shifted into place (0 for an invalid field).
    std::uint32_t BitFieldValueMask() const;

    // stored -> numerical and numerical -> stored for a resolution r (r = 0: unchanged).
    static std::int32_t StoredToNumerical(std::int32_t storedValue, std::uint32_t resolution);
    static std::int32_t NumericalToStored(std::int32_t numericalValue, std::uint32_t resolution);

private:
    std::string m_name;
    Layout_t m_layout;
    std::int32_t m_storedValue = 0;
    std::int32_t m_numericalValue = 0;
    ValueKeys m_valueKeys;
    std::string m_logPrefix;
};
