#pragma once
// The one way Kiv ends at once when something outside it ends it (its display lost, a quit signal sent again,
// say) while the worker may still run. Several threads may see that at about the same time (the GUI thread's
// X connection, the render thread's GL calls), and exit() on two threads at once frees its handler lists
// twice: the first thread here ends the process, once, and any later one waits for that end instead of
// running exit handlers of its own.

#include <QString>

class CProcessEnd
{
public:
    // Logs `reason` (when given) and the operation that is interrupted (when one runs), removes the files
    // that say Kiv runs, then ends the process with `status` without running exit handlers: what they would
    // destroy, the worker still uses. A thread that comes here after another never returns; it waits for the
    // end the first has begun.
    [[noreturn]] static void EndNow(int status, const char* reason = nullptr);

    // As EndNow, but the process ends of `signal`, as it would have without a handler of Kiv's: whoever sent
    // it sees that signal end Kiv.
    [[noreturn]] static void EndBySignal(int signal, const char* reason);

    // `path` says that Kiv runs (the single-instance lock and its socket): an end here removes it, as a
    // normal end does, so that nothing finds it after Kiv is gone. Files are removed in the reverse order of
    // their registration, at most four of them.
    static void RemoveAtEnd(const QString& path);
    // The owner of `path` removes it itself from now on.
    static void KeepAtEnd(const QString& path);
};
