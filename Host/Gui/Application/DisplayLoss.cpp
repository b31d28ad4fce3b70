#include "DisplayLoss.h"

#include "Gui/Worker/CProcessEnd.h"

#include <X11/Xlib.h>

#include <string>

namespace
{
// Xlib's status when it ends a program that lost its display.
constexpr int kDisplayLostExitCode = 1;

int OnDisplayConnectionLost(Display* display)
{
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    const std::string reason =
        std::string("Kiv lost its connection to the X display \"") + (name != nullptr ? name : "") + "\".";
    CProcessEnd::EndNow(kDisplayLostExitCode, reason.c_str());
}
} // namespace

namespace KivGui
{
void EndKivOnceWhenTheDisplayIsLost()
{
    XSetIOErrorHandler(&OnDisplayConnectionLost);
}
} // namespace KivGui
