#pragma once
// A busy machine at the cost of a few processors instead of every one: the process keeps to a few of the
// processors it may use, with the programs it starts from then on, and busy loops need fill only those. What
// runs in it then waits for a processor as it would on a machine whose every processor is busy.

namespace TestSupport
{
// Keeps every thread of this process, and what it starts later, to at most `most` of the processors it may
// use now; returns how many it keeps to (1 at least). Which ones depends on the process ID, so that tests run
// side by side do not all crowd the same processors.
int KeepToProcessors(int most);

// Keeps every thread of another process (a server that this one waits for) to the processors this thread may
// use; false where that could not be done.
bool ShareProcessorsWith(int processId);
} // namespace TestSupport
