#pragma once
// The ATSHA204A driver: the chip's I2C command protocol (wake, command packets with CRC-16, answers and
// status packets, sleep), the reading of its configuration zone, the one-time configuration of a fresh chip
// and the product data in its OTP zone. The bus is reached through a transport (FT2232H or FX3).

#include <array>
#include <cstdint>
#include <string>

#include "KivLib/Eeprom/I2cEepromDevice.h"

// The decoded form of one SlotConfig word.
struct SlotConfiguration_t
{
    std::uint8_t readKey = 0;
    bool checkOnly = false;
    bool singleUse = false;
    bool encryptRead = false;
    bool isSecret = false;
    std::uint8_t writeKey = 0;
    std::int32_t deriveKeyMode = 2; // 0, 1, or 2 = no derive key
    bool requireMac = false;
    std::int32_t writeMode = 0; // 0 always, 1 never, 2 encrypt
};

class CAtmelAtsha204a : public II2cEepromDevice
{
public:
    static constexpr std::size_t kConfigZoneSize = 88;
    static constexpr std::size_t kOtpZoneSize = 64;
    static constexpr std::size_t kOtpBlockSize = 32;
    static constexpr std::size_t kSlotCount = 16;

    enum EOpcode : std::uint8_t
    {
        OpcodeRead = 0x02,
        OpcodeWrite = 0x12,
        OpcodeLock = 0x17,
    };

    CAtmelAtsha204a(std::uint8_t address, const StandardAddressRecord& addresses);

    KIVLIB_RESULT Initialise() override;
    KIVLIB_RESULT ReadProductNumber(std::uint32_t& productNumber) override;
    KIVLIB_RESULT ReadSerialNumber(std::uint32_t& serialNumber) override;
    KIVLIB_RESULT ReadMacAddress(std::uint64_t& mac) override;
    KIVLIB_RESULT ReadConfiguration(std::uint8_t startAddress, std::uint32_t length,
                                    PropertyRecords& records) override;
    KIVLIB_RESULT Program(std::uint32_t productNumber, std::uint32_t serialNumber,
                          std::uint8_t configurationAddress, const Common::ByteVector& configurationBytes,
                          std::uint64_t mac) override;
    KIVLIB_RESULT Clear() override;
    std::string GetDeviceName() const override { return "Atmel ATSHA204A"; }

    static std::uint16_t GetCrc16(const Common::ByteVector& bytes, std::size_t count);
    static Common::ByteVector BuildCommandPacket(std::uint8_t opcode, std::uint8_t param1,
                                                 std::uint16_t param2, const Common::ByteVector& data = {});
    static std::uint16_t EncodeSlotConfig(const SlotConfiguration_t& slot);
    static SlotConfiguration_t DecodeSlotConfig(std::uint16_t word);
    static const std::array<SlotConfiguration_t, kSlotCount>& SlotConfigurationTable();
    // The 32-byte OTP block that Program writes.
    static Common::ByteVector BuildOtpBlock(std::uint32_t productNumber, std::uint32_t serialNumber,
                                            const Common::ByteVector& configurationBytes, std::uint64_t mac,
                                            std::uint8_t macAddress);

    std::uint64_t ChipSerialNumber() const { return m_chipSerialNumber; }
    const Common::ByteVector& ConfigurationImage() const { return m_configImage; }

protected:
    // Sub-address kinds of Read: none, or the word address as one byte.
    static constexpr int kNoSubaddress = 0;
    static constexpr int kOneByteSubaddress = 1;

    // The transport.
    virtual KIVLIB_RESULT Open() = 0;
    virtual KIVLIB_RESULT Close() = 0;
    virtual KIVLIB_RESULT Wake() = 0;
    virtual KIVLIB_RESULT Write(std::uint8_t wordAddress, const Common::ByteVector& data, bool verify,
                                bool start, bool stop) = 0;
    virtual KIVLIB_RESULT Read(int subAddressKind, std::uint8_t wordAddress, std::uint32_t length,
                               Common::ByteVector& data) = 0;

private:
    KIVLIB_RESULT WakeDevice();
    KIVLIB_RESULT SendCommand(const Common::ByteVector& packet);
    KIVLIB_RESULT ReadResponse(std::uint32_t length, Common::ByteVector& data);
    KIVLIB_RESULT ReadStatus(unsigned delayMs, Common::ByteVector& packet);
    KIVLIB_RESULT PollRead(int subAddressKind, std::uint8_t wordAddress, std::uint32_t length,
                           Common::ByteVector& data);
    KIVLIB_RESULT CheckCrc(const Common::ByteVector& packet);
    KIVLIB_RESULT CheckResponseStatus(const Common::ByteVector& packet);
    KIVLIB_RESULT EnterSleep();

    // One read command with its answer and the sleep after it.
    KIVLIB_RESULT ReadZone(std::uint8_t param1, std::uint16_t word, std::uint32_t length,
                           Common::ByteVector& data);
    // One write command with its status and the sleep after it.
    KIVLIB_RESULT WriteZone(std::uint8_t param1, std::uint16_t word, const Common::ByteVector& data);
    KIVLIB_RESULT ReadOtpWord(std::uint8_t word, Common::ByteVector& data);
    KIVLIB_RESULT ReadConfigurationZone();
    void ParseConfigurationZone();

    KIVLIB_RESULT CheckProgramLayout(std::uint8_t configurationAddress,
                                     const Common::ByteVector& configurationBytes) const;
    KIVLIB_RESULT ConfigureChip();
    // For a chip whose configuration zone is locked already: whether its data zone is still open to the OTP
    // write and the data lock, and its configuration zone holds this system's settings.
    KIVLIB_RESULT CheckLockedConfiguration() const;
    KIVLIB_RESULT SetOtpMode();
    KIVLIB_RESULT SetDataSlotConfiguration(unsigned firstSlot, const SlotConfiguration_t& first,
                                           const SlotConfiguration_t& second);
    KIVLIB_RESULT Lock(std::uint8_t zone);

    const std::string m_logPrefix = "Atmel ATSHA204A: ";
    bool m_initialised = false;
    std::uint64_t m_chipSerialNumber = 0;
    std::uint32_t m_revisionNumber = 0;
    std::uint8_t m_i2cAddressByte = 0;
    std::uint8_t m_checkMacConfig = 0;
    std::uint8_t m_otpMode = 0x55;
    std::uint8_t m_selectorMode = 0;
    std::array<SlotConfiguration_t, kSlotCount> m_slotConfigurations{};
    std::array<std::uint8_t, 8> m_useFlags{};
    std::array<std::uint8_t, 8> m_updateCounts{};
    std::array<std::uint8_t, 16> m_lastKeyUse{};
    std::uint8_t m_userExtra = 0;
    std::uint8_t m_selector = 0;
    std::uint8_t m_dataLock = 0x55;
    std::uint8_t m_configLock = 0x55;
    Common::ByteVector m_configImage;
    Common::ByteVector m_otpImage;
    // Provisioning data for the data-zone lock, loaded from the key file for one Program and wiped after.
    Common::ByteVector m_slotValues;
};
