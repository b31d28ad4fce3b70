/*
 * Two table-driven checks call a caller's read on paths prepared in fresh scratch folders, then
 * compare the bytes, the kind, mode and owner of the file, and the folder's entries with what they
 * should be. In the first, each row is a function that sets up its own path; in the second, each
 * row is a set of modes and an owner, run once per way a read can end. Steps that depend on file
 * permissions drop to an unprivileged user for the read alone, since root passes over permission
 * bits, and regain their rights before checking.
 */
#include "TestSupport/FileDestinations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "TestSupport/FifoReader.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/UnprivilegedFileAccess.h"

namespace TestSupport
{
namespace
{
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

const Bytes kOldBytes{1, 2, 3};

// Uses lstat(), so a symlink is reported as the link itself; a caller that wants the file behind
// it passes the target's path.
struct stat statOf(const std::string& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path << ": " << std::strerror(errno);
    return info;
}

// Everything in the folder, sorted: a temporary left behind, or a path replaced by a file, shows here.
Names entriesOf(const std::string& folder)
{
    Names names;
    if (DIR* listing = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(listing);
    }
    // readdir() promises no order, and the callers compare with lists written in name order.
    std::sort(names.begin(), names.end());
    return names;
}

void expectKeptModeAndOwner(const struct stat& before, const struct stat& after)
{
    EXPECT_TRUE(S_ISREG(after.st_mode));
    // The mask takes in the set-id and sticky bits besides the nine permission bits, and leaves
    // out the file type, which is checked above.
    EXPECT_EQ(before.st_mode & 07777, after.st_mode & 07777);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
}

// An existing file with other bytes in it, owned by the unprivileged user when run as root, so that keeping
// its owner means something.
void makeExistingFile(const std::string& path, mode_t mode)
{
    WriteBytes(path, kOldBytes);
    ASSERT_EQ(0, ::chmod(path.c_str(), mode));
    ASSERT_EQ(0, ::chown(path.c_str(), CUnprivilegedFileAccess::user(), CUnprivilegedFileAccess::group()));
}

// Reports the skip by hand instead of with GTEST_SKIP, which would mark the whole test as skipped
// although its other rows ran. The recorded property keeps the last skipped row of a test; the
// printed lines show each of them.
void skipRow(const std::string& row, const std::string& reason)
{
    const std::string message = "the row \"" + row + "\" is skipped: " + reason;
    std::cout << "[  SKIPPED ] " << message << std::endl;
    ::testing::Test::RecordProperty("skippedRow", message);
}

void intoNoFile(const std::string& folder, const ReadIntoPath& read, const Bytes& expected)
{
    const std::string path = folder + "/read.bin";
    ASSERT_EQ(0, read(path));
    EXPECT_TRUE(S_ISREG(statOf(path).st_mode));
    EXPECT_EQ(expected, ReadBytes(path));
    EXPECT_EQ(Names{"read.bin"}, entriesOf(folder));
}

void intoFileOfMode600(const std::string& folder, const ReadIntoPath& read, const Bytes& expected)
{
    const std::string path = folder + "/read.bin";
    makeExistingFile(path, 0600);
    const struct stat before = statOf(path);
    ASSERT_EQ(0, read(path));
    EXPECT_EQ(expected, ReadBytes(path));
    expectKeptModeAndOwner(before, statOf(path));
    EXPECT_EQ(Names{"read.bin"}, entriesOf(folder));
}

void intoSymlinkToAFile(const std::string& folder, const ReadIntoPath& read, const Bytes& expected)
{
    // The link is relative and its file in another folder: the bytes, and any temporary, belong there.
    ASSERT_EQ(0, ::mkdir((folder + "/data").c_str(), 0755));
    const std::string target = folder + "/data/target.bin";
    makeExistingFile(target, 0640);
    const std::string link = folder + "/link.bin";
    // A relative target is resolved from the link's folder, not from the working directory, so a
    // read that opens the link's text as it stands would miss the file.
    ASSERT_EQ(0, ::symlink("data/target.bin", link.c_str()));
    const struct stat before = statOf(target);

    ASSERT_EQ(0, read(link));
    ASSERT_TRUE(S_ISLNK(statOf(link).st_mode)) << "the link was replaced";
    char linkTarget[256] = {};
    // readlink() writes no terminating zero; the zeroed array and the byte held back supply it for
    // the string comparison.
    ASSERT_GT(::readlink(link.c_str(), linkTarget, sizeof linkTarget - 1), 0);
    EXPECT_STREQ("data/target.bin", linkTarget);
    EXPECT_EQ(expected, ReadBytes(target));
    expectKeptModeAndOwner(before, statOf(target));
    EXPECT_EQ((Names{"data", "link.bin"}), entriesOf(folder));
    EXPECT_EQ(Names{"target.bin"}, entriesOf(folder + "/data"));
}

void intoFifoWithAReader(const std::string& folder, const ReadIntoPath& read, const Bytes& expected)
{
    const std::string path = folder + "/fifo";
    // Must exist before the read: it makes the FIFO, and its thread drains the pipe while the read
    // is still writing on this one.
    CFifoReader reader(path);
    const long long result = read(path);
    const Bytes taken = reader.finish();
    EXPECT_EQ(0, result);
    EXPECT_EQ(expected, taken);
    EXPECT_TRUE(S_ISFIFO(statOf(path).st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(Names{"fifo"}, entriesOf(folder));
}

void intoCharacterDevice(const std::string& folder, const ReadIntoPath& read, const Bytes&)
{
    // A node of the null device: it takes any bytes, so what is shown is that they went to the device.
    const std::string path = folder + "/null";
    const dev_t nullDevice = ::makedev(1, 3);
    // Making a device node usually takes root's rights, so a refusal skips the row and does not
    // fail it.
    if (::mknod(path.c_str(), S_IFCHR | 0666, nullDevice) != 0)
        return skipRow("character device", std::string("making a device node is not permitted here (") +
                                               std::strerror(errno) + ")");
    struct statvfs fileSystem
    {
    };
    // On a nodev mount the node can be made but not opened, so the read would fail for a reason
    // that has nothing to do with it.
    if (::statvfs(folder.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NODEV) != 0)
        return skipRow("character device", "the scratch folder's file system opens no device nodes (nodev)");
    ASSERT_EQ(0, read(path));
    const struct stat after = statOf(path);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "the device node was replaced";
    // Besides the kind, the device number must match: another character device at this path would
    // pass the check above.
    EXPECT_EQ(nullDevice, after.st_rdev);
    EXPECT_EQ(Names{"null"}, entriesOf(folder));
}

void intoWritableFileInAReadOnlyFolder(const std::string& folder, const ReadIntoPath& read,
                                       const Bytes& expected)
{
    const std::string locked = folder + "/locked";
    ASSERT_EQ(0, ::mkdir(locked.c_str(), 0755));
    const std::string path = locked + "/read.bin";
    makeExistingFile(path, 0640);
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0555));
    // Gives the folder its write permission back on every way out, a failed ASSERT's return
    // included, so that its contents can be removed. It outlives the unprivileged scope below and
    // so runs with the test's own rights.
    struct Unlock_t
    {
        const std::string& folder;
        ~Unlock_t() { ::chmod(folder.c_str(), 0755); }
    } unlock{locked};
    const struct stat before = statOf(path);

    long long result = -1;
    {
        CUnprivilegedFileAccess unprivileged;
        // Nothing may be made beside the file, or the row would show nothing.
        const int probe = ::open((locked + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int probeError = errno;
        if (probe >= 0)
            ::close(probe);
        ASSERT_LT(probe, 0) << "a file can be made in the read-only folder";
        // Any other error, such as a missing folder, would mean that something besides the
        // folder's mode stopped the probe.
        ASSERT_EQ(EACCES, probeError);
        result = read(path);
    }
    EXPECT_EQ(0, result);
    EXPECT_EQ(expected, ReadBytes(path));
    const struct stat after = statOf(path);
    expectKeptModeAndOwner(before, after);
    // The same inode shows that the file was written in place; a new file renamed over it would
    // have another.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(Names{"read.bin"}, entriesOf(locked));
}
} // namespace

void ExpectReadsGoWhereThePathLeads(const ReadIntoPath& read, const std::vector<std::uint8_t>& expected)
{
    const struct
    {
        const char* name;
        void (*run)(const std::string& folder, const ReadIntoPath& read, const Bytes& expected);
    } rows[] = {
        {"no file", intoNoFile},
        {"regular file of mode 600", intoFileOfMode600},
        {"symlink to a regular file", intoSymlinkToAFile},
        {"FIFO with a reader", intoFifoWithAReader},
        {"character device", intoCharacterDevice},
        {"writable file in a read-only folder", intoWritableFileInAReadOnlyFolder},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        CScratchFolder folder;
        // The unprivileged user of the last row must reach its folder.
        ASSERT_EQ(0, ::chmod(folder.path().c_str(), 0755));
        // A failed ASSERT inside a row returns from that row's function only, so the rows after it
        // still run.
        row.run(folder.path(), read, expected);
    }
}

void ExpectExistingFilesKeptUntilTheReadIsWhole(const ReadIntoPathEnding& read,
                                                const std::vector<std::uint8_t>& expected)
{
    const Bytes oldBytes(0x1000, 0x5A);
    // The rows rule out a temporary in different ways. A folder of mode 0555 takes no new file at
    // all. A folder of mode 0777 does, but renaming that file over the old one would make the
    // reading user its owner, and an unprivileged user cannot give it back.
    const struct
    {
        const char* name;
        mode_t folderMode;
        uid_t owner;
        mode_t fileMode;
    } rows[] = {
        {"writable file in a folder the user may not write", 0555, CUnprivilegedFileAccess::user(), 0640},
        // Another user than the one the accesses are checked as, in that user's group.
        {"group-writable file of another user in a writable folder", 0777,
         CUnprivilegedFileAccess::user() - 1, 0660},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Stands before the loop over the endings, so a skipped row gives one message and not
        // three. Without root, a row whose file belongs to the running user still goes ahead.
        if (::geteuid() != 0 && row.owner != ::geteuid())
        {
            skipRow(row.name, "a file of another user can be made only when run as root");
            continue;
        }
        for (EReadEnd end : {EReadEnd::Whole, EReadEnd::FailsAtItsFirstPiece, EReadEnd::FailsHalfWay})
        {
            SCOPED_TRACE(NameOf(end));
            CScratchFolder scratch;
            ASSERT_EQ(0, ::chmod(scratch.path().c_str(), 0755));
            const std::string temporary = scratch.path() + "/tmp";
            ASSERT_EQ(0, ::mkdir(temporary.c_str(), 0777));
            // The mode given to mkdir() is cut by the umask; chmod() sets it exactly, here
            // writable by everyone with the sticky bit, as a system's temporary folder usually is.
            ASSERT_EQ(0, ::chmod(temporary.c_str(), 01777));
            const CScopedEnvironment tmpdir("TMPDIR", temporary);
            const std::string folder = scratch.path() + "/shared";
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
            const std::string path = folder + "/read.bin";
            WriteBytes(path, oldBytes);
            ASSERT_EQ(0, ::chown(path.c_str(), row.owner, CUnprivilegedFileAccess::group()));
            ASSERT_EQ(0, ::chmod(path.c_str(), row.fileMode));
            // Comes last: without root, no file could be made in the folder once its mode is 0555.
            ASSERT_EQ(0, ::chmod(folder.c_str(), row.folderMode));
            struct Unlock_t
            {
                const std::string& folder;
                ~Unlock_t() { ::chmod(folder.c_str(), 0755); }
            } unlock{folder};
            const struct stat before = statOf(path);

            long long result = 0;
            {
                CUnprivilegedFileAccess unprivileged;
                // Only the read runs unprivileged; the checks below run with the test's own rights
                // again.
                result = read(path, end);
            }
            if (end == EReadEnd::Whole)
            {
                EXPECT_EQ(0, result);
                EXPECT_EQ(expected, ReadBytes(path));
            }
            else
            {
                EXPECT_NE(0, result);
                EXPECT_EQ(oldBytes, ReadBytes(path)) << "the old bytes are gone";
            }
            const struct stat after = statOf(path);
            expectKeptModeAndOwner(before, after);
            // Checked after a failed read too, so putting the old bytes back by way of a new file
            // does not pass.
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(Names{"read.bin"}, entriesOf(folder));
            // A read may keep its pieces in $TMPDIR while it runs, but has to clear them away
            // however it ends.
            EXPECT_EQ(Names{}, entriesOf(temporary));
        }
    }
}
} // namespace TestSupport
