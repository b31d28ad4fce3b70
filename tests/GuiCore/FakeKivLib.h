#pragma once
// A stand-in for libKivLib.so with the same exports, for the statuses the simulated bench cannot produce (a
// refused enumerator, a failed enumeration or channel creation) and for watching which thread calls what.
// Every export records its call and returns the status set for it (0 unless set).

#include "KivLib.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace FakeKivLib
{
struct Call_t
{
    std::string function;
    std::thread::id thread;
    std::vector<long long> numbers; // the integer and flag arguments, in order
    std::string text;               // the text argument, if any
};

struct ProgressReport_t
{
    int operation;
    int state;
    int value;
};

// A module record as the stand-in lists it: the family and serial number given, configuration "Custom",
// revision 2, an ATSHA204A; every other field 0.
ModuleInfo_t MakeModule(const char* family, std::uint32_t serial);

void Reset();
void SetResult(const std::string& function, KIVLIB_RESULT result);
void SetModules(const std::vector<ModuleInfo_t>& modules);
// Delivered to the registered callbacks inside the next module operation.
void SetProgressReports(const std::vector<ProgressReport_t>& reports);
// From HoldEnumerations to ReleaseEnumerations (or Reset), EnumerateModules waits inside the library, so that
// a test can act while an enumeration runs without guessing how long it takes.
void HoldEnumerations();
void ReleaseEnumerations();
// Waits until an enumeration waits inside the library; false when none has come within the bound.
bool WaitForHeldEnumeration(int boundMs);
// The same for every module operation (programming, reading, erasing, booting...): it has entered the
// library, and so shows in Calls(), when it starts to wait.
void HoldOperations();
void ReleaseOperations();

std::vector<Call_t> Calls();
std::vector<std::string> CallNames();
// The last call of a function (an empty record when there was none).
Call_t LastCall(const std::string& function);
// Calls that entered the library while a call from another thread was inside it.
int OverlappingCalls();
int LiveChannels();
int LiveEnumerators();
} // namespace FakeKivLib
