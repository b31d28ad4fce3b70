#pragma once
// Single transfers, pipe resets and failure dumps on the kit's endpoints, shared by the channels that speak
// a command protocol over bulk endpoints.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Zandrel.h"

class CCyUSBDevice;
class CCyUSBEndPoint;

namespace Zandrel
{
// One overlapped transfer with the endpoint's current time-out. length in: bytes to move; out: bytes moved.
// A transfer that does not finish in time is aborted, so that it cannot take a later packet; timedOut, when
// given, tells whether that is why it failed.
bool transferOnce(CCyUSBEndPoint& endpoint, std::uint8_t* buffer, long& length, bool* timedOut = nullptr);

// The driver's reset-pipe control code on the device handle; a failure is left in the endpoint's last error.
void resetPipe(CCyUSBDevice& device, CCyUSBEndPoint& endpoint);

// Opens the device object at the channel's device index: 0, or 0x8000000A after the open failure's line.
ZANDREL_RESULT openChannelDevice(CCyUSBDevice* device, std::uint8_t deviceIndex,
                                 const std::string& logPrefix);

// A freshly opened channel starts from clean pipes (each aborted, then reset, in the order given) and the
// default time-out on every endpoint.
void resetChannelEndpoints(const std::string& logPrefix, std::initializer_list<CCyUSBEndPoint*> endpoints);

// The log line that explains a failed transfer.
void writeTransferDump(const std::string& logPrefix, CCyUSBDevice& device, CCyUSBEndPoint& endpoint,
                       long transferred);
} // namespace Zandrel
