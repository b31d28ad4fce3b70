#pragma once
// The kinds of path a user may point a read into a file at, as one table that the tests of each library's
// exports run through their own read: no file yet, a regular file of mode 600 (another user's, run as root),
// a symlink to a regular file, a FIFO with a reader, a character device made in the test's folder, and a
// writable file in a folder the user may not write. Each row checks that the bytes went where the path leads,
// that what was there is still what it was (kind, mode, owner, link), and that nothing was left beside it.
// A row that the system does not permit here (making a device node) is skipped with a message saying why.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{
// One library's read into the file at the path; gives the export's status, 0 for success.
using ReadIntoPath = std::function<long long(const std::string& path)>;

// Runs the read once per row, each in a fresh folder; expected is what the read gives. Make it longer than a
// pipe holds (64 KiB), so that the FIFO row shows the writer waiting for its reader.
void ExpectReadsGoWhereThePathLeads(const ReadIntoPath& read, const std::vector<std::uint8_t>& expected);
} // namespace TestSupport
