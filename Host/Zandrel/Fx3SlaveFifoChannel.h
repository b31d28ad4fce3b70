#pragma once
// A channel to an FX3 that runs the slave-FIFO firmware: commands on the command endpoint, replies, progress
// packets and acknowledgements on the response endpoint, raw data on the two data endpoints, and the flash,
// FPGA and I2C operations built on them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/FlashRangePlan.h"

#include "Zandrel.h"
#include "Zandrel/Fx3DeviceRecord.h"

class CCyUSBDevice;
class CCyUSBEndPoint;

namespace Zandrel
{
// Waits that the firmware protocol leaves open are bounded by this, so a device that stops answering ends
// the operation with a transfer failure instead of hanging the caller. It is long enough for a chip erase.
constexpr std::uint32_t kLongestWaitMilliseconds = 15 * 60 * 1000;
constexpr std::uint32_t kDefaultTimeoutMilliseconds = 3000;
// An FPGA image is held whole in memory and sent as one stream. Uncompressed bitstreams of the largest
// single FPGAs made today are some tens of MiB, so 256 MiB refuses no real image, while an endless file (a
// device) or a mistaken one (a disk image) is refused before it fills the memory.
constexpr std::uint64_t kLargestFpgaImageBytes = 256u * 1024u * 1024u;

// Whose channel it is. A caller's channel holds its device while it is open, so that an enumeration does
// not send its own commands to it (Fx3DeviceClaims.h); the enumeration's channels are the ones that ask.
enum class EChannelOwner
{
    Enumeration,
    Caller
};

class CFx3SlaveFifoChannel
{
public:
    CFx3SlaveFifoChannel(const Fx3DeviceRecord& record, std::shared_ptr<CCyUSBDevice> device,
                         EChannelOwner owner = EChannelOwner::Enumeration);
    virtual ~CFx3SlaveFifoChannel();
    CFx3SlaveFifoChannel(const CFx3SlaveFifoChannel&) = delete;
    CFx3SlaveFifoChannel& operator=(const CFx3SlaveFifoChannel&) = delete;

    const Fx3DeviceRecord& record() const { return m_record; }
    bool isOpen() const { return m_open; }

    ZANDREL_RESULT Open();
    void Close();
    void SetProgressCallback(int operation, ZandrelProgressCallback callback, void* user);

    // Information and set-up.
    ZANDREL_RESULT GetFirmwareVersion(std::uint8_t version[4]);
    ZANDREL_RESULT InitialiseSlaveFifo(int mode);
    ZANDREL_RESULT StartBootloader();
    ZANDREL_RESULT SetModuleSpiFlashDataWidth(int width);
    ZANDREL_RESULT BootFpgaFromFlash(std::uint32_t milliseconds);
    ZANDREL_RESULT DriveI2cSdaLow(std::uint32_t milliseconds);
    ZANDREL_RESULT GetErrorCounts(std::uint32_t& phy, std::uint32_t& link);
    ZANDREL_RESULT GetSuperSpeedResetEventCounts(std::uint32_t& upstream, std::uint32_t& downstream);
    ZANDREL_RESULT ReadHardwareConfiguration();
    std::uint8_t hardwareConfiguration() const { return m_hardwareConfiguration; }

    // Flash identification.
    ZANDREL_RESULT EnsureFlashInfo(int target);
    ZANDREL_RESULT ReadModuleSpiFlashId(std::uint32_t& id);
    ZANDREL_RESULT ReadFx3SpiFlashId(std::uint32_t& id);
    std::uint32_t flashPageSize(int target) const;
    std::uint32_t flashEraseUnit(int target) const;
    std::uint64_t flashCapacityBytes(int target) const;
    // Whether [start, start + length) lies inside the flash, computed without wrapping.
    bool rangeInsideFlash(int target, std::uint32_t start, std::uint64_t length) const;

    // Flash operations (byte addresses and lengths). What goes to the start of the FX3's boot flash must be
    // an FX3 firmware image (0x8000001E before anything is sent otherwise). Programming takes its range whole
    // or not at all; a read or an erase that starts inside the flash ends at its end, and one that starts at
    // or past the end is refused.
    ZANDREL_RESULT EraseChip(int target);
    ZANDREL_RESULT EraseRange(int target, std::uint32_t start, std::uint32_t length, bool preserve);
    ZANDREL_RESULT ProgramFlash(int target, std::uint32_t start, const std::vector<std::uint8_t>& data,
                                bool preserve, bool verify);
    // The same for length bytes of a caller's memory, copied only once they are known to fit: what does not
    // fit is refused without its length costing memory or a read past the caller's bytes.
    ZANDREL_RESULT ProgramFlash(int target, std::uint32_t start, const std::uint8_t* data,
                                std::uint32_t length, bool preserve, bool verify);
    ZANDREL_RESULT ProgramFlashFromFile(int target, std::uint32_t start, const std::string& path,
                                        bool preserve, bool verify);
    ZANDREL_RESULT ProgramFlashPages(int target, std::uint32_t startPage, std::uint32_t pageCount,
                                     const std::vector<std::uint8_t>& buffer);
    ZANDREL_RESULT ReadFlash(int target, std::uint32_t start, std::uint32_t length,
                             std::vector<std::uint8_t>& buffer);
    ZANDREL_RESULT ReadFlashToFile(int target, std::uint32_t start, std::uint32_t length,
                                   const std::string& path);
    ZANDREL_RESULT ReadFlashChipToFile(int target, const std::string& path);
    ZANDREL_RESULT TestFlash(int target, std::uint32_t start, std::uint32_t size, bool preserve, int pattern);

    // FPGA.
    ZANDREL_RESULT ProgramFpga(const std::vector<std::uint8_t>& bitstream);
    ZANDREL_RESULT ProgramFpgaFromFile(const std::string& path);

    // I2C on the module's bus.
    ZANDREL_RESULT WriteI2c(std::uint8_t deviceAddress, std::uint16_t subaddress, int subaddressType,
                            const std::vector<std::uint8_t>& data, bool verify);
    ZANDREL_RESULT ReadI2c(std::uint8_t deviceAddress, std::uint16_t subaddress, int subaddressType,
                           std::uint32_t length, std::vector<std::uint8_t>& data);

    // Raw data on the data endpoints.
    ZANDREL_RESULT BulkSend(const std::uint8_t* data, std::uint32_t length);
    ZANDREL_RESULT BulkReceive(std::uint8_t* data, std::uint32_t length);
    ZANDREL_RESULT OverlappedStart(bool send, std::uint8_t* buffer, std::uint32_t length,
                                   OVERLAPPED* overlapped, std::uint8_t** context);
    ZANDREL_RESULT OverlappedWait(bool send, OVERLAPPED* overlapped, std::uint32_t milliseconds);
    ZANDREL_RESULT OverlappedFinish(bool send, OVERLAPPED* overlapped, std::uint8_t* buffer,
                                    std::uint8_t* context, int* transferred);

    // Transport primitives of the command protocol.
    ZANDREL_RESULT SendCommand(std::vector<std::uint8_t> packet);
    // The buffer is a whole packet; bytes the device did not deliver keep their 0xFF, and delivered (when
    // given) gets how many it did.
    ZANDREL_RESULT ReadResponse(std::uint32_t code, std::vector<std::uint8_t>& buffer,
                                std::size_t* delivered = nullptr);
    ZANDREL_RESULT ReadProgressStatus(std::uint32_t code, std::vector<std::uint8_t>& buffer);
    ZANDREL_RESULT CheckAck(std::uint32_t code, std::uint32_t timeoutMilliseconds);
    ZANDREL_RESULT CheckProgressStatus(std::uint32_t code);
    void ReportProgress(int operation, int state, int value);

private:
    struct FlashInfo
    {
        bool valid = false;
        std::uint32_t jedecId = 0;
        std::uint32_t capacityMegabytes = 0;
        std::uint32_t pageSize = 256;
    };
    struct ProgressSink
    {
        ZandrelProgressCallback callback = nullptr;
        void* user = nullptr;
    };

    ZANDREL_RESULT SetUpEndpoints();
    void HoldDevice();
    void ReleaseDevice();
    ZANDREL_RESULT ReadCountPair(std::uint32_t code, std::uint32_t& first, std::uint32_t& second);
    ZANDREL_RESULT EnsureOpen();
    ZANDREL_RESULT ReadWithRetries(std::uint32_t code, std::vector<std::uint8_t>& buffer,
                                   const std::string& attemptText, const char* attemptSuffix,
                                   const std::string& failureText, std::size_t* delivered = nullptr);
    // Before a command: a channel that is out of step brings itself back first, and the command fails with
    // that code when it cannot.
    ZANDREL_RESULT EnsureInStep();
    // After a transfer that failed, and when the channel opens: the answers of a command that no one waits
    // for any more may still be queued or on their way, and the firmware may still count data of an
    // abandoned command. Clears the halts, sends the data still owed as 0xFF, then sends a marker command
    // (Fx3StepMarker.h) and drops every packet before its acknowledgement, so that the next command's answer
    // is its own. While this cannot finish, the channel stays out of step and fails each command that would
    // go out.
    ZANDREL_RESULT BringIntoStep(std::size_t& discarded);
    ZANDREL_RESULT BringIntoStep();
    // One packet on the command endpoint, tried again after a cleared halt up to the attempt bound.
    bool SendPacketPersistently(std::vector<std::uint8_t>& packet);
    // A new marker command, sent persistently; marker gets its code.
    bool SendStepMarker(std::uint32_t& marker);
    // Reads the response endpoint up to the acknowledgement of the last marker sent, dropping what comes
    // before it. A marker that draws nothing may have been taken as data by a firmware that still counts the
    // data of an abandoned command (another program's, which this channel cannot know of): then filler
    // packets follow, twice as many each time, each time with a new marker, up to the largest data phase.
    ZANDREL_RESULT DropAnswersBeforeMarker(std::uint32_t& marker, std::size_t& discarded);
    // Filler packets (0xFF) in as few transfers as the time-out allows; false when the firmware did not take
    // them all.
    bool SendFillers(std::size_t count);
    ZANDREL_RESULT EraseUnits(int target, std::uint32_t code, std::uint32_t startUnit, std::uint32_t count);
    // Erases the range and programs the data into it (none for an erase), keeping the bytes around it when
    // asked.
    ZANDREL_RESULT WriteRange(int target, std::uint32_t start, std::uint32_t length,
                              const std::vector<std::uint8_t>& data, bool preserve, bool program);
    ZANDREL_RESULT EraseRuns(int target, const std::vector<Common::FlashEraseRun_t>& runs);
    ZANDREL_RESULT ProgramSpan(int target, const Common::FlashSpan_t& span, std::uint64_t imageStart,
                               const std::vector<std::uint8_t>& image, bool retry);
    // Writes the kept bytes back; what cannot be written back is logged and kept in a file.
    ZANDREL_RESULT RestoreKeptBytes(int target, const Common::FlashRangePlan_t& plan,
                                    std::uint64_t imageStart, const std::vector<std::uint8_t>& image,
                                    const std::vector<std::uint8_t>& head,
                                    const std::vector<std::uint8_t>& tail);
    void KeepUnrestoredBytes(int target, const Common::FlashSpan_t& kept,
                             const std::vector<std::uint8_t>& bytes);
    // Data after a command, in full packets; the last one is padded with 0xFF (towards the device) or only
    // its needed bytes are kept (from the device). No packet is added when the data fill whole packets.
    ZANDREL_RESULT StreamToDevice(const std::vector<std::uint8_t>& data, int operation,
                                  const std::string& failurePrefix);
    // After a data packet towards the device failed: the firmware still counts the bytes the command
    // announced and would take the next commands for them, so the packets still owed go as 0xFF (which
    // programs nothing) before the channel is brought back in step.
    void AbandonStreamToDevice(std::size_t packetsOwed);
    // Takes a piece of a flash read, with its offset in the read; its failure ends the read.
    using StreamSink =
        std::function<ZANDREL_RESULT(std::size_t offset, const std::uint8_t* bytes, std::size_t size)>;
    ZANDREL_RESULT ReceiveStream(std::uint32_t count, const char* targetWord, const StreamSink& take);
    // The flash identified, the read's start reported and the start inside the flash, before anything is
    // read or sized; count is the length clamped to the flash end.
    ZANDREL_RESULT PrepareRead(int target, std::uint32_t start, std::uint32_t length, std::uint32_t& count);
    // Reads a prepared range and hands it on piece by piece.
    ZANDREL_RESULT ReceiveFlash(int target, std::uint32_t start, std::uint32_t length,
                                const StreamSink& take);
    // The flash identified, the programming's start reported and the data inside the flash, before the data
    // are built or anything is erased.
    ZANDREL_RESULT PrepareProgramming(int target, std::uint32_t start, std::uint64_t length);
    // What goes to the start of the FX3's boot flash judged as a firmware image, then the programming
    // prepared.
    ZANDREL_RESULT JudgeProgramming(int target, std::uint32_t start, const std::uint8_t* data,
                                    std::size_t length);
    // Erases, programs and verifies a prepared range.
    ZANDREL_RESULT ProgramPrepared(int target, std::uint32_t start, const std::vector<std::uint8_t>& data,
                                   bool preserve, bool verify);

    // One transfer on an endpoint with its current time-out; the byte count is written back, and timedOut
    // (when given) tells whether the device let the time-out pass without an answer.
    bool Transfer(CCyUSBEndPoint* endpoint, std::uint8_t* buffer, long& length, bool* timedOut = nullptr);
    void ResetPipe(CCyUSBEndPoint* endpoint);
    void WriteTransferDump(CCyUSBEndPoint* endpoint, long transferred);
    std::size_t PacketSize(CCyUSBEndPoint* endpoint) const;
    void SetTimeout(CCyUSBEndPoint* endpoint, std::uint32_t milliseconds);
    CCyUSBEndPoint* DataEndpoint(bool send) const { return send ? m_dataOut : m_dataIn; }
    FlashInfo& flashInfo(int target) { return target == 0 ? m_fx3Flash : m_moduleFlash; }
    const FlashInfo& flashInfo(int target) const { return target == 0 ? m_fx3Flash : m_moduleFlash; }

    Fx3DeviceRecord m_record;
    std::shared_ptr<CCyUSBDevice> m_device;
    CCyUSBEndPoint* m_responseIn = nullptr;
    CCyUSBEndPoint* m_commandOut = nullptr;
    CCyUSBEndPoint* m_dataIn = nullptr;
    CCyUSBEndPoint* m_dataOut = nullptr;
    EChannelOwner m_owner;
    bool m_holdsDevice = false;
    bool m_open = false;
    std::uint8_t m_hardwareConfiguration = 4;
    bool m_hardwareConfigurationAttempted = false;
    FlashInfo m_moduleFlash;
    FlashInfo m_fx3Flash;
    std::map<int, ProgressSink> m_progress;
    // Whether the device's answers may belong to an earlier command, or the firmware still waits for data:
    // kept across a close, since the device keeps both.
    bool m_outOfStep = false;
    // Packets the firmware still counts as data of an abandoned command.
    std::size_t m_packetsOwed = 0;
    // Lengths of the overlapped transfers started and not yet finished, by their OVERLAPPED record.
    std::map<const OVERLAPPED*, std::uint32_t> m_overlappedLengths;
    std::string m_logPrefix;
};
} // namespace Zandrel
