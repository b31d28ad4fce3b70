#pragma once
// Progress reports as (operation, state, value), collected by a progress callback whose user pointer is the
// list.

#include <vector>

namespace TestSupport
{
using ProgressReports = std::vector<std::vector<int>>;

void CollectProgress(int operation, int state, int value, void* user);
} // namespace TestSupport
