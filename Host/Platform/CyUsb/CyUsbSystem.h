#pragma once
// The few system services that go with the kit on Windows and that callers of the kit use: events for
// overlapped transfers, driver control codes on a device handle, the thread's last error and message
// texts. Every wait runs on Os time, so it is virtual in tests.

#include <cstdint>
#include <string>

#include "CyUsb/CyUsbTypes.h"

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
// An event token for OVERLAPPED::hEvent. An auto-reset event is cleared by the wait that sees it signalled.
CYUSB_HANDLE createEvent(bool manualReset, bool initiallySignalled);
bool setEvent(CYUSB_HANDLE event);
bool resetEvent(CYUSB_HANDLE event);
bool closeEvent(CYUSB_HANDLE event);
// CYUSB_WAIT_OBJECT_0 when signalled within the time (CYUSB_INFINITE waits without limit),
// CYUSB_WAIT_TIMEOUT, or CYUSB_WAIT_FAILED for an unknown token. While it waits, the transfers bound to the
// event make progress.
std::uint32_t waitForEvent(CYUSB_HANDLE event, std::uint32_t milliseconds);

// A driver control code (CYUSB_IOCTL_*) sent to an open device handle. On failure it returns false and
// sets the thread's last error.
bool deviceIoControl(CYUSB_HANDLE device, std::uint32_t code, const void* input, std::uint32_t inputLength,
                     void* output, std::uint32_t outputLength, std::uint32_t* bytesReturned);

// The calling thread's last error, as the kit's calls leave it.
std::uint32_t getLastError();
void setLastError(std::uint32_t error);

// The system's message text for a last-error value or an NT status, and the kit's text for a USBD status.
std::string systemMessageText(std::uint32_t code);
std::string usbdStatusText(std::uint32_t usbdStatus);
} // namespace CyUsb
KIV_COMPONENT_API_END
