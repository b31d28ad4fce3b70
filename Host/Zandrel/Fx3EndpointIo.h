#pragma once
// Single transfers, pipe resets and failure dumps on the kit's endpoints, shared by the channels that speak
// a command protocol over bulk endpoints.

#include <cstdint>
#include <string>

class CCyUSBDevice;
class CCyUSBEndPoint;

namespace Zandrel
{
// One overlapped transfer with the endpoint's current time-out. length in: bytes to move; out: bytes moved.
// A transfer that does not finish in time is aborted, so that it cannot take a later packet.
bool transferOnce(CCyUSBEndPoint& endpoint, std::uint8_t* buffer, long& length);

// The driver's reset-pipe control code on the device handle; a failure is left in the endpoint's last error.
void resetPipe(CCyUSBDevice& device, CCyUSBEndPoint& endpoint);

// The log line that explains a failed transfer.
void writeTransferDump(const std::string& logPrefix, CCyUSBDevice& device, CCyUSBEndPoint& endpoint,
                       long transferred);
} // namespace Zandrel
