// Answers the simulated FX3 never gives, from a scripted device below the USB kit: the exact bytes of a
// command packet, a progress packet that reports a failed unit, and firmware version replies that are cut
// short or are another answer taken for the reply.

#include <deque>

#include "CyUsb/CyUsbBackend.h"
#include "Fx3ChannelFixture.h"
#include "Zandrel/CypressFx3DeviceEnumerator.h"
#include "Zandrel/Fx3CommandProtocol.h"

using namespace ZandrelTest;

namespace
{
constexpr std::uint16_t kPacketSize = 1024;

Bytes words(const std::vector<std::uint32_t>& values)
{
    Bytes packet =
        Zandrel::Fx3CommandProtocol::commandWords(values.front(), {values.begin() + 1, values.end()});
    packet.resize(kPacketSize, 0xFF);
    return packet;
}

// Stands in a script for the acknowledgement of the last marker command the device took: a recovery draws
// the marker's code at random, so the script cannot hold it.
const Bytes kMarkerAcknowledgement = {'m', 'a', 'r', 'k', 'e', 'r'};

std::uint32_t firstWord(const Bytes& packet)
{
    return Zandrel::Fx3CommandProtocol::wordAt(packet, 0);
}

// Takes every OUT packet and answers IN transfers from a script, in order.
class CScriptedFx3 : public CyUsb::IUsbDevice, public CyUsb::IUsbBackend
{
public:
    std::deque<Bytes> answers;
    std::vector<Bytes> sent;

    CyUsb::UsbDeviceIdentity_t identity() override
    {
        CyUsb::UsbDeviceIdentity_t identity{};
        identity.descriptor.bLength = 18;
        identity.descriptor.bcdUSB = 0x0300;
        identity.descriptor.idVendor = 0x04B4;
        identity.descriptor.idProduct = 0x00F8;
        identity.descriptor.bNumConfigurations = 1;
        identity.deviceName = "scripted";
        identity.endpoints = {
            {0x01, 2, kPacketSize}, {0x81, 2, kPacketSize}, {0x02, 2, kPacketSize}, {0x82, 2, kPacketSize}};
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
        if (endpoint & 0x80)
        {
            if (answers.empty())
            {
                status.succeeded = false;
                status.usbdStatus = CYUSB_USBD_STATUS_DEV_NOT_RESPONDING;
            }
            else
            {
                // A command the firmware does not know is refused with its code echoed.
                status.data =
                    answers.front() == kMarkerAcknowledgement ? words({m_lastMarker, 0x46}) : answers.front();
                status.data.resize(std::min<std::size_t>(status.data.size(), length));
                answers.pop_front();
            }
        }
        else
        {
            sent.emplace_back(outData, outData + length);
            if (firstWord(sent.back()) >= 0x80000000u)
                m_lastMarker = firstWord(sent.back());
            status.bytesTransferred = length;
        }
        m_done[id] = status;
        return id;
    }
    CyUsb::BulkStatus_t pollBulk(std::uint64_t transfer) override
    {
        CyUsb::BulkStatus_t status = m_done[transfer];
        m_done.erase(transfer);
        return status;
    }
    void cancelBulk(std::uint64_t) override {}
    bool abortPipe(std::uint8_t) override { return true; }
    bool resetPipe(std::uint8_t) override { return true; }
    bool cyclePort() override { return true; }

    std::vector<std::shared_ptr<CyUsb::IUsbDevice>> devices() override { return {m_self.lock()}; }
    void setSelf(const std::shared_ptr<CScriptedFx3>& self) { m_self = self; }

private:
    std::uint64_t m_next = 0;
    std::uint32_t m_lastMarker = 0;
    std::map<std::uint64_t, CyUsb::BulkStatus_t> m_done;
    std::weak_ptr<CScriptedFx3> m_self;
};

class Fx3ScriptedDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Os::setVirtualTime(true);
        fx3 = std::make_shared<CScriptedFx3>();
        fx3->setSelf(fx3);
        CyUsb::installBackend(fx3);
        // Every open sends a marker, behind whose acknowledgement nothing earlier is left; a channel's first
        // open then asks for the hardware configuration.
        fx3->answers = {kMarkerAcknowledgement, words({2}), words({18, 0})};
        channel = makeChannelToFirstDevice();
        ASSERT_EQ(channel->Open(), ZANDREL_SUCCESS);
        fx3->sent.clear();
    }
    void TearDown() override
    {
        channel.reset();
        CyUsb::installBackend(nullptr);
    }

    std::shared_ptr<CScriptedFx3> fx3;
    std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> channel;
};
} // namespace

TEST_F(Fx3ScriptedDevice, I2cReadPacketCarriesTheWordsAndTheBlockPaddedToAFullPacket)
{
    fx3->answers = {Bytes{0xDE, 0xAD, 0xBE, 0xEF}, words({13, 0})};
    Bytes data;
    EXPECT_EQ(channel->ReadI2c(0x50, 0x0123, I2cSubaddressTwoBytes, 4, data), ZANDREL_SUCCESS);
    EXPECT_EQ(data, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    ASSERT_EQ(fx3->sent.size(), 1u);
    Bytes expected = {13, 0, 0, 0, 4, 0, 0, 0, 200, 0, 0, 0,
                      // address for writing, sub-address high and low, address for reading
                      0xA0, 0x01, 0x23, 0xA1, 0, 0, 0, 0,
                      // four bytes in use, repeated start after byte 2
                      4, 0, 0x04, 0x00};
    expected.resize(kPacketSize, 0xFF);
    EXPECT_EQ(fx3->sent[0], expected);
}

TEST_F(Fx3ScriptedDevice, I2cWritePacketCarriesTheDataAfterTheBlock)
{
    fx3->answers = {words({12, 0})};
    EXPECT_EQ(channel->WriteI2c(0x50, 0x10, I2cSubaddressOneByte, Bytes{7, 8, 9}, false), ZANDREL_SUCCESS);
    ASSERT_EQ(fx3->sent.size(), 1u);
    Bytes expected = {12, 0, 0, 0, 3, 0, 0, 0, 200, 0, 0, 0, 0xA0, 0x10,
                      0,  0, 0, 0, 0, 0, 2, 0, 0,   0, 7, 8, 9};
    expected.resize(kPacketSize, 0xFF);
    EXPECT_EQ(fx3->sent[0], expected);
}

TEST_F(Fx3ScriptedDevice, ProgressPacketThatReportsAFailureStopsTheErase)
{
    CLogCapture log;
    // Flash ID and its ACK, then the first block's progress packet with status 74.
    // The firmware's remaining answers come before its answer to the marker of the recovery.
    fx3->answers = {words({0x20BA19}), words({9, 0}), words({6, 74, 1}),
                    words({6, 0, 2}),  words({6, 0}), kMarkerAcknowledgement};
    EXPECT_EQ(channel->EraseRange(ZandrelFlashTargetModule, 0, 0x20000, false), ZANDREL_ERROR_ACK_STATUS);
    EXPECT_TRUE(log.contains("Failure due to a non-specific system error"));
}

TEST_F(Fx3ScriptedDevice, VersionReplyThatIsNotAWholeVersionNeverGetsTheDeviceChanged)
{
    struct Case_t
    {
        const char* name;
        Bytes reply;
    };
    const Case_t cases[] = {
        // Read as 1.0.0.0: incompatible, were it believed.
        {"the acknowledgement taken for the reply", words({1, 0})},
        // Filled up with the empty buffer's 0xFF: 2.0.255.255 and 255.255.255.255.
        {"a reply cut short", Bytes{2, 0}},
        {"an empty reply", Bytes{}},
    };
    for (const auto& c : cases)
    {
        for (const bool implicit : {false, true})
        {
            const std::string name = std::string(c.name) + (implicit ? ", implicit" : ", automatic download");
            CLogCapture log;
            // The enumeration's channel sends its marker and asks for the hardware configuration when it
            // sets up, then for the version.
            fx3->answers = {kMarkerAcknowledgement, words({2}), words({18, 0}), c.reply, words({1, 0})};
            fx3->sent.clear();
            Zandrel::CCypressFx3DeviceEnumerator enumerator;
            const ZANDREL_RESULT result = implicit
                                              ? enumerator.EnsureEnumerated()
                                              : enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true,
                                                                            log.folder() + "/unused.img");
            EXPECT_EQ(result, ZANDREL_SUCCESS) << name;
            EXPECT_EQ(enumerator.Count(), 0u) << name;
            // Nothing but the two questions: no flash ID, erase, boot loader start or programming.
            std::vector<std::uint32_t> commands;
            for (const Bytes& packet : fx3->sent)
                commands.push_back(firstWord(packet) >= 0x80000000u ? 0 : firstWord(packet));
            EXPECT_EQ(commands, (std::vector<std::uint32_t>{0, 18, 1})) << name << " (0: the marker)";
            EXPECT_TRUE(log.contains("the device is left unchanged")) << name;
        }
    }
}
