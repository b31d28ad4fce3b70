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

// How a read into an existing file ends: whole, or failing at the transfer of its first piece, or of a piece
// half-way through (with pieces already written).
enum class EReadEnd
{
    Whole,
    FailsAtItsFirstPiece,
    FailsHalfWay,
};
inline const char* NameOf(EReadEnd end)
{
    return end == EReadEnd::Whole                  ? "read whole"
           : end == EReadEnd::FailsAtItsFirstPiece ? "fails at its first piece"
                                                   : "fails half-way";
}

// One library's read into the file at the path, made to end as asked (the test's bench fails the transfer);
// gives the export's status, 0 for success.
using ReadIntoPathEnding = std::function<long long(const std::string& path, EReadEnd end)>;

// The existing files beside which no temporary can take their place, read into as an unprivileged user once
// per way the read ends: a writable file in a folder the user may not write, and a group-writable file of
// another user (the user in its group) in a folder the user may write. A whole read writes expected and the
// file keeps its owner, mode and inode; a failed one gives a failure and leaves the file's old bytes as they
// were. Nothing is left beside the file, nor in the user's temporary folder ($TMPDIR, pointed at the test's
// own folder). The second row needs a file of another user and is skipped with a message when not run as
// root.
void ExpectExistingFilesKeptUntilTheReadIsWhole(const ReadIntoPathEnding& read,
                                                const std::vector<std::uint8_t>& expected);
} // namespace TestSupport
