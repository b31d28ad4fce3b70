/*
 * Models the configuration logic of an FPGA as a byte-driven state machine with deadlines on the
 * Os clock. Image bytes come either from the host through exchange or from a flash reader through
 * bootFrom, and both routes put them into the family's bit order and pass them to feedLocked,
 * which moves from sync search through length and payload to Complete or Invalid. A low program
 * line resets this progress; a rising one sets the time at which INIT_N goes high. No thread runs
 * here: the output lines are worked out from stored times when asked. One mutex guards the state,
 * and methods ending in Locked expect it to be held.
 */
#include "Simulator/Module/ModuleFpga.h"

#include <algorithm>

namespace Simulator
{
namespace
{
constexpr std::uint32_t kXilinxLikeSync = 0xAA995566u;
constexpr std::uint32_t kAlteraLikeSync = 0x6A5A3C0Fu;
constexpr std::uint32_t kBootReadChunk = 64 * 1024;

std::uint32_t syncOf(EModuleFpgaFamily family)
{
    return family == EModuleFpgaFamily::XilinxLike ? kXilinxLikeSync : kAlteraLikeSync;
}

// Mirrors the byte by moving bit n to bit 7 - n, so 0x01 becomes 0x80 and 0x6A becomes 0x56.
std::uint8_t reversed(std::uint8_t value)
{
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (value & (1u << bit))
            result = static_cast<std::uint8_t>(result | (0x80u >> bit));
    return result;
}

void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    // The shift must be signed: the loop ends when it goes from 0 to -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}
} // namespace

std::vector<std::uint8_t> moduleFpgaSyncWord(EModuleFpgaFamily family)
{
    std::vector<std::uint8_t> bytes;
    appendBigEndian(bytes, syncOf(family));
    return bytes;
}

// The result is in file order, so an Altera-like image must have each byte bit-reversed before it
// reaches the model. headerBytes matters for Xilinx-like parts only, while the trailing padding is
// added for both families. A Xilinx-like image with a 10-byte header and a 3-byte payload takes 10
// + 16 + 4 + 4 + 3 = 37 bytes.
std::vector<std::uint8_t> makeModuleFpgaImage(EModuleFpgaFamily family,
                                              const std::vector<std::uint8_t>& payload,
                                              std::size_t headerBytes, std::size_t trailingPadBytes)
{
    std::vector<std::uint8_t> image;
    if (family == EModuleFpgaFamily::XilinxLike)
    {
        // Header bytes stay within 0x30 to 0x6F, so they can hold neither 0xFF nor the first byte
        // of the sync word.
        for (std::size_t i = 0; i < headerBytes; ++i)
            image.push_back(static_cast<std::uint8_t>(0x30 + i % 64));
        image.insert(image.end(), 16, 0xFF);
    }
    appendBigEndian(image, syncOf(family));
    appendBigEndian(image, static_cast<std::uint32_t>(payload.size()));
    image.insert(image.end(), payload.begin(), payload.end());
    image.insert(image.end(), trailingPadBytes, 0xFF);
    return image;
}

CModuleFpga::CModuleFpga(const ModuleFpgaConfig_t& config) : m_config(config)
{
    // With the program line high from the start, a set time lets INIT_N be high without a pulse on
    // that line first. An empty optional would keep it low.
    m_initHighAt = Os::Duration{0};
}

// Forgets image progress and DONE but keeps the line state, the INIT_N time and the counters.
// m_remaining must return to zero because the length bytes are shifted into it.
void CModuleFpga::resetLocked()
{
    m_doneAt.reset();
    m_phase = EPhase::Hunting;
    m_window = 0;
    m_seen = 0;
    m_lengthBytes = 0;
    m_remaining = 0;
}

void CModuleFpga::setProgramLine(bool high)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!high)
    {
        resetLocked();
        m_initHighAt.reset();
        m_programHigh = false;
        return;
    }
    // A repeated high is not an edge. Without this return it would restart the INIT_N delay.
    if (m_programHigh)
        return;
    m_programHigh = true;
    m_initHighAt = Os::now() + m_config.initDelay;
}

// The mutex stays held while readFlash runs, so the reader must not call back into this object.
// Reading ends on a finished or invalid image or on an empty chunk; the limits on sync search and
// payload length also end it for a reader that never runs dry.
void CModuleFpga::bootFrom(
    const std::function<std::vector<std::uint8_t>(std::uint32_t address, std::uint32_t length)>& readFlash)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    resetLocked();
    std::uint32_t address = 0;
    while (m_phase != EPhase::Complete && m_phase != EPhase::Invalid)
    {
        auto chunk = readFlash(address, kBootReadChunk);
        if (chunk.empty())
            break;
        for (std::uint8_t byte : chunk)
        {
            feedLocked(m_config.family == EModuleFpgaFamily::AlteraLike ? reversed(byte) : byte);
            if (m_phase == EPhase::Complete || m_phase == EPhase::Invalid)
                break;
        }
        // Advances by what was actually returned, so a short chunk is continued from where it
        // stopped.
        address += static_cast<std::uint32_t>(chunk.size());
    }
    if (m_phase != EPhase::Complete)
        return;
    if (m_config.rejectsImages)
    {
        ++m_rejections;
        m_phase = EPhase::Invalid;
        return;
    }
    ++m_configurations;
    m_phase = EPhase::Started;
    if (!m_config.doneNeverRises)
        m_doneAt = Os::now() + m_config.bootDelay;
}

void CModuleFpga::feedLocked(std::uint8_t byte)
{
    switch (m_phase)
    {
        case EPhase::Hunting:
            // The window holds the last four bytes, so the sync word is found at any byte offset:
            // after two 0xFF bytes it matches at m_seen 6. The match is tested before the limit,
            // so a sync word ending exactly on the last allowed byte still counts.
            m_window = (m_window << 8) | byte;
            ++m_seen;
            if (m_seen >= 4 && m_window == syncOf(m_config.family))
                m_phase = EPhase::Length;
            else if (m_seen >= kModuleFpgaSyncSearchBytes)
                m_phase = EPhase::Invalid;
            break;
        case EPhase::Length:
            m_remaining = (m_remaining << 8) | byte;
            // m_remaining collects the length and then counts the payload down; 00 00 01 00 gives
            // 256. Zero has to be refused here, since the decrement in the payload phase would
            // wrap around.
            if (++m_lengthBytes == 4)
                m_phase = (m_remaining == 0 || m_remaining > kModuleFpgaMaxPayloadBytes) ? EPhase::Invalid
                                                                                         : EPhase::Payload;
            break;
        case EPhase::Payload:
            if (--m_remaining == 0)
                m_phase = EPhase::Complete;
            break;
        case EPhase::Complete:
        case EPhase::Started:
        case EPhase::Invalid:
            break;
    }
}

bool CModuleFpga::initNLocked() const
{
    // The fault flag is read at each query, so setConfig can change INIT_N at once. doneNeverRises
    // is looked at only when start-up runs, and a later change leaves m_doneAt alone.
    return m_programHigh && !m_config.initNeverRises && m_initHighAt && Os::now() >= *m_initHighAt;
}

bool CModuleFpga::done() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_programHigh && m_doneAt && Os::now() >= *m_doneAt;
}

bool CModuleFpga::initN() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return initNLocked();
}

unsigned CModuleFpga::configurations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configurations;
}

unsigned CModuleFpga::rejections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rejections;
}

void CModuleFpga::setConfig(const ModuleFpgaConfig_t& config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config = config;
}

ModuleFpgaConfig_t CModuleFpga::config() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config;
}

// Chip select does not delimit an image: progress survives deselection, so the host may send one
// image in several transfers.
void CModuleFpga::select() {}

std::uint8_t CModuleFpga::exchange(std::uint8_t mosi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bytes sent before INIT_N is high are dropped and do not count towards the sync search.
    if (!initNLocked() || m_phase == EPhase::Started)
        return 0xFF;
    if (m_phase == EPhase::Complete)
    {
        // The clocks after the last image byte run the start-up sequence.
        if (m_config.rejectsImages)
        {
            ++m_rejections;
            m_phase = EPhase::Invalid;
            return 0xFF;
        }
        ++m_configurations;
        m_phase = EPhase::Started;
        if (!m_config.doneNeverRises)
            m_doneAt = Os::now();
        return 0xFF;
    }
    feedLocked(m_config.family == EModuleFpgaFamily::AlteraLike ? reversed(mosi) : mosi);
    return 0xFF;
}

void CModuleFpga::deselect() {}
} // namespace Simulator
