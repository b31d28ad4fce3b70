/*
 * Gives the tests whole flash operations in place of single SPI calls. The status, polling,
 * program and read helpers all go through command(), which checks every status and count with
 * EXPECT, so a failing transfer marks the test as failed but lets it run on. openSpi() must come
 * first, since the handle is 0 until then; the destructor closes whatever handle was opened last.
 */
#pragma once
// A bench with one FT2232H whose port B carries a SPI flash on ADBUS0-3, and an SPI channel opened on that
// port through the public calls.

#include "Mpsse/Mpsse.h"
#include "TestSupport/BenchFixture.h"

#include "Os/Os.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class CSpiChannelFixture
{
public:
    explicit CSpiChannelFixture(const std::string& part = "W25Q128JV")
        : m_chip(m_bench.addFt2232h()), m_flash(TestSupport::attachSpiFlash(m_chip->portB(), part))
    {
    }
    ~CSpiChannelFixture()
    {
        if (m_handle != 0)
            SPI_CloseChannel(m_handle);
    }

    // Opens port B (D2XX index 1) as a SPI channel in mode 0 with an active-low chip select on ADBUS3.
    FT_HANDLE openSpi(uint32_t clockHz = 30000000, uint8_t latencyMs = 1)
    {
        EXPECT_EQ(FT_OK, SPI_OpenChannel(1, &m_handle));
        ChannelConfig config{};
        config.ClockRate = clockHz;
        config.LatencyTimer = latencyMs;
        config.ConfigOptions =
            SPI_CONFIG_OPTION_MODE0 | SPI_CONFIG_OPTION_CS_DBUS3 | SPI_CONFIG_OPTION_CS_ACTIVELOW;
        // The low byte holds the directions and the next one the levels: the lines that SPI does
        // not use begin as inputs.
        config.Pin = 0xFF00;
        EXPECT_EQ(FT_OK, SPI_InitChannel(m_handle, &config));
        return m_handle;
    }

    // One command frame: sends, then reads answerLength bytes in the same chip-select period.
    std::vector<uint8_t> command(const std::vector<uint8_t>& sent, uint32_t answerLength = 0)
    {
        uint32_t transferred = 0;
        // With an answer to come, the chip select stays asserted after the write, and the read
        // releases it. Releasing it in between would end the command before the flash had
        // answered.
        uint32_t writeOptions = SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE |
                                (answerLength == 0 ? SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE : 0);
        EXPECT_EQ(FT_OK, SPI_Write(m_handle, sent.data(), static_cast<uint32_t>(sent.size()), &transferred,
                                   writeOptions));
        EXPECT_EQ(sent.size(), transferred);
        std::vector<uint8_t> answer(answerLength);
        if (answerLength > 0)
        {
            EXPECT_EQ(FT_OK, SPI_Read(m_handle, answer.data(), answerLength, &transferred,
                                      SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE));
            EXPECT_EQ(answerLength, transferred);
        }
        return answer;
    }

    uint8_t status() { return command({0x05}, 1)[0]; }
    void waitWhileBusy()
    {
        // The limit keeps a flash that stays busy from hanging the test; on reaching it the loop
        // simply ends.
        for (int polls = 0; polls < 1000000 && (status() & 0x01); ++polls)
        {
        }
    }
    // The data goes out as one frame and is not split, so it has to fit into one flash page from
    // the given address on.
    void programPage(uint32_t address, const std::vector<uint8_t>& data)
    {
        command({0x06});
        std::vector<uint8_t> frame = {0x02, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
        frame.insert(frame.end(), data.begin(), data.end());
        command(frame);
        waitWhileBusy();
    }
    std::vector<uint8_t> read(uint32_t address, uint32_t length)
    {
        return command({0x0B, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), 0x00}, length);
    }

    Simulator::CFt2232h& chip() { return *m_chip; }
    Simulator::CSpiFlash& flash() { return *m_flash; }
    FT_HANDLE handle() const { return m_handle; }

private:
    // Declared first because it makes the chip, which in turn carries the flash. Members are
    // destroyed in reverse order, so it also outlives both.
    TestSupport::CBenchFixture m_bench;
    std::shared_ptr<Simulator::CFt2232h> m_chip;
    std::shared_ptr<Simulator::CSpiFlash> m_flash;
    FT_HANDLE m_handle = 0;
};
