// The simulated FX3 as the host sees it through the USB access kit: what runs after power-on, the
// slave-FIFO firmware's commands with their data phases and answers, the older firmware, the flash
// programmer of the boot loader, and bench files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/DriverGuids.h"
#include "CyUsb/Fx3Image.h"
#include "Os/Os.h"
#include "Simulator/Fx3/Fx3BenchFile.h"
#include "Simulator/Fx3/Fx3Device.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "Simulator/Simulator.h"
#include "Simulator/Spi/SpiFlash.h"

using namespace std::chrono_literals;
using namespace Simulator;

namespace
{
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kPacket = 1024; // super speed

// Reads a little-endian word, starting from its highest byte: 04 03 02 01 gives 0x01020304. The
// index counts words, not bytes, and the caller must make sure that the packet holds them.
std::uint32_t wordAt(const Bytes& bytes, std::size_t index)
{
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | bytes[index * 4 + static_cast<std::size_t>(i)];
    return word;
}

// Lays the words out little-endian, puts the tail right behind them and fills up with 0xFF. The
// resize would also cut content beyond 1024 bytes without a word, so callers have to stay below
// that.
Bytes commandPacket(const std::vector<std::uint32_t>& words, const Bytes& tail = {})
{
    Bytes packet;
    for (auto word : words)
        for (int i = 0; i < 4; ++i)
            packet.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    packet.insert(packet.end(), tail.begin(), tail.end());
    packet.resize(kPacket, 0xFF);
    return packet;
}

// The host end of the four endpoints, through the kit.
class CHost
{
public:
    // Opens the first device registered under the GUID. A failure is only remembered, so tests
    // must check open() before using the endpoints.
    explicit CHost(const GUID& guid = CyUsb::kApplicationGuid) : m_device(guid) { m_open = m_device.Open(0); }

    bool open() const { return m_open; }
    CCyUSBDevice& device() { return m_device; }

    bool send(const Bytes& packet, std::uint8_t position = 3)
    {
        // XferData wants a writable buffer, hence the copy of the caller's packet.
        Bytes copy = packet;
        std::int32_t length = static_cast<std::int32_t>(copy.size());
        return m_device.EndPoints(position)->XferData(copy.data(), length);
    }

    bool command(const std::vector<std::uint32_t>& words, const Bytes& tail = {})
    {
        return send(commandPacket(words, tail));
    }

    // Sends data in packets of the endpoint's size, the last one padded with 0xFF.
    bool stream(Bytes data)
    {
        // Rounds the size up to whole packets: 1280 bytes become 2048 and 3000 become 3072, while
        // 1024 stays as it is and gets no further packet.
        data.resize((data.size() + kPacket - 1) / kPacket * kPacket, 0xFF);
        for (std::size_t offset = 0; offset < data.size(); offset += kPacket)
            if (!send(Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
                            data.begin() + static_cast<std::ptrdiff_t>(offset + kPacket))))
                return false;
        return true;
    }

    // Returns the next packet cut to the length that really arrived, or nothing when the transfer
    // failed. Answers come in order, so a data packet must be read before the acknowledgement
    // behind it.
    Bytes read()
    {
        Bytes packet(kPacket, 0xFF);
        std::int32_t length = static_cast<std::int32_t>(packet.size());
        if (!m_device.EndPoints(4)->XferData(packet.data(), length))
            return {};
        packet.resize(static_cast<std::size_t>(length));
        return packet;
    }

    // Echo and status of the next answer; {0, 0xDEAD} when none came.
    std::pair<std::uint32_t, std::uint32_t> ack()
    {
        const Bytes packet = read();
        // Guards the two word reads below; a failed read gives an empty packet and ends up here
        // too.
        if (packet.size() < 8)
            return {0, 0xDEAD};
        return {wordAt(packet, 0), wordAt(packet, 1)};
    }

private:
    CCyUSBDevice m_device;
    bool m_open = false;
};

// One FX3 with a boot flash and a module flash on an installed bench, all on virtual time. The
// boot flash starts without an image, so the boot loader is running until a test calls runFirmware
// or loads an image and powers on.
class SimulatorFx3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Os::setVirtualTime(true);
        m_bench = std::make_shared<CBench>();
        m_fx3 = std::make_shared<CFx3Device>();
        m_bootFlash = std::make_shared<CSpiFlash>(spiFlashPart("W25Q128JV"));
        m_moduleFlash = std::make_shared<CSpiFlash>(spiFlashPart("MT25QL512"));
        m_fx3->attachBootFlash(m_bootFlash);
        m_fx3->attachModuleFlash(m_moduleFlash);
        m_bench->addDevice(m_fx3);
        installBench(m_bench);
    }

    // Takes the device off the bus again, so that the next test does not find it.
    void TearDown() override { installBench(nullptr); }

    void runFirmware()
    {
        m_fx3->runFirmware(EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 3});
        Os::sleepFor(1s);
    }

    std::shared_ptr<CBench> m_bench;
    std::shared_ptr<CFx3Device> m_fx3;
    std::shared_ptr<CSpiFlash> m_bootFlash;
    std::shared_ptr<CSpiFlash> m_moduleFlash;
};

TEST_F(SimulatorFx3Test, BootFlashDecidesWhatRunsAtPowerOn)
{
    Bytes corrupt = placeholderFirmwareImageBytes();
    // One flipped bit near the end is enough to make the image's checksum wrong.
    corrupt[corrupt.size() - 20] ^= 0x40;
    Fx3BootImage_t unknown = modelFirmwareImage({EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 0}});
    unknown.sections[0].data[0] = 'X'; // no marker: valid image, code the model does not know
    const struct
    {
        const char* name;
        Bytes image;
        EFx3Running expected;
        Fx3FirmwareVersion version;
    } cases[] = {
        {"erased", {}, EFx3Running::BootLoader, {}},
        {"placeholder", placeholderFirmwareImageBytes(), EFx3Running::SlaveFifoFirmware,
         kPlaceholderFirmwareVersion},
        {"older firmware",
         modelFirmwareImageBytes({EFx3FirmwareKind::Obsolete, {1, 4, 0, 0}}),
         EFx3Running::ObsoleteFirmware,
         {1, 4, 0, 0}},
        {"bad checksum", corrupt, EFx3Running::BootLoader, {}},
        {"unknown code", writeFx3BootImage(unknown), EFx3Running::BootLoader, {}},
    };
    for (const auto& item : cases)
    {
        // The erase keeps the previous row's image from showing through, above all for the row
        // with an empty image.
        m_bootFlash->eraseAll();
        m_bootFlash->load(0, item.image);
        m_fx3->powerOn();
        // What runs is settled when powerOn returns, although the device is not yet visible on the
        // bus.
        EXPECT_EQ(m_fx3->running(), item.expected) << item.name;
        EXPECT_EQ(m_fx3->firmwareVersion(), item.version) << item.name;
    }
    // The device needs a moment on the bus after each start.
    EXPECT_EQ(m_fx3->usbDevice(), nullptr);
    Os::sleepFor(1s);
    EXPECT_NE(m_fx3->usbDevice(), nullptr);
}

TEST_F(SimulatorFx3Test, TheBootLoaderReadsTheBootFlashAtTheClockOfTheImageHeader)
{
    // Control byte bits 5:4 name the SPI boot clock: 10, 20 or 30 MHz; the rest of the byte stays as built.
    const Bytes image = placeholderFirmwareImageBytes();
    const struct
    {
        std::uint8_t clockBits;
        double megahertz;
    } cases[] = {{0x00, 10}, {0x10, 20}, {0x20, 30}};
    for (const auto& item : cases)
    {
        Bytes clocked = image;
        // Clears bits 5:4 and sets the wanted ones. The image must still boot afterwards, so
        // changing this byte may not upset its checksum.
        clocked[2] = static_cast<std::uint8_t>((clocked[2] & ~0x30) | item.clockBits);
        m_bootFlash->eraseAll();
        m_bootFlash->load(0, clocked);
        // powerOn itself moves the virtual clock by the time the boot loader spends reading, so no
        // sleep is needed between the two readings.
        const Os::Duration start = Os::now();
        m_fx3->powerOn();
        const Os::Duration took = Os::now() - start;
        EXPECT_EQ(m_fx3->running(), EFx3Running::SlaveFifoFirmware) << item.megahertz;
        // At least the image's bits at that clock, and not much more.
        const auto bitsTime = std::chrono::duration_cast<Os::Duration>(
            std::chrono::duration<double>(8.0 * static_cast<double>(image.size()) / (item.megahertz * 1e6)));
        // Eight bits a byte: at 10 MHz a byte takes 800 ns and at 30 MHz about 267 ns. The upper
        // limit of 20 percent is tight enough to tell the three clocks apart.
        EXPECT_GE(took, bitsTime) << item.megahertz;
        EXPECT_LT(took, bitsTime * 1.2) << item.megahertz;
    }
}

TEST_F(SimulatorFx3Test, InformationCommandsAnswerWithReplyThenAck)
{
    runFirmware();
    m_fx3->setCounter("phyErrors", 5);
    m_fx3->setCounter("linkErrors", 0x01020304);
    CHost host;
    ASSERT_TRUE(host.open());

    ASSERT_TRUE(host.command({1}));
    // The fourth byte of the version answer is the 3 that runFirmware passed in.
    EXPECT_EQ(Bytes(host.read()).at(3), 3);
    // The acknowledgement is a packet of its own after the reply: the command number, then status
    // 0 for success.
    EXPECT_EQ(host.ack(), std::make_pair(1u, 0u));

    // The second word picks the flash: 1 is the module flash and 0 the boot flash, as the program
    // test below also uses them.
    ASSERT_TRUE(host.command({9, 1}));
    EXPECT_EQ(wordAt(host.read(), 0), 0x20BA20u);
    EXPECT_EQ(host.ack(), std::make_pair(9u, 0u));

    ASSERT_TRUE(host.command({18}));
    EXPECT_EQ(host.read().at(0), 2);
    EXPECT_EQ(host.ack(), std::make_pair(18u, 0u));

    ASSERT_TRUE(host.command({15}));
    const Bytes counts = host.read();
    EXPECT_EQ(wordAt(counts, 0), 5u);
    EXPECT_EQ(wordAt(counts, 1), 0x01020304u);
    EXPECT_EQ(host.ack(), std::make_pair(15u, 0u));

    // This command has no reply packet; the acknowledgement is the first thing to come back.
    ASSERT_TRUE(host.command({2, 1}));
    EXPECT_EQ(host.ack(), std::make_pair(2u, 0u));
    EXPECT_EQ(m_fx3->slaveFifoMode(), 1u);

    // Unknown and switched-off commands, and a target that does not exist.
    ASSERT_TRUE(host.command({16}));
    // A refused command sends no reply either. If one came, ack() would take its first words for
    // echo and status.
    EXPECT_EQ(host.ack(), std::make_pair(16u, 70u));
    // The same command was answered normally above, so status 70 now comes from the switch alone.
    m_fx3->setCommandUnsupported(18, true);
    ASSERT_TRUE(host.command({18}));
    EXPECT_EQ(host.ack(), std::make_pair(18u, 70u));
    ASSERT_TRUE(host.command({9, 2}));
    EXPECT_EQ(host.ack(), std::make_pair(9u, 64u));
}

TEST_F(SimulatorFx3Test, ProgramAndReadStreamsWithAndWithoutRemainder)
{
    runFirmware();
    CHost host;
    ASSERT_TRUE(host.open());
    Bytes data(5 * 256); // 1280 bytes: one full packet and a padded remainder
    // The factor 13 is odd, so the 256 bytes of a page all differ (1, 14, 27 and so on) and a
    // shift within a page would be noticed.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);

    ASSERT_TRUE(host.command({4, 1, 16, 5})); // module flash, page 16
    // The first packet carries 1024 bytes, the second the last 256 and padding.
    ASSERT_TRUE(host.stream(data));
    EXPECT_EQ(host.ack(), std::make_pair(4u, 0u));
    EXPECT_EQ(m_moduleFlash->contents(16 * 256, 1280), data);

    // Reading counts in bytes where programming counts in pages: page 16 is address 4096 and five
    // pages are 1280 bytes.
    ASSERT_TRUE(host.command({8, 1, 16 * 256, 1280}));
    Bytes back = host.read();
    const Bytes last = host.read();
    EXPECT_EQ(last.size(), kPacket); // the remainder comes as a full packet
    // Only 256 bytes of the second packet belong to the request (1280 - 1024); the rest is
    // filling.
    back.insert(back.end(), last.begin(), last.begin() + 256);
    EXPECT_EQ(back, data);
    EXPECT_EQ(host.ack(), std::make_pair(8u, 0u));

    // A multiple of the packet size ends without a further packet: the next packet is a command again.
    const Bytes page4(1024, 0x3C);
    // Four pages are exactly 1024 bytes, so the data fits one packet with nothing left over.
    ASSERT_TRUE(host.command({4, 0, 0, 4}));
    ASSERT_TRUE(host.stream(page4));
    EXPECT_EQ(host.ack(), std::make_pair(4u, 0u));
    ASSERT_TRUE(host.command({8, 0, 0, 1024}));
    EXPECT_EQ(host.read(), page4);
    // An extra data packet at the end of the read would turn up here in place of the
    // acknowledgement.
    EXPECT_EQ(host.ack(), std::make_pair(8u, 0u));
    EXPECT_EQ(m_bootFlash->contents(0, 1024), page4);
}

TEST_F(SimulatorFx3Test, AStreamedReadRunsAtTheSlowerOfTheFlashWireAndTheLink)
{
    runFirmware();
    CHost host;
    ASSERT_TRUE(host.open());
    // Each packet is one read frame on the FX3's SPI (one line, 33 MHz): opcode, four address bytes, data.
    const auto wirePerPacket =
        std::chrono::duration_cast<Os::Duration>(std::chrono::duration<double>((kPacket + 5) * 8 / 33e6));
    const Os::Duration linkPerPacket = m_fx3->transferTime(kPacket);
    // A packet needs (1024 + 5) * 8 = 8232 bits, about 249 microseconds at 33 MHz. The limits
    // below only make sense while this exceeds the link time, so the test stops if it does not.
    ASSERT_GT(wirePerPacket, linkPerPacket); // at super speed the wire is the slower

    constexpr std::uint32_t kPackets = 32;
    ASSERT_TRUE(host.command({8, 1, 0, kPackets * kPacket}));
    Os::Duration start = Os::now();
    for (std::uint32_t i = 0; i < kPackets; ++i)
        ASSERT_EQ(host.read().size(), kPacket);
    const Os::Duration streamed = Os::now() - start;
    // The FX3 reads the next packet while the host takes the last: the link's time hides behind the wire's.
    EXPECT_GE(streamed, wirePerPacket * kPackets);
    // If link and wire times were added up, 32 packets would cost 32 link times on top; only two
    // are allowed, for the start and the end.
    EXPECT_LT(streamed, wirePerPacket * kPackets + linkPerPacket * 2);
    EXPECT_EQ(host.ack(), std::make_pair(8u, 0u));

    // It reads only one packet ahead of a host that stops taking them.
    ASSERT_TRUE(host.command({8, 1, 0, 4 * kPacket}));
    // Four packets need about one millisecond on the wire, so 50 ms would be ample to fetch them
    // all if the firmware read on without limit.
    Os::sleepFor(50ms);
    start = Os::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(host.read().size(), kPacket);
    // The first packet was waiting already; the other three still had to cross the flash wire.
    EXPECT_GE(Os::now() - start, wirePerPacket * 3);
    EXPECT_EQ(host.ack(), std::make_pair(8u, 0u));
}

TEST_F(SimulatorFx3Test, EraseSendsOneProgressPacketPerUnit)
{
    runFirmware();
    // Programs zeros over units 1 to 3, a unit being 0x10000 bytes, so that the erase has
    // something to change.
    m_moduleFlash->load(0x10000, Bytes(0x30000, 0x00));
    CHost host;
    ASSERT_TRUE(host.open());
    const auto before = Os::now();
    // The words after the command are the flash, the first unit and the number of units.
    ASSERT_TRUE(host.command({6, 1, 1, 3}));
    for (std::uint32_t unit = 1; unit <= 3; ++unit)
    {
        const Bytes progress = host.read();
        EXPECT_EQ(wordAt(progress, 0), 6u);
        // The third word counts finished units from 1, whatever the first unit was.
        EXPECT_EQ(wordAt(progress, 2), unit);
    }
    EXPECT_EQ(host.ack(), std::make_pair(6u, 0u));
    EXPECT_EQ(m_moduleFlash->contents(0x10000, 0x30000), Bytes(0x30000, 0xFF));
    EXPECT_GT(Os::now() - before, 100ms); // the flash's busy times passed

    // A unit past the end is counted but not erased.
    ASSERT_TRUE(host.command({6, 1, 1023, 2}));
    EXPECT_EQ(wordAt(host.read(), 2), 1u);
    EXPECT_EQ(wordAt(host.read(), 2), 2u);
    EXPECT_EQ(host.ack(), std::make_pair(6u, 0u));
}

TEST_F(SimulatorFx3Test, FpgaTakesABitstreamOrBootsFromFlash)
{
    runFirmware();
    CHost host;
    ASSERT_TRUE(host.open());
    Bytes bitstream(3000, 0xFF);
    // After 0xFF padding, the sync word and the big-endian length of the payload that follows.
    const Bytes head{0xAA, 0x99, 0x55, 0x66, 0x00, 0x00, 0x0B, 0x88};
    // The head fills bytes 40 to 47 and leaves 3000 - 48 = 2952 bytes, which is the 0x0B88 it
    // states. A change of the size or the offset has to be carried over into that length.
    std::copy(head.begin(), head.end(), bitstream.begin() + 40);

    // The command states the true length of 3000 bytes; stream pads the transfer to 3072.
    ASSERT_TRUE(host.command({11, 3000}));
    ASSERT_TRUE(host.stream(bitstream));
    EXPECT_EQ(host.ack(), std::make_pair(11u, 0u));
    EXPECT_TRUE(m_fx3->fpgaDone());

    ASSERT_TRUE(host.command({11, 3000}));
    ASSERT_TRUE(host.stream(Bytes(3000, 0xFF))); // no synchronisation word
    EXPECT_EQ(host.ack(), std::make_pair(11u, 69u));
    // The first bitstream had raised DONE, so a failed attempt must also have dropped the earlier
    // configuration.
    EXPECT_FALSE(m_fx3->fpgaDone());

    ASSERT_TRUE(host.command({17, 100}));
    EXPECT_EQ(host.ack(), std::make_pair(17u, 69u)); // the module flash is erased
    m_moduleFlash->load(0, bitstream);
    ASSERT_TRUE(host.command({17, 100}));
    EXPECT_EQ(host.ack(), std::make_pair(17u, 0u));
    // DONE rises the FPGA's boot delay after the start; the host waits out its time-out.
    Os::sleepFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_fx3->fpgaDone());
    // Two attempts by bitstream and two from flash; the failed ones are counted as well.
    EXPECT_EQ(m_fx3->fpgaConfigurations(), 4u);
}

TEST_F(SimulatorFx3Test, I2cTransfersFollowThePreamble)
{
    auto eeprom = std::make_shared<CI2cRegisterDevice>(0x50, 1, 256);
    m_fx3->attachI2cDevice(eeprom);
    runFirmware();
    CHost host;
    ASSERT_TRUE(host.open());

    // Write 3 bytes at sub-address 0x10: preamble A<<1, X.
    const Bytes writeBlock{0xA0, 0x10, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x11, 0x22, 0x33};
    // The block starts with eight preamble bytes, of which the count behind them (2) says how many
    // are sent. The data begins at byte 12. 0xA0 is address 0x50 shifted left by one.
    ASSERT_TRUE(host.command({12, 3, 200}, writeBlock));
    EXPECT_EQ(host.ack(), std::make_pair(12u, 0u));
    const Bytes registers = eeprom->registers();
    EXPECT_EQ(Bytes(registers.begin() + 0x10, registers.begin() + 0x13), (Bytes{0x11, 0x22, 0x33}));

    // Read them back: A<<1, X, repeated start, A<<1|1 (mask bit 1).
    const Bytes readBlock{0xA0, 0x10, 0xA1, 0, 0, 0, 0, 0, 3, 0, 0x02, 0x00};
    // Three preamble bytes go out this time. Mask 0x02 puts the repeated start after the second of
    // them, just before 0xA1 turns the transfer into a read.
    ASSERT_TRUE(host.command({13, 3, 200}, readBlock));
    const Bytes reply = host.read();
    // The reply is a whole packet; only the three bytes asked for count.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(host.ack(), std::make_pair(13u, 0u));

    // Nobody at 0x51: the data packet still comes, the acknowledgement carries the failure.
    const Bytes absent{0xA3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // 0xA3 is address 0x51 shifted left with the read bit set.
    ASSERT_TRUE(host.command({13, 4, 200}, absent));
    EXPECT_EQ(host.read().size(), kPacket);
    EXPECT_EQ(host.ack(), std::make_pair(13u, 74u));
    // A chunk that does not fit its packet is refused.
    ASSERT_TRUE(host.command({12, 1001, 200}, writeBlock));
    EXPECT_EQ(host.ack(), std::make_pair(12u, 64u));
}

TEST_F(SimulatorFx3Test, AcknowledgementFaults)
{
    runFirmware();
    CHost host;
    ASSERT_TRUE(host.open());
    // Both faults are queued for one use each and are used up in the order given. The second names
    // command 0 and still strikes an answer to command 2.
    m_fx3->injectAckFault({EFx3AckFault::WrongEcho, 2, 0, 1});
    m_fx3->injectAckFault({EFx3AckFault::Status, 0, 0x100, 1});
    ASSERT_TRUE(host.command({2, 0}));
    // A wrong echo is the command number plus one, with the status left alone.
    EXPECT_EQ(host.ack(), std::make_pair(3u, 0u));
    ASSERT_TRUE(host.command({2, 0}));
    EXPECT_EQ(host.ack(), std::make_pair(2u, 0x100u));
    ASSERT_TRUE(host.command({2, 0}));
    // With both faults spent, the third answer is normal again.
    EXPECT_EQ(host.ack(), std::make_pair(2u, 0u));

    m_fx3->injectAckFault({EFx3AckFault::WrongEcho, 6, 0, 1}); // the first progress packet
    ASSERT_TRUE(host.command({6, 1, 0, 1}));
    // The progress packet comes first and uses up the fault, so the acknowledgement behind it
    // carries the right number.
    EXPECT_EQ(wordAt(host.read(), 0), 7u);
    EXPECT_EQ(host.ack(), std::make_pair(6u, 0u));
}

TEST_F(SimulatorFx3Test, StartBootloaderReEnumeratesWithoutAnswer)
{
    runFirmware();
    CHost host;
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(host.command({3}));
    EXPECT_EQ(m_fx3->running(), EFx3Running::BootLoader);
    // The old handle points to a device that has left the bus, so the read fails and returns
    // nothing.
    EXPECT_TRUE(host.read().empty());
    Os::sleepFor(1s);
    // The boot loader appears under a different GUID from the firmware, so a new host object has
    // to be opened.
    CHost loader(CyUsb::kCypressDefaultGuid);
    ASSERT_TRUE(loader.open());
    EXPECT_TRUE(loader.device().IsBootLoaderRunning());
}

TEST_F(SimulatorFx3Test, WrongEndpointLayoutIsWhatTheKitShows)
{
    runFirmware();
    m_fx3->setFirmwareEndpointCount(3);
    // The changed layout shows only after the device has come back on the bus, so the wait has to
    // come before the open.
    Os::sleepFor(1s);
    CHost three;
    ASSERT_TRUE(three.open());
    // The kit counts the control endpoint too: three endpoints of the firmware are reported as
    // four.
    EXPECT_EQ(three.device().EndPointCount(), 4);
    m_fx3->setFirmwareEndpointCount(5);
    Os::sleepFor(1s);
    CHost five;
    ASSERT_TRUE(five.open());
    EXPECT_EQ(five.device().EndPointCount(), 6);
    // Position 0 is the control endpoint, so position 5 is the additional fifth one.
    EXPECT_EQ(five.device().EndPoints(5)->Type(), CyUsb::EEndpointType::Interrupt);
}

TEST_F(SimulatorFx3Test, BootLoaderStoresAnImageInTheBootFlash)
{
    m_bootFlash->load(0x20000, Bytes(16, 0x00)); // beyond the image: left alone
    Os::sleepFor(1s);
    const std::string path = ::testing::TempDir() + "flash.img";
    const Bytes image = placeholderFirmwareImageBytes();
    {
        // The inner scope closes the file, and so writes it out completely, before DownloadFw
        // opens it by name.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    CHost loader(CyUsb::kCypressDefaultGuid);
    ASSERT_TRUE(loader.open());
    EXPECT_EQ(loader.device().DownloadFw(path.c_str(), FX3_MEDIA_SPI_FLASH), FX3_FWDWNLOAD_SUCCESS);
    std::remove(path.c_str());
    EXPECT_EQ(m_bootFlash->contents(0, static_cast<std::uint32_t>(image.size())), image);
    // The download may erase only what the image needs; these bytes would read 0xFF after an erase
    // of the whole flash.
    EXPECT_EQ(m_bootFlash->contents(0x20000, 16), Bytes(16, 0x00));
    EXPECT_EQ(m_fx3->running(), EFx3Running::BootLoader); // stored, not started

    // Storing does not start anything; the new image gets its turn at the next power-on.
    m_fx3->powerOn();
    EXPECT_EQ(m_fx3->running(), EFx3Running::SlaveFifoFirmware);
}

TEST_F(SimulatorFx3Test, ARamImageTheModelDoesNotKnowLeavesTheBusUntilPowerOn)
{
    Fx3BootImage_t image = modelFirmwareImage({EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 0}});
    // Overwrites the marker by which the model recognises its firmware; the image stays valid in
    // form.
    image.sections[0].data[0] = 'X';
    const std::string path = ::testing::TempDir() + "unknown.img";
    {
        const Bytes bytes = writeFx3BootImage(image);
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CHost loader(CyUsb::kCypressDefaultGuid);
    ASSERT_TRUE(loader.open());
    // The loader only transfers the image and starts it, so the download succeeds even though the
    // model cannot run the code.
    EXPECT_EQ(loader.device().DownloadFw(path.c_str(), FX3_MEDIA_RAM), FX3_FWDWNLOAD_SUCCESS);
    std::remove(path.c_str());
    EXPECT_EQ(m_fx3->running(), EFx3Running::Silent);
    // Other starts in these tests are on the bus after one second, so an absence after five is not
    // just a delay.
    Os::sleepFor(5s);
    EXPECT_EQ(CCyUSBDevice(CyUsb::kCypressDefaultGuid).DeviceCount(), 0);
    EXPECT_EQ(CCyUSBDevice(CyUsb::kApplicationGuid).DeviceCount(), 0);
    m_fx3->powerOn();
    Os::sleepFor(1s);
    // The image lived in RAM only. Power-on goes back to the boot flash, which holds none, and the
    // boot loader returns.
    EXPECT_EQ(CCyUSBDevice(CyUsb::kCypressDefaultGuid).DeviceCount(), 1);
}

TEST_F(SimulatorFx3Test, OlderFirmwareErasesItsBootFlashAndStartsTheBootLoader)
{
    m_bootFlash->load(0, modelFirmwareImageBytes({EFx3FirmwareKind::Obsolete, {1, 0, 0, 0}}));
    m_fx3->powerOn();
    Os::sleepFor(1s);
    CHost host(CyUsb::kCypressDefaultGuid);
    ASSERT_TRUE(host.open());
    // The older firmware shares its GUID with the boot loader, so the product ID has to tell which
    // of the two was opened.
    ASSERT_EQ(host.device().ProductID(), 0x00F1);
    ASSERT_TRUE(host.command({6, 2}));
    EXPECT_EQ(host.ack(), std::make_pair(6u, 0u));
    // Numbers mean something else here than in the slave-FIFO firmware, where 2 sets the mode: the
    // check below shows that this one erases the boot flash.
    ASSERT_TRUE(host.command({2, 0, 32}));
    EXPECT_EQ(host.ack(), std::make_pair(2u, 0u));
    EXPECT_EQ(m_bootFlash->contents(0, 64), Bytes(64, 0xFF));
    ASSERT_TRUE(host.command({10}));
    EXPECT_EQ(m_fx3->running(), EFx3Running::BootLoader);
    m_fx3->powerOn(); // and the erased flash keeps it there
    EXPECT_EQ(m_fx3->running(), EFx3Running::BootLoader);
}

TEST_F(SimulatorFx3Test, BenchFileDescribesDevicesAndWhatHangsOnThem)
{
    // Takes away the device of SetUp, which would otherwise be counted along with the two from the
    // file.
    installBench(nullptr);
    const auto document = nlohmann::json::parse(R"({"fx3": [
        {"serial": "SIM-FX3-A", "speed": "high", "bootFlash": {"part": "W25Q128JV"},
         "bootFlashImage": "placeholder", "moduleFlash": {"part": "S25FL512S"},
         "i2c": [{"type": "register", "address": "0x50"}],
         "faults": {"acks": [{"kind": "status", "command": 1, "value": 3}]}},
        {"serial": "SIM-FX3-B", "running": "bootLoader"}]})");
    installBench(loadBenchJson(document));

    CCyUSBDevice application(CyUsb::kApplicationGuid);
    CCyUSBDevice loader(CyUsb::kCypressDefaultGuid);
    // The placeholder image makes the first device run its firmware, and the second stays in the
    // boot loader, so each GUID finds one.
    EXPECT_EQ(application.DeviceCount(), 1);
    EXPECT_EQ(loader.DeviceCount(), 1);
    CHost host;
    ASSERT_TRUE(host.open());
    EXPECT_EQ(host.device().BcdUSB(), 0x0210);
    EXPECT_EQ(host.device().SerialNumber(), u"SIM-FX3-A");
    EXPECT_EQ(host.device().EndPoints(3)->MaxPktSize(), 512);
    // (high speed: half packets; the helper's packets are padded, which the firmware ignores)
    Bytes request = commandPacket({1});
    // Cuts the helper's 1024-byte packet to the 512 bytes of a high-speed packet; only padding is
    // lost.
    request.resize(512);
    ASSERT_TRUE(host.send(request));
    Bytes reply(512);
    std::int32_t length = 512;
    ASSERT_TRUE(host.device().EndPoints(4)->XferData(reply.data(), length));
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{2, 1, 0, 1}));
    // XferData writes the received length back into this variable, so it is set again before the
    // next transfer.
    length = 512;
    ASSERT_TRUE(host.device().EndPoints(4)->XferData(reply.data(), length));
    // The injected fault changes the status of the acknowledgement; the version reply before it
    // came through as usual.
    EXPECT_EQ(wordAt(reply, 1), 3u);

    for (const char* bad :
         {R"({"fx3": [{"speed": "warp"}]})", R"({"fx3": [{"running": "sideways"}]})",
          R"({"fx3": {"bootFlashImage": "placeholder"}})", R"({"fx3": {"firmwareVersion": "2.1"}})",
          R"({"fx3": {"faults": {"transfers": [{"endpoint": 2, "kind": "melt"}]}}})"})
        EXPECT_THROW(loadBenchJson(nlohmann::json::parse(bad)), std::runtime_error) << bad;
}

TEST(Fx3BenchFile, ModuleDescribesTheFpgaAsOnAModuleBoard)
{
    const auto device = makeFx3Device(nlohmann::json::parse(
        R"({"module": {"fpga": "altera", "bootDelayMs": 5, "faults": ["done-never-rises"], "baseboardType": 27}})"));
    // Built straight from its description, without a bench or a bus, since only the settings are
    // looked at.
    const ModuleFpgaConfig_t config = device->moduleFpga()->config();
    EXPECT_EQ(EModuleFpgaFamily::AlteraLike, config.family);
    EXPECT_EQ(Os::Duration(std::chrono::milliseconds(5)), config.bootDelay);
    EXPECT_TRUE(config.doneNeverRises);
    // Even an empty description yields a module FPGA, with its faults off.
    EXPECT_FALSE(makeFx3Device(nlohmann::json::object())->moduleFpga()->config().doneNeverRises);
}

// Whatever is wrong with a description, the reader says so with the one exception type it promises, so that
// a program loading a bench file can tell a bad file from a fault of its own.
TEST(Fx3BenchFile, EveryMalformedDescriptionIsRefusedWithARuntimeError)
{
    for (const char* bad : {
             R"({"fpgaBroken": "yes"})",
             R"({"serial": 7})",
             R"({"hardwareConfiguration": "two"})",
             R"({"counters": 5})",
             R"({"counters": {"phyErrors": "many"}})",
             R"({"faults": [1]})",
             R"({"faults": {"transfers": [{"kind": "stall"}]}})",
             R"({"faults": {"transfers": [7]}})",
             R"({"faults": {"transfers": {"endpoint": 2}}})",
             R"({"faults": {"acks": [5]}})",
             R"({"faults": {"acks": [{"kind": "status", "command": "one"}]}})",
             R"({"faults": {"unsupportedCommands": "18"}})",
             R"({"faults": {"refuseOpens": -1}})",
             R"({"bootFlash": 3, "bootFlashImage": "placeholder"})",
             R"({"moduleFlash": {"part": 5}})",
             R"({"i2c": [{"address": "0x50"}]})",
             R"({"i2c": {"type": "register", "address": "0x50"}})",
             R"(["serial"])",
             R"({"module": 3})",
             R"({"module": {"fpga": "lattice"}})",
             R"({"module": {"fpga": 1}})",
             R"({"module": {"faults": ["melt"]}})",
             R"({"module": {"firmwareDate": [2016]}})",
             R"({"module": {"flashPart": "W25Q128JV"}})",
         })
    {
        // Parsing stands outside the expectations: the texts are valid JSON, and a slip in one of
        // them should fail the test rather than pass as a refusal.
        const auto description = nlohmann::json::parse(bad);
        // The JSON library's own exceptions do not derive from std::runtime_error, so one that
        // leaks out of the reader, say for a wrong type, fails this check.
        EXPECT_THROW(makeFx3Device(description), std::runtime_error) << bad;
        // The same description again inside a bench file, because the promise has to hold on that
        // way in as well.
        EXPECT_THROW(loadBenchJson(nlohmann::json{{"fx3", nlohmann::json::array({description})}}),
                     std::runtime_error)
            << bad;
    }
}
} // namespace
