#pragma once
// A serial NOR flash behind an SPI channel: identification by JEDEC ID, reads, page programming, sector,
// range and chip erasing, programming an image at any address with optional preservation of the bytes
// around it and optional verification, files in and out, and the quad-enable bit.

#include <chrono>
#include <functional>
#include <string>

#include "Common/FlashRangePlan.h"
#include "Pellix/Channels/CFtdiSpiChannel.h"
#include "Pellix/Channels/SpiFlashGeometry.h"

namespace Pellix
{
class CFtdiSpiFlashChannel : public CFtdiSpiChannel
{
public:
    CFtdiSpiFlashChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing);
    CFtdiSpiFlashChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                         std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                         std::unique_ptr<IFtdiMpsseInterface> mpsse);

    EFtdiChannelType GetChannelType() const override { return FtdiChannelTypeSpiFlash; }

    static std::uint32_t CapacityCodeToMbit(std::uint8_t code) { return Pellix::CapacityCodeToMbit(code); }

    PELLIX_RESULT IdentifyFlash();
    PELLIX_RESULT WriteEnable();
    PELLIX_RESULT ReadStatusRegister(std::uint8_t& value);
    // Polls until the busy bit clears, for at most the time the operation may take.
    PELLIX_RESULT WaitWhileBusy(std::chrono::milliseconds limit);
    PELLIX_RESULT FastRead(std::uint32_t address, std::uint32_t length, Common::ByteVector& buffer);
    PELLIX_RESULT ProgramPages(std::uint32_t firstPage, std::uint32_t pageCount,
                               const Common::ByteVector& pages);
    PELLIX_RESULT EraseSectors(std::uint32_t firstSector, std::uint32_t sectorCount);
    PELLIX_RESULT EraseChip();
    PELLIX_RESULT EraseRange(std::uint32_t address, std::uint32_t length, bool preserveBoundaryData);
    // The channel open, the flash identified and length bytes from address inside it, before any data are
    // taken: what does not fit is refused without its size costing memory.
    PELLIX_RESULT PrepareProgram(std::uint32_t address, std::uint64_t length);
    PELLIX_RESULT Program(std::uint32_t address, const Common::ByteVector& data, bool preserveBoundaryData,
                          bool verify);
    PELLIX_RESULT ProgramFromFile(std::uint32_t address, const std::string& path, bool preserveBoundaryData,
                                  bool verify);
    PELLIX_RESULT SetDataWidth(bool x4);
    PELLIX_RESULT ReadToFile(std::uint32_t address, std::uint32_t length, const std::string& path);
    PELLIX_RESULT ReadChipToFile(const std::string& path);

    bool IsIdentified() const { return m_identified; }
    const SpiFlashGeometry_t& Geometry() const { return m_geometry; }
    CProgressTable& FlashProgress() { return m_flashProgress; }

    bool operator==(const CFtdiSpiFlashChannel& other) const;

    static constexpr int kProgressErase = 0;
    static constexpr int kProgressProgram = 1;
    static constexpr int kProgressRead = 2;

    // How long the flash may stay busy before an operation gives up.
    static constexpr std::chrono::milliseconds kStatusWriteTimeLimit{2000};
    static constexpr std::chrono::milliseconds kPageProgramTimeLimit{1000};
    static constexpr std::chrono::milliseconds kSectorEraseTimeLimit{30000};
    // Writing kept bytes back is tried this often before they are given up for a file.
    static constexpr int kRestoreAttempts = 3;
    std::chrono::milliseconds ChipEraseTimeLimit() const;

private:
    // One program or erase command: the channel opened, the write enabled, the command sent, and the flash
    // waited for until it is ready again, for at most the time the operation may take.
    PELLIX_RESULT WriteCycle(const Common::ByteVector& command, std::chrono::milliseconds limit);
    PELLIX_RESULT IdentifyWhenNeeded();
    PELLIX_RESULT SendFrame(const Common::ByteVector& command);
    // A frame that the next transfer, sent straight after it, takes along in the same USB write.
    PELLIX_RESULT SendHeldFrame(const Common::ByteVector& command);
    PELLIX_RESULT SendThenReceive(const Common::ByteVector& command, std::uint32_t count,
                                  Common::ByteVector& received);
    PELLIX_RESULT ReadRegister(std::uint8_t opcode, std::uint8_t& value);
    Common::ByteVector AddressedCommand(std::uint8_t opcode, std::uint32_t address) const;
    // A range that does not end inside the flash is refused rather than wrapped to its start.
    bool RangeFits(std::uint32_t address, std::uint64_t length, const char* operation) const;
    // The channel open, the flash identified and the range inside it, before anything is read or sized.
    PELLIX_RESULT PrepareRead(std::uint32_t address, std::uint32_t length);
    // Takes each piece that has been read, with its offset from the address; its failure ends the read.
    using PieceSink = std::function<PELLIX_RESULT(std::uint32_t offset, const Common::ByteVector& piece)>;
    // Reads a prepared range in pieces of a fast-read frame each, with the read's progress reports.
    PELLIX_RESULT ReadPieces(std::uint32_t address, std::uint32_t length, const PieceSink& take);
    // Erases the range and programs the data into it (none for an erase), keeping the bytes around it
    // when asked.
    PELLIX_RESULT WriteRange(std::uint32_t address, std::uint32_t length, const Common::ByteVector& data,
                             bool preserveBoundaryData, bool program);
    PELLIX_RESULT EraseRuns(const std::vector<Common::FlashEraseRun_t>& runs);
    // Programs whole pages, counting those done so that a retry can go on from the page that failed.
    PELLIX_RESULT ProgramPageRun(std::uint32_t firstPage, std::uint32_t pageCount,
                                 const Common::ByteVector& pages, std::uint32_t& pagesDone);
    // The pages of span, cut from image (which starts at imageStart), tried again after a failure once the
    // flash is settled; failedOnce is set when a try failed.
    PELLIX_RESULT ProgramSpan(const Common::FlashSpan_t& span, std::uint64_t imageStart,
                              const Common::ByteVector& image, int attempts, bool& failedOnce);
    // After a failed transfer: waits until the flash has finished the last erase or page it was given.
    PELLIX_RESULT SettleAfterFailure();
    // A flash that is still busy ignores every command but a status read, without a word: after a write
    // cycle whose wait did not see it finish, the next read or write cycle first waits for it, for as long as
    // that cycle may take.
    PELLIX_RESULT WaitForUnfinishedCycle();
    // Writes the kept bytes back, after a failure (of the erase before, or of a try here) only once the
    // flash is settled and reading them back afterwards; what is not back is logged and kept in a file.
    PELLIX_RESULT RestoreKeptBytes(const Common::FlashRangePlan_t& plan, std::uint64_t imageStart,
                                   const Common::ByteVector& image, const Common::ByteVector& head,
                                   const Common::ByteVector& tail, bool afterFailure);
    PELLIX_RESULT CheckWrittenBack(const Common::FlashSpan_t& kept, const Common::ByteVector& bytes);
    void KeepUnrestoredBytes(const Common::FlashSpan_t& kept, const Common::ByteVector& bytes);
    PELLIX_RESULT VerifyAgainst(std::uint32_t address, const Common::ByteVector& data);

    bool m_identified = false;
    // The time limit of a write cycle that was not seen to finish; zero when the flash was last seen ready.
    std::chrono::milliseconds m_unfinishedCycleLimit{0};
    SpiFlashGeometry_t m_geometry;
    CProgressTable m_flashProgress;
};
} // namespace Pellix
