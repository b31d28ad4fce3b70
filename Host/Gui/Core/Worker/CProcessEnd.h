#pragma once
// The one way Kiv ends at once when something outside it ends it (its display lost, say) while the worker
// may still run. Several threads may see that at about the same time (the GUI thread's X connection, the
// render thread's GL calls), and exit() on two threads at once frees its handler lists twice: the first
// thread here ends the process, once, and any later one waits for that end instead of running exit handlers
// of its own.

class CProcessEnd
{
public:
    // Logs `reason` (when given) and the operation that is interrupted (when one runs), then ends the process
    // with `status` without running exit handlers: what they would destroy, the worker still uses. A thread
    // that comes here after another never returns; it waits for the end the first has begun.
    [[noreturn]] static void EndNow(int status, const char* reason = nullptr);
};
