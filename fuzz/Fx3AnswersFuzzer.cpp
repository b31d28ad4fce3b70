// What the FX3 firmware answers, from a device below the USB kit that replies from the input: the channel
// opens (sending its marker, then reading the hardware configuration) and runs a few commands, parsing
// every acknowledgement, progress packet, reply and data packet it is given. Any answer must end in a status,
// never a crash or a hang; virtual time makes every wait and retry instant.
#include <fuzzer/FuzzedDataProvider.h>

#include <deque>
#include <map>
#include <memory>

#include "CyUsb/CyUsbBackend.h"
#include "CyUsb/CyUsbDevice.h"
#include "Os/Os.h"
#include "Zandrel/Fx3DeviceRecord.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Stands among the answers for the acknowledgement of the last marker the device took, whose code a
// recovery draws at random.
const Bytes kMarkerAcknowledgement = {'m', 'a', 'r', 'k', 'e', 'r'};

std::uint32_t firstWord(const std::uint8_t* bytes, std::uint32_t length)
{
    std::uint32_t word = 0;
    for (std::uint32_t i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(i < length ? bytes[i] : 0xFF) << (8 * i);
    return word;
}

// Takes every OUT packet; answers each IN transfer with the next answer, and stops responding once they
// are used up.
class CAnsweringFx3 : public CyUsb::IUsbDevice, public CyUsb::IUsbBackend
{
public:
    std::deque<Bytes> answers;
    std::uint16_t packetSize = 1024;

    CyUsb::UsbDeviceIdentity_t identity() override
    {
        CyUsb::UsbDeviceIdentity_t identity{};
        identity.descriptor.bLength = 18;
        identity.descriptor.bcdUSB = packetSize == 1024 ? 0x0300 : 0x0200;
        identity.descriptor.idVendor = 0x04B4;
        identity.descriptor.idProduct = 0x00F8;
        identity.descriptor.bNumConfigurations = 1;
        identity.deviceName = "answering";
        identity.endpoints = {
            {0x01, 2, packetSize}, {0x81, 2, packetSize}, {0x02, 2, packetSize}, {0x82, 2, packetSize}};
        return identity;
    }
    bool attached() override { return true; }
    bool open() override { return true; }
    void close() override {}
    CyUsb::ControlResult_t controlTransfer(const CyUsb::UsbSetupPacket_t&, std::uint8_t*,
                                           std::uint32_t) override
    {
        return {false, 0, CYUSB_USBD_STATUS_STALL_PID};
    }
    std::uint64_t submitBulk(std::uint8_t endpoint, const std::uint8_t* outData,
                             std::uint32_t length) override
    {
        const std::uint64_t id = ++m_next;
        CyUsb::BulkStatus_t status{};
        status.succeeded = true;
        if ((endpoint & 0x80) == 0)
        {
            status.bytesTransferred = length;
            if (outData != nullptr && firstWord(outData, length) >= 0x80000000u)
                m_lastMarker = firstWord(outData, length);
        }
        else if (answers.empty())
        {
            status.succeeded = false;
            status.usbdStatus = CYUSB_USBD_STATUS_DEV_NOT_RESPONDING;
        }
        else
        {
            status.data = std::move(answers.front());
            answers.pop_front();
            if (status.data == kMarkerAcknowledgement)
            {
                status.data.assign(packetSize, 0xFF);
                for (int shift = 0; shift < 32; shift += 8)
                    status.data[static_cast<std::size_t>(shift / 8)] =
                        static_cast<std::uint8_t>(m_lastMarker >> shift);
            }
            if (status.data.size() > length)
                status.data.resize(length);
        }
        m_done[id] = std::move(status);
        return id;
    }
    CyUsb::BulkStatus_t pollBulk(std::uint64_t transfer) override
    {
        CyUsb::BulkStatus_t status = std::move(m_done[transfer]);
        m_done.erase(transfer);
        return status;
    }
    void cancelBulk(std::uint64_t) override {}
    bool abortPipe(std::uint8_t) override { return true; }
    bool resetPipe(std::uint8_t) override { return true; }
    bool cyclePort() override { return true; }

    std::vector<std::shared_ptr<CyUsb::IUsbDevice>> devices() override { return {m_self.lock()}; }
    void setSelf(const std::shared_ptr<CAnsweringFx3>& self) { m_self = self; }

    void reset()
    {
        answers.clear();
        m_done.clear();
    }

private:
    std::uint64_t m_next = 0;
    std::uint32_t m_lastMarker = 0;
    std::map<std::uint64_t, CyUsb::BulkStatus_t> m_done;
    std::weak_ptr<CAnsweringFx3> m_self;
};

CAnsweringFx3& device()
{
    static const std::shared_ptr<CAnsweringFx3> fx3 = [] {
        Os::setVirtualTime(true);
        auto made = std::make_shared<CAnsweringFx3>();
        made->setSelf(made);
        CyUsb::installBackend(made);
        return made;
    }();
    return *fx3;
}

// An answer is a few words (a reply, acknowledgement or progress packet: command echo, status, more),
// padded as the firmware pads them, raw bytes of any length (a short packet, stream data), or now and then
// the acknowledgement of a recovery's marker.
Bytes takeAnswer(FuzzedDataProvider& input, std::uint16_t packetSize)
{
    Bytes answer;
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0)
        return kMarkerAcknowledgement;
    if (input.ConsumeBool())
    {
        const std::size_t words = input.ConsumeIntegralInRange<std::size_t>(0, 4);
        for (std::size_t i = 0; i < words; ++i)
        {
            // Mostly small words, so that command echoes and status codes are hit often.
            const std::uint32_t word = input.ConsumeBool()
                                           ? input.ConsumeIntegralInRange<std::uint32_t>(0, 40)
                                           : input.ConsumeIntegral<std::uint32_t>();
            for (int shift = 0; shift < 32; shift += 8)
                answer.push_back(static_cast<std::uint8_t>(word >> shift));
        }
        if (input.ConsumeBool())
            answer.resize(packetSize, 0xFF);
    }
    else
    {
        answer =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, packetSize + 8));
    }
    return answer;
}

void runCommand(Zandrel::CFx3SlaveFifoChannel& channel, FuzzedDataProvider& input)
{
    const int target = input.ConsumeBool() ? ZandrelFlashTargetModule : ZandrelFlashTargetFx3;
    const std::uint32_t start = input.ConsumeIntegralInRange<std::uint32_t>(0, 0x30000);
    const std::uint32_t length = input.ConsumeIntegralInRange<std::uint32_t>(0, 0x3000);
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    Bytes data;
    switch (input.ConsumeIntegralInRange<int>(0, 15))
    {
        case 0: {
            std::uint8_t version[4] = {};
            channel.GetFirmwareVersion(version);
            break;
        }
        case 1:
            channel.GetErrorCounts(first, second);
            break;
        case 2:
            channel.GetSuperSpeedResetEventCounts(first, second);
            break;
        case 3:
            channel.ReadHardwareConfiguration();
            break;
        case 4:
            channel.EnsureFlashInfo(target);
            channel.flashCapacityBytes(target);
            channel.flashEraseUnit(target);
            channel.flashPageSize(target);
            break;
        case 5:
            channel.InitialiseSlaveFifo(input.ConsumeIntegralInRange<int>(0, 1));
            break;
        case 6:
            channel.SetModuleSpiFlashDataWidth(input.ConsumeIntegralInRange<int>(0, 1));
            break;
        case 7:
            channel.BootFpgaFromFlash(input.ConsumeIntegralInRange<std::uint32_t>(0, 5000));
            break;
        case 8:
            channel.DriveI2cSdaLow(input.ConsumeIntegralInRange<std::uint32_t>(0, 100));
            break;
        case 9:
            channel.EraseRange(target, start, length, input.ConsumeBool());
            break;
        case 10:
            channel.ReadFlash(target, start, length, data);
            break;
        case 11:
            channel.ProgramFlash(target, start, Bytes(length, 0x5A), input.ConsumeBool(),
                                 input.ConsumeBool());
            break;
        case 12:
            channel.ReadI2c(0x50, 0x10, input.ConsumeIntegralInRange<int>(0, 2),
                            input.ConsumeIntegralInRange<std::uint32_t>(0, 64), data);
            break;
        case 13:
            channel.WriteI2c(0x50, 0x10, input.ConsumeIntegralInRange<int>(0, 2), Bytes(length % 64, 0xA5),
                             input.ConsumeBool());
            break;
        case 14:
            channel.ProgramFpga(Bytes(length, 0x33));
            break;
        default:
            channel.TestFlash(target, start, length, input.ConsumeBool(),
                              input.ConsumeIntegralInRange<int>(0, 3));
            break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    CAnsweringFx3& fx3 = device();
    fx3.reset();
    fx3.packetSize = input.ConsumeBool() ? 1024 : 512;
    const std::size_t commands = input.ConsumeIntegralInRange<std::size_t>(1, 3);
    const Bytes commandChoices = input.ConsumeBytes<std::uint8_t>(48);
    // The open sends its marker and drops everything before its acknowledgement: mostly that comes first,
    // so that the commands after the open are reached.
    if (input.ConsumeBool())
        fx3.answers.push_back(kMarkerAcknowledgement);
    while (input.remaining_bytes() > 0 && fx3.answers.size() < 256)
        fx3.answers.push_back(takeAnswer(input, fx3.packetSize));

    auto usb = std::make_shared<CCyUSBDevice>(ZANDREL_APPLICATION_GUID);
    if (!usb->Open(0))
        return 0;
    const Zandrel::Fx3DeviceRecord record = Zandrel::buildDeviceRecord(*usb, 0);
    usb->Close();
    Zandrel::CFx3SlaveFifoChannel channel(record, usb);
    if (channel.Open() != ZANDREL_SUCCESS)
        return 0;
    FuzzedDataProvider choices(commandChoices.data(), commandChoices.size());
    for (std::size_t i = 0; i < commands; ++i)
        runCommand(channel, choices);
    return 0;
}
