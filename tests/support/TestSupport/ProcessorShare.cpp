/*
 * Narrows processor affinity one thread at a time. The calling thread's own mask is read first,
 * then either a subset of it or the same mask goes to each thread ID listed in a process's /proc
 * task folder.
 */
#include "TestSupport/ProcessorShare.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport
{
namespace
{
bool KeepTasksTo(const std::string& tasksFolder, const cpu_set_t& kept)
{
    std::error_code error;
    bool any = false;
    // The system call stands left of `any`, so one success does not short-circuit the threads
    // after it; a folder that cannot be opened leaves the result false.
    for (const auto& task : std::filesystem::directory_iterator(tasksFolder, error))
        any = ::sched_setaffinity(static_cast<pid_t>(std::atoi(task.path().filename().c_str())), sizeof kept,
                                  &kept) == 0 ||
              any;
    return any;
}
} // namespace

int KeepToProcessors(int most)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    std::vector<int> processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor)
        if (CPU_ISSET(processor, &allowed))
            processors.push_back(processor);
    if (processors.empty() || most < 1)
        return 1;
    cpu_set_t kept;
    CPU_ZERO(&kept);
    // With processors 0, 2, 4, 6, process ID 1003 and `most` 2, the start is index 3, and wrapping
    // round keeps 6 and 0.
    const std::size_t first = static_cast<std::size_t>(::getpid()) % processors.size();
    int count = 0;
    for (std::size_t i = 0; i < processors.size() && count < most; ++i, ++count)
        CPU_SET(processors[(first + i) % processors.size()], &kept);
    // The affinity of one thread changes at a time: every thread the process has now, each by its ID.
    (void)KeepTasksTo("/proc/self/task", kept);
    return count;
}

bool ShareProcessorsWith(int processId)
{
    cpu_set_t kept;
    CPU_ZERO(&kept);
    return processId > 0 && ::sched_getaffinity(0, sizeof kept, &kept) == 0 &&
           KeepTasksTo("/proc/" + std::to_string(processId) + "/task", kept);
}
} // namespace TestSupport
