#pragma once
// The FPGA of a module as its base board sees it: held unconfigured while its configuration-start line
// (PROG_B / nCONFIG) is low; INIT_N rises a while after that line rises; in slave-serial configuration it
// takes the bytes clocked into its serial input, and from the flash in the boot pattern it reads the flash
// itself. DONE rises only for a valid image, by the model's rule: a sync word of the family, a 32-bit
// big-endian payload length and that many payload bytes, followed by at least one byte of start-up clocks
// when the image is clocked in from the host. Whatever comes before the sync word (0xFF padding, a ".bit"
// header) is skipped, for up to kModuleFpgaSyncSearchBytes bytes. An Altera-like part takes its data least
// significant bit first: the byte it sees is the wire byte with its bit order reversed, and a flash image for
// it is stored bit-reversed.

#include "Simulator/Bench/SpiDevice.h"

#include "Os/Os.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
enum class EModuleFpgaFamily
{
    XilinxLike,
    AlteraLike,
};

constexpr std::uint32_t kModuleFpgaSyncSearchBytes = 64 * 1024;
constexpr std::uint32_t kModuleFpgaMaxPayloadBytes = 64u * 1024 * 1024;

struct ModuleFpgaConfig_t
{
    EModuleFpgaFamily family = EModuleFpgaFamily::XilinxLike;
    Os::Duration initDelay = std::chrono::milliseconds(2);  // line 3 rising to INIT_N high
    Os::Duration bootDelay = std::chrono::milliseconds(80); // line 3 rising in the boot pattern to DONE
    // Faults.
    bool initNeverRises = false;
    bool doneNeverRises = false;
    bool rejectsImages = false; // no image is ever valid (a wrong part, a corrupted device)
};

// The sync word of the family, as the bytes of the image file.
std::vector<std::uint8_t> moduleFpgaSyncWord(EModuleFpgaFamily family);

// An image the model accepts, as the vendor tools would write its file: for a Xilinx-like part a header of
// headerBytes (no run of 0xFF in it), sixteen 0xFF, the sync word, the length and the payload; for an
// Altera-like part the sync word, the length, the payload and trailingPadBytes of 0xFF.
std::vector<std::uint8_t> makeModuleFpgaImage(EModuleFpgaFamily family,
                                              const std::vector<std::uint8_t>& payload,
                                              std::size_t headerBytes = 0, std::size_t trailingPadBytes = 0);

class CModuleFpga : public ISpiDevice
{
public:
    explicit CModuleFpga(const ModuleFpgaConfig_t& config);

    // The configuration-start line (line 3 of the base board).
    void setProgramLine(bool high);
    // Boots from the flash, whose bytes the reader gives from address 0 on (called when line 3 rises in the
    // boot pattern).
    void bootFrom(const std::function<std::vector<std::uint8_t>(std::uint32_t address, std::uint32_t length)>&
                      readFlash);

    bool done() const;
    bool initN() const;
    // How many images were taken and rejected, for tests.
    unsigned configurations() const;
    unsigned rejections() const;

    void setConfig(const ModuleFpgaConfig_t& config);
    ModuleFpgaConfig_t config() const;

    // The serial configuration input (bytes while its chip select is asserted).
    void select() override;
    std::uint8_t exchange(std::uint8_t mosi) override;
    void deselect() override;

private:
    enum class EPhase
    {
        Hunting,
        Length,
        Payload,
        Complete,
        Started, // the start-up sequence ran (DONE rises unless the fault holds it)
        Invalid,
    };

    void resetLocked();
    void feedLocked(std::uint8_t byte);
    bool initNLocked() const;

    mutable std::mutex m_mutex;
    ModuleFpgaConfig_t m_config;
    bool m_programHigh = true;
    std::optional<Os::Duration> m_initHighAt;
    std::optional<Os::Duration> m_doneAt;
    EPhase m_phase = EPhase::Hunting;
    std::uint32_t m_window = 0;
    std::uint32_t m_seen = 0;
    std::uint32_t m_lengthBytes = 0;
    std::uint32_t m_remaining = 0;
    unsigned m_configurations = 0;
    unsigned m_rejections = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
