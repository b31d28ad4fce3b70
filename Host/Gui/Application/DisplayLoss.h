#pragma once

namespace KivGui
{
// A lost X display ends Kiv through the one end of CProcessEnd, whichever thread's X calls see it first: the
// GUI thread's connection or the render thread's GL calls. Otherwise the X library prints its line and calls
// exit() on that thread, beside the GUI thread, whose window system calls exit() for the same loss. Call it
// once the application object exists: the window system installs a handler of its own as it starts.
void EndKivOnceWhenTheDisplayIsLost();
} // namespace KivGui
