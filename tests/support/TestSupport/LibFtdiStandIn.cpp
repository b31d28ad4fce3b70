/*
 * Fills a table of libftdi1 and libusb calls with functions that work on simulated FT2232H chips.
 * The opaque context and device pointers handed to the caller are really this code's own records,
 * cast back on each use. A caller lists the chips, picks a channel, opens a listed device and then
 * reads, writes and sets up the port which that open stored in the context. EEPROM calls work on
 * values, texts and an image kept in the context, and the chip changes only when these are written
 * or erased. The bench, the chips' places and the refused chips are global, so attach must come
 * before the first listing.
 */
#include "TestSupport/LibFtdiStandIn.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace LibFtdiStandIn
{
namespace
{
using Simulator::CFt2232h;
using Simulator::CFt2232hPort;

// The bus number and the chain of hub ports from the root down to the chip.
struct Place_t
{
    std::uint8_t bus = 1;
    std::vector<std::uint8_t> ports{1};
};

// Not owned: the bench must outlive every listing made after attach.
Simulator::CBench* g_bench = nullptr;
// Keyed by the chip's address, with no share in its ownership. An entry stays until the next
// attach, whether a test set it or placeOf worked it out.
std::map<const CFt2232h*, Place_t> g_places;
std::set<const CFt2232h*> g_refused;

// What a libusb_device pointer from the listing really points to. It shares ownership of the chip,
// so the chip lives at least as long as the list entry.
struct Device_t
{
    std::shared_ptr<CFt2232h> chip;
};

// What libftdi1 keeps in a context: the port, the decoded EEPROM values and texts, and the image.
struct Context_t
{
    // Read only when a device is opened, so the channel has to be chosen before that.
    ftdi_interface interface = INTERFACE_A;
    std::shared_ptr<CFt2232h> chip;
    CFt2232hPort* port = nullptr;
    // Both sizes are kept because the port takes them together, while libftdi1 sets one direction
    // per call.
    std::uint32_t inSize = 4096;
    std::uint32_t outSize = 4096;
    // By ftdi_eeprom_value. Looking up a value that was not set inserts it as 0.
    std::map<int, int> values;
    std::string texts[3]; // manufacturer, description, serial
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(256, 0xFF);
};

// Valid only for pointers that the table's first function made, as nothing checks the cast.
Context_t& of(ftdi_context* context)
{
    return *reinterpret_cast<Context_t*>(context);
}

CFt2232h& chipOf(libusb_device* device)
{
    return *reinterpret_cast<Device_t*>(device)->chip;
}

// Where a chip sits on the USB buses: where the test placed it, else where its bench location ID says (bus,
// then one hex digit per hub port, then the port letter's digit), so that the backend lists the chip with the
// location ID the bench gave it.
const Place_t& placeOf(CFt2232h& chip)
{
    // The result of the decoding below is stored as well, so a chip is decoded once and the
    // returned reference stays good while other chips are added.
    auto placed = g_places.find(&chip);
    if (placed != g_places.end())
        return placed->second;
    FT_DEVICE_LIST_INFO_NODE node{};
    chip.portA().listing(node);
    Place_t place{0, {}};
    // The shift drops the port letter's digit. For 0x1231 it leaves 0x123: the loop puts 3 and
    // then 2 at the front, giving the ports {2, 3}, and the 1 that remains is the bus. A location
    // ID with a bus digit alone leaves the ports empty.
    std::uint32_t digits = node.LocId >> 4;
    for (; digits >= 16; digits >>= 4)
        place.ports.insert(place.ports.begin(), static_cast<std::uint8_t>(digits & 0x0F));
    place.bus = static_cast<std::uint8_t>(digits);
    return g_places[&chip] = place;
}

// The results are 0 or negative, so read and write can return a byte count and an error through
// the same int. Only FT_IO_ERROR means that the device is gone; all other failures become a plain
// I/O error.
int libusbStatus(FT_STATUS status)
{
    if (status == FT_OK)
        return 0;
    return status == FT_IO_ERROR ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_IO;
}

// The image as libftdi1 lays it out for an FT2232H: string descriptors from 0x9A, the user area behind.
constexpr std::size_t kStrings = 0x9A;
// Returns the offset where the user area starts, or 0 when the texts do not fit, which no success
// can return as the strings start at 0x9A. Texts of 4, 6 and 8 characters take 10, 14 and 18
// bytes, so the result is 154 + 42 = 196.
std::size_t layOut(std::vector<std::uint8_t>& image, const std::string (&texts)[3],
                   const std::vector<std::uint8_t>& userArea)
{
    image.assign(256, 0);
    std::size_t at = kStrings;
    for (int i = 0; i < 3; ++i)
    {
        // Two header bytes, then two bytes for each character.
        std::size_t length = 2 + 2 * texts[i].size();
        // Strings and user area end before byte 254, so the last two bytes of the image stay 0.
        // This check also keeps the subtraction from 254 below from going under zero.
        if (at + length > 254)
            return 0;
        // Each string has a pair of bytes here, its offset and its length: 0x0E and 0x0F for the
        // first, 0x10 and 0x11 for the second.
        image[0x0E + 2 * i] = static_cast<std::uint8_t>(at);
        image[0x0F + 2 * i] = static_cast<std::uint8_t>(length);
        image[at] = static_cast<std::uint8_t>(length);
        image[at + 1] = 0x03;
        // Only the low byte of each UTF-16 unit is written; the high byte keeps the 0 from the
        // assign above.
        for (std::size_t c = 0; c < texts[i].size(); ++c)
            image[at + 2 + 2 * c] = static_cast<std::uint8_t>(texts[i][c]);
        at += length;
    }
    std::copy_n(userArea.begin(), std::min(userArea.size(), 254 - at), image.begin() + static_cast<long>(at));
    return at;
}

// The record's fields as libftdi1 values (drive steps, channel kinds, inverted PnP).
void toValues(const FT_PROGRAM_DATA& data, std::map<int, int>& values)
{
    // Must stay the mirror of fromValues: a field added to one of them and not the other is lost
    // when an EEPROM is read, changed and written back.
    values[VENDOR_ID] = data.VendorId;
    values[PRODUCT_ID] = data.ProductId;
    values[MAX_POWER] = data.MaxPower;
    values[SELF_POWERED] = data.SelfPowered;
    values[REMOTE_WAKEUP] = data.RemoteWakeup;
    values[IS_NOT_PNP] = !data.PnP;
    values[SUSPEND_PULL_DOWNS] = data.PullDownEnable7;
    values[USE_SERIAL] = data.SerNumEnable7;
    values[POWER_SAVE] = data.PowerSaveEnable;
    const std::uint8_t slew[] = {data.ALSlowSlew, data.AHSlowSlew, data.BLSlowSlew, data.BHSlowSlew};
    const std::uint8_t schmitt[] = {data.ALSchmittInput, data.AHSchmittInput, data.BLSchmittInput,
                                    data.BHSchmittInput};
    const std::uint8_t drive[] = {data.ALDriveCurrent, data.AHDriveCurrent, data.BLDriveCurrent,
                                  data.BHDriveCurrent};
    for (int group = 0; group < 4; ++group)
    {
        // The libftdi1 names for slew, Schmitt and drive repeat for each group, three apart, so
        // group 2 is at offset 6.
        values[GROUP0_SLEW + 3 * group] = slew[group];
        values[GROUP0_SCHMITT + 3 * group] = schmitt[group];
        // Milliamperes become steps counted from 0: 4 gives 0, 8 gives 1 and 16 gives 3.
        values[GROUP0_DRIVE + 3 * group] = drive[group] / 4 - 1;
    }
    // The first flag that is set decides, in the order FIFO, CPU, opto; a channel with none of
    // them is a UART.
    auto kind = [](int fifo, int target, int fast) {
        return fifo ? CHANNEL_IS_FIFO : target ? CHANNEL_IS_CPU : fast ? CHANNEL_IS_OPTO : CHANNEL_IS_UART;
    };
    values[CHANNEL_A_TYPE] = kind(data.IFAIsFifo7, data.IFAIsFifoTar7, data.IFAIsFastSer7);
    values[CHANNEL_B_TYPE] = kind(data.IFBIsFifo7, data.IFBIsFifoTar7, data.IFBIsFastSer7);
    values[CHANNEL_A_DRIVER] = data.AIsVCP7 ? DRIVER_VCP : 0;
    values[CHANNEL_B_DRIVER] = data.BIsVCP7 ? DRIVER_VCP : 0;
}

// The map is not const because the lookups insert missing values. A value that was never set is
// written as 0, except that a missing drive step gives 4 mA and a missing IS_NOT_PNP turns PnP on.
// The text pointers stay null, and the caller has to set them before it programs the record.
FT_PROGRAM_DATA fromValues(std::map<int, int>& values)
{
    FT_PROGRAM_DATA data{};
    // D2XX wants the first signature 0 and the second all ones; the first is 0 from the
    // initialisation above.
    data.Signature2 = 0xFFFFFFFF;
    data.Version = 5;
    data.VendorId = static_cast<std::uint16_t>(values[VENDOR_ID]);
    data.ProductId = static_cast<std::uint16_t>(values[PRODUCT_ID]);
    data.MaxPower = static_cast<std::uint16_t>(values[MAX_POWER]);
    data.SelfPowered = static_cast<std::uint16_t>(values[SELF_POWERED]);
    data.RemoteWakeup = static_cast<std::uint16_t>(values[REMOTE_WAKEUP]);
    data.PnP = !values[IS_NOT_PNP];
    data.PullDownEnable7 = static_cast<std::uint8_t>(values[SUSPEND_PULL_DOWNS]);
    data.SerNumEnable7 = static_cast<std::uint8_t>(values[USE_SERIAL]);
    data.PowerSaveEnable = static_cast<std::uint8_t>(values[POWER_SAVE]);
    std::uint8_t* slew[] = {&data.ALSlowSlew, &data.AHSlowSlew, &data.BLSlowSlew, &data.BHSlowSlew};
    std::uint8_t* schmitt[] = {&data.ALSchmittInput, &data.AHSchmittInput, &data.BLSchmittInput,
                               &data.BHSchmittInput};
    std::uint8_t* drive[] = {&data.ALDriveCurrent, &data.AHDriveCurrent, &data.BLDriveCurrent,
                             &data.BHDriveCurrent};
    for (int group = 0; group < 4; ++group)
    {
        *slew[group] = static_cast<std::uint8_t>(values[GROUP0_SLEW + 3 * group]);
        *schmitt[group] = static_cast<std::uint8_t>(values[GROUP0_SCHMITT + 3 * group]);
        *drive[group] = static_cast<std::uint8_t>((values[GROUP0_DRIVE + 3 * group] + 1) * 4);
    }
    data.IFAIsFifo7 = values[CHANNEL_A_TYPE] == CHANNEL_IS_FIFO;
    data.IFAIsFifoTar7 = values[CHANNEL_A_TYPE] == CHANNEL_IS_CPU;
    data.IFAIsFastSer7 = values[CHANNEL_A_TYPE] == CHANNEL_IS_OPTO;
    data.IFBIsFifo7 = values[CHANNEL_B_TYPE] == CHANNEL_IS_FIFO;
    data.IFBIsFifoTar7 = values[CHANNEL_B_TYPE] == CHANNEL_IS_CPU;
    data.IFBIsFastSer7 = values[CHANNEL_B_TYPE] == CHANNEL_IS_OPTO;
    data.AIsVCP7 = values[CHANNEL_A_DRIVER] == DRIVER_VCP;
    data.BIsVCP7 = values[CHANNEL_B_DRIVER] == DRIVER_VCP;
    return data;
}

// A text shorter than the count gives an empty string, as the subtraction would otherwise wrap
// around.
std::string withoutLastCharacters(std::string text, std::size_t count)
{
    return text.substr(0, text.size() >= count ? text.size() - count : 0);
}

// The entries are matched to the members of LibFtdiCalls_t by position, so their order must follow
// that declaration. Those that use the port need a device opened in the context first; closing is
// the exception and does nothing without one.
const Ftd2xx::LibFtdiCalls_t kCalls = {
    [] { return reinterpret_cast<ftdi_context*>(new Context_t); },
    [](ftdi_context* context) { delete &of(context); },
    [](ftdi_context* context, ftdi_interface port) {
        of(context).interface = port;
        return 0;
    },
    [](ftdi_context*) { return "stand-in failure"; },
    [](ftdi_context*, ftdi_device_list** devices, int vendor, int product) {
        int count = 0;
        *devices = nullptr;
        // Points at the link to fill next, so the first node and the later ones are appended the
        // same way and the list keeps the bench's order. For other IDs than the pair tested below
        // the list stays null and the count 0.
        ftdi_device_list** tail = devices;
        for (const auto& chip : g_bench->devicesOf<CFt2232h>())
            if (chip->connected() && vendor == 0x0403 && product == 0x6010)
            {
                *tail = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(new Device_t{chip})};
                tail = &(*tail)->next;
                ++count;
            }
        return count;
    },
    [](ftdi_device_list** devices) {
        while (*devices != nullptr)
        {
            // Read before the node is deleted. The loop ends with the caller's list pointer null,
            // and a chip that was opened lives on through the share its context holds.
            ftdi_device_list* next = (*devices)->next;
            delete reinterpret_cast<Device_t*>((*devices)->dev);
            delete *devices;
            *devices = next;
        }
    },
    [](libusb_device* device) { return placeOf(chipOf(device)).bus; },
    [](libusb_device* device, std::uint8_t* ports, int capacity) {
        const auto& path = placeOf(chipOf(device)).ports;
        // A path longer than the caller's array is cut: with room for 2, the ports {1, 4, 3} are
        // given as 1 and 4.
        int count = std::min<int>(capacity, static_cast<int>(path.size()));
        std::copy_n(path.begin(), count, ports);
        return count;
    },
    [](libusb_device* device) { return g_refused.count(&chipOf(device)) == 0; },
    [](libusb_device*) { return 0x0700; },
    [](ftdi_context*, libusb_device* device, char*, int, char* description, int descriptionSize, char* serial,
       int serialSize) {
        // D2XX lists each channel by itself and adds " A" to the description and "A" to the serial
        // number. These are cut off to get the texts of the whole chip, so "Board A" becomes
        // "Board". The manufacturer buffer is left as it was.
        FT_DEVICE_LIST_INFO_NODE node{};
        chipOf(device).portA().listing(node);
        std::snprintf(description, static_cast<std::size_t>(descriptionSize), "%s",
                      withoutLastCharacters(node.Description, 2).c_str());
        std::snprintf(serial, static_cast<std::size_t>(serialSize), "%s",
                      withoutLastCharacters(node.SerialNumber, 1).c_str());
        return 0;
    },
    [](ftdi_context* context, libusb_device* device) {
        Context_t& state = of(context);
        // The context takes its own share of the chip, so the device list may be freed while the
        // port is open.
        state.chip = reinterpret_cast<Device_t*>(device)->chip;
        // Every choice other than INTERFACE_B, also the one for any interface, opens channel A.
        state.port = &state.chip->port(state.interface == INTERFACE_B ? 'B' : 'A');
        return state.port->open() == FT_OK ? 0 : -4;
    },
    [](ftdi_context* context) { return of(context).port ? libusbStatus(of(context).port->close()) : 0; },
    [](ftdi_context* context, int readMs, int writeMs) {
        of(context).port->setTimeouts(static_cast<std::uint32_t>(readMs),
                                      static_cast<std::uint32_t>(writeMs));
    },
    [](ftdi_context* context, unsigned char* buffer, int size) {
        std::uint32_t count = 0;
        FT_STATUS status = of(context).port->read(buffer, static_cast<std::uint32_t>(size), count);
        return status == FT_OK ? static_cast<int>(count) : libusbStatus(status);
    },
    [](ftdi_context* context, const unsigned char* data, int size) {
        std::uint32_t count = 0;
        FT_STATUS status = of(context).port->write(data, static_cast<std::uint32_t>(size), count);
        return status == FT_OK ? static_cast<int>(count) : libusbStatus(status);
    },
    [](ftdi_context* context, unsigned char mask, unsigned char mode) {
        return libusbStatus(of(context).port->setBitMode(mask, mode));
    },
    [](ftdi_context* context, unsigned char milliseconds) {
        return libusbStatus(of(context).port->setLatencyTimer(milliseconds));
    },
    [](ftdi_context* context, unsigned int size) {
        // The other direction's size goes along unchanged: an input size of 16384 on a new context
        // sets 16384 and 4096.
        of(context).inSize = size;
        return libusbStatus(of(context).port->setUsbParameters(of(context).inSize, of(context).outSize));
    },
    [](ftdi_context* context, unsigned int size) {
        of(context).outSize = size;
        return libusbStatus(of(context).port->setUsbParameters(of(context).inSize, of(context).outSize));
    },
    [](ftdi_context* context, int flow) {
        return libusbStatus(of(context).port->setFlowControl(static_cast<std::uint16_t>(flow), 0, 0));
    },
    [](ftdi_context* context) { return libusbStatus(of(context).port->purge(FT_PURGE_RX)); },
    [](ftdi_context* context) { return libusbStatus(of(context).port->purge(FT_PURGE_TX)); },
    [](ftdi_context* context) { return libusbStatus(of(context).port->resetDevice()); },
    [](ftdi_context* context) { return libusbStatus(of(context).port->cyclePort()); },
    [](ftdi_context* context) {
        Context_t& state = of(context);
        // The port's read fills buffers that the caller provides, so each text pointer needs
        // storage before the call.
        char texts[4][64] = {};
        FT_PROGRAM_DATA data{};
        data.Manufacturer = texts[0];
        data.ManufacturerId = texts[1];
        data.Description = texts[2];
        data.SerialNumber = texts[3];
        FT_STATUS status = state.port->readEeprom(data);
        // A blank EEPROM counts as a successful read: the image becomes all 0xFF, while the values
        // and texts stay as they were.
        if (status == FT_EEPROM_NOT_PROGRAMMED)
        {
            state.image.assign(256, 0xFF);
            return 0;
        }
        if (status != FT_OK)
            return -1;
        toValues(data, state.values);
        // The manufacturer ID in texts[1] is dropped, as the context has no place for it; writing
        // derives it from the serial number again.
        state.texts[0] = texts[0];
        state.texts[1] = texts[2];
        state.texts[2] = texts[3];
        layOut(state.image, state.texts, state.chip->userArea());
        return 0;
    },
    [](ftdi_context*, int) { return 0; },
    [](ftdi_context* context, ftdi_eeprom_value name, int* value) {
        *value = name == CHIP_SIZE ? 256 : of(context).values[name];
        return 0;
    },
    [](ftdi_context* context, ftdi_eeprom_value name, int value) {
        // Changes the context alone; the chip gets the value when the EEPROM is written.
        of(context).values[name] = value;
        return 0;
    },
    [](ftdi_context* context, char* manufacturer, int manufacturerSize, char* description,
       int descriptionSize, char* serial, int serialSize) {
        std::snprintf(manufacturer, static_cast<std::size_t>(manufacturerSize), "%s",
                      of(context).texts[0].c_str());
        std::snprintf(description, static_cast<std::size_t>(descriptionSize), "%s",
                      of(context).texts[1].c_str());
        std::snprintf(serial, static_cast<std::size_t>(serialSize), "%s", of(context).texts[2].c_str());
        return 0;
    },
    [](ftdi_context* context, const char* manufacturer, const char* description, const char* serial) {
        of(context).texts[0] = manufacturer;
        of(context).texts[1] = description;
        of(context).texts[2] = serial;
        return 0;
    },
    [](ftdi_context* context) {
        // Building lays the image out without a user area, so bytes placed there before are
        // cleared and have to be put in again afterwards. Texts that do not fit give -1.
        std::size_t used = layOut(of(context).image, of(context).texts, {});
        return used == 0 ? -1 : static_cast<int>(used);
    },
    [](ftdi_context* context, unsigned char* image, int size) {
        std::copy_n(of(context).image.begin(), std::min<std::size_t>(256, static_cast<std::size_t>(size)),
                    image);
        return 0;
    },
    [](ftdi_context* context, const unsigned char* image, int size) {
        // Bytes beyond the first 256 are ignored.
        of(context).image.assign(image, image + std::min(size, 256));
        return 0;
    },
    [](ftdi_context* context) {
        Context_t& state = of(context);
        FT_PROGRAM_DATA data = fromValues(state.values);
        // The manufacturer ID is the first two characters of the serial number: "AB1234" gives
        // "AB". The string has to live until programEeprom returns, as the record holds only a
        // pointer to it.
        std::string prefix = state.texts[2].substr(0, 2);
        data.Manufacturer = &state.texts[0][0];
        data.ManufacturerId = &prefix[0];
        data.Description = &state.texts[1][0];
        data.SerialNumber = &state.texts[2][0];
        if (state.port->programEeprom(data) != FT_OK)
            return -1;
        // Finds the user area by the same sum as layOut; the two must agree, or the bytes are
        // taken from the wrong place in the image.
        std::size_t userArea = kStrings;
        for (int i = 0; i < 3; ++i)
            userArea += 2 + 2 * state.texts[i].size();
        // With texts of 4, 6 and 8 characters 254 - 196 = 58 bytes are left, or fewer when the
        // chip's own user area is smaller.
        std::uint32_t length = std::min<std::uint32_t>(static_cast<std::uint32_t>(254 - userArea),
                                                       state.chip->userArea().size());
        return libusbStatus(state.port->writeUserArea(state.image.data() + userArea, length));
    },
    [](ftdi_context* context) { return libusbStatus(of(context).port->eraseEeprom()); },
    [] { return std::uint32_t(0x00010500); },
};
} // namespace

void attach(Simulator::CBench& bench)
{
    g_bench = &bench;
    // Places and refusals are keyed by address, and a chip of the new bench could get the address
    // of an old one.
    g_places.clear();
    g_refused.clear();
}

void placeChip(const CFt2232h& chip, std::uint8_t bus, std::vector<std::uint8_t> ports)
{
    // Replaces a place that placeOf has already worked out, so a test can also move a chip after
    // it was listed.
    g_places[&chip] = {bus, std::move(ports)};
}

void refusePermission(const CFt2232h& chip)
{
    // Stays in force until the next attach.
    g_refused.insert(&chip);
}

const Ftd2xx::LibFtdiCalls_t& calls()
{
    return kCalls;
}
} // namespace LibFtdiStandIn
