#pragma once
// A wiring that hangs on more of a port than one line set (a base board on both bytes that also follows the
// port's opens and closes). A bench file lists it under either line set; the port hands itself over instead.

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CFt2232hPort;

class IPortAttachment
{
public:
    virtual ~IPortAttachment() = default;
    virtual void attachTo(CFt2232hPort& port) = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
