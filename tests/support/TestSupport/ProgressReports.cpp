/*
 * Appends one three-element row per call, so reports keep their call order.
 */
#include "TestSupport/ProgressReports.h"

namespace TestSupport
{
void CollectProgress(int operation, int state, int value, void* user)
{
    static_cast<ProgressReports*>(user)->push_back({operation, state, value});
}
} // namespace TestSupport
