/*
 * Checks the file helpers in Common against a real file system: extension and existence queries,
 * bounded reads, whole-file writes and COutputFile. An output file is opened by its constructor,
 * takes bytes through append and changes the target only on commit; dropping it without a commit
 * discards the bytes. The later tests vary permissions, ownership, symlinks, FIFOs and sudden
 * process ends, and look at both the target and the folders around it for leftovers. Each fixture
 * test works in its own folder under /tmp. Some cases need root, because they hand files to
 * another user.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Common/FileHelpers.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/UnprivilegedFileAccess.h"

namespace
{
class FileHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kiv-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    // A test may have left a folder without write permission, which would keep its files from going.
    void TearDown() override
    {
        std::system(("chmod -R u+rwx '" + m_folder + "'; rm -rf '" + m_folder + "'").c_str());
    }

    // Makes a one-byte file and returns its full path, so a call can stand inside an expectation.
    std::string touch(const std::string& name)
    {
        std::string path = m_folder + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }

    std::string m_folder;
};

// Reads at most 1000 bytes, so longer contents fail the expectation. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value; after a failed read the text is empty.
std::string ReadText(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(Common::EFileRead::Read, Common::readRegularFile(path, 1000, bytes)) << path;
    return std::string(bytes.begin(), bytes.end());
}
} // namespace

TEST_F(FileHelpers, ExtensionFromTheLastDotOfTheLastComponent)
{
    ::mkdir((m_folder + "/dir.d").c_str(), 0755);
    struct Case
    {
        std::string name;
        std::string extension;
    };
    // The case of the extension is kept and its dot is included. A dot in a folder name does not
    // count, so "dir.d/plain" has none, while a name that starts with its only dot is all
    // extension.
    const Case cases[] = {
        {"EepromMemoryMaps.xml", ".xml"},
        {"DATA.XML", ".XML"},
        {"design.v2.bit", ".bit"},
        {"noextension", ""},
        {".hidden", ".hidden"},
        {"dir.d/plain", ""},
        {"trailing.", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Common::getFileExtensionA(touch(c.name)), c.extension) << c.name;
    // A folder is treated like a file here: it only has to exist.
    EXPECT_EQ(Common::getFileExtensionA(m_folder + "/dir.d"), ".d");
}

TEST_F(FileHelpers, MissingPathsAreNotFound)
{
    // A missing path answers with this text, not with an empty string, which stands for an
    // existing file without an extension. A caller that compares extensions must allow for both.
    EXPECT_EQ(Common::getFileExtensionA(m_folder + "/missing.xml"), "File not found");
    EXPECT_FALSE(Common::fileExists(m_folder + "/missing.xml"));
    EXPECT_FALSE(Common::fileExists(""));
    // Existing is not the same as being a regular file: a folder counts as well.
    EXPECT_TRUE(Common::fileExists(m_folder));
    EXPECT_TRUE(Common::fileExists(touch("present.bin")));
}

TEST(ExecutableFolder, IsTheFolderOfThisProgramWithoutCut)
{
    std::string folder = Common::GetExecutableFolderPath();
    ASSERT_FALSE(folder.empty());
    // No slash at the end, so callers add their own before a file name.
    EXPECT_NE(folder.back(), '/');
    // Finding this program's own binary there shows that the path is complete.
    EXPECT_TRUE(Common::fileExists(folder + "/CommonTests"));
}

TEST_F(FileHelpers, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElseUnread)
{
    const std::string path = m_folder + "/data.bin";
    ASSERT_TRUE(Common::writeWholeFile(path, std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // reader that did not check the type in a non-waiting way would hang the test.
    const std::string fifo = m_folder + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));

    struct Case
    {
        std::string path;
        std::uint64_t limit;
        Common::EFileRead expected;
    };
    // The limit is inclusive: four bytes pass with a limit of 4 and are too large with 3.
    // /dev/zero never ends, so it has to be refused by its type. An empty path counts as not
    // found.
    for (const Case& c : {Case{path, 4, Common::EFileRead::Read}, Case{path, 3, Common::EFileRead::TooLarge},
                          Case{m_folder, 100, Common::EFileRead::NotRegularFile},
                          Case{"/dev/zero", 100, Common::EFileRead::NotRegularFile},
                          Case{fifo, 100, Common::EFileRead::NotRegularFile},
                          Case{m_folder + "/missing", 100, Common::EFileRead::NotFound},
                          Case{"", 100, Common::EFileRead::NotFound}})
    {
        // The 9 is a marker: a successful read must replace it, not append to it, and a refused
        // one must leave it untouched.
        std::vector<std::uint8_t> bytes{9};
        EXPECT_EQ(c.expected, Common::readRegularFile(c.path, c.limit, bytes)) << c.path << " " << c.limit;
        const std::vector<std::uint8_t> expected = c.expected == Common::EFileRead::Read
                                                       ? std::vector<std::uint8_t>{1, 2, 3, 4}
                                                       : std::vector<std::uint8_t>{9};
        EXPECT_EQ(expected, bytes) << c.path;
    }
}

TEST_F(FileHelpers, WholeFileWritesReplaceTheFileAndFailWithoutAFolder)
{
    const std::string path = m_folder + "/out.bin";
    // The longer text goes first, so a write that failed to cut the file would leave its tail
    // behind the two bytes.
    ASSERT_TRUE(Common::writeWholeFile(path, std::string("longer text")));
    ASSERT_TRUE(Common::writeWholeFile(path, std::vector<std::uint8_t>{0, 1}));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(Common::EFileRead::Read, Common::readRegularFile(path, 100, bytes));
    EXPECT_EQ((std::vector<std::uint8_t>{0, 1}), bytes);
    // A missing parent folder is not created, and below a folder is not accepted as the target.
    EXPECT_FALSE(Common::writeWholeFile(m_folder + "/none/out.bin", std::string("x")));
    EXPECT_FALSE(Common::writeWholeFile(m_folder, std::string("x")));
}

TEST_F(FileHelpers, AReplacementTakesThePathOnlyWhenCommitted)
{
    const std::string path = m_folder + "/out.bin";
    ASSERT_TRUE(Common::writeWholeFile(path, std::string("old")));
    auto contents = [&] {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(Common::EFileRead::Read, Common::readRegularFile(path, 100, bytes));
        return std::string(bytes.begin(), bytes.end());
    };
    // Counts the regular files in the folder, so a temporary with a name of its own would show up
    // beside the target.
    auto entries = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    };

    {
        // The block ends without a commit, and the destructor must then discard the seven bytes.
        Common::COutputFile dropped(path);
        ASSERT_TRUE(dropped.isOpen());
        ASSERT_TRUE(dropped.append("partial", 7));
        EXPECT_EQ("old", contents()) << "the path keeps its file while the replacement is written";
    }
    EXPECT_EQ("old", contents());
    EXPECT_EQ(1u, entries()) << "nothing is left behind";

    Common::COutputFile replacement(path);
    ASSERT_TRUE(replacement.append("new ", 4));
    ASSERT_TRUE(replacement.append("bytes", 5));
    ASSERT_TRUE(replacement.commit());
    EXPECT_EQ("new bytes", contents());
    EXPECT_EQ(1u, entries());

    // A failed open does not throw. The object stays usable and answers false to every later step,
    // so a caller may check the commit alone.
    Common::COutputFile nowhere(m_folder + "/none/out.bin");
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_FALSE(nowhere.append("x", 1));
    EXPECT_FALSE(nowhere.commit());
    EXPECT_FALSE(Common::COutputFile(m_folder).commit()) << "a folder is not replaced";
    EXPECT_TRUE(std::filesystem::is_directory(m_folder));
}

TEST_F(FileHelpers, SymlinksAreFollowedToWhereTheyLead)
{
    // A link to a file not made yet leads to the file to make; the link stays a link.
    const std::string link = m_folder + "/link.bin";
    // The target is relative and is resolved against the folder of the link, not the working
    // folder of the process.
    ASSERT_EQ(0, ::symlink("made.bin", link.c_str()));
    Common::COutputFile output(link);
    ASSERT_TRUE(output.append("abc", 3));
    ASSERT_TRUE(output.commit());
    // Renaming a new file onto the link's own path would have turned the link into a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(Common::EFileRead::Read, Common::readRegularFile(m_folder + "/made.bin", 100, bytes));
    EXPECT_EQ((std::vector<std::uint8_t>{'a', 'b', 'c'}), bytes);

    const std::string loop = m_folder + "/loop";
    // A link to itself leads nowhere, so the open must fail and must not put a file in place of
    // the link.
    ASSERT_EQ(0, ::symlink("loop", loop.c_str()));
    EXPECT_FALSE(Common::COutputFile(loop).isOpen());
    EXPECT_TRUE(std::filesystem::is_symlink(loop));
}

// Where no temporary can take the place of an existing file (a folder the user may not write; a file of
// another user, the user in its group, in a folder the user may write), the bytes are staged and copied into
// the file only when committed: until then the file keeps its bytes, however many pieces came, and it keeps
// its owner, mode and inode throughout. Nothing staged is left anywhere. A file the user may not write is not
// written, however writable its folder.
TEST_F(FileHelpers, AnExistingFileThatCannotBeReplacedKeepsItsBytesUntilCommitted)
{
    using TestSupport::CUnprivilegedFileAccess;
    // mkdtemp makes the folder with mode 0700, which the unprivileged user could not even pass
    // through.
    ASSERT_EQ(0, ::chmod(m_folder.c_str(), 0755));
    // The user's temporary folder, where the bytes are staged when the file's own folder takes none.
    const std::string temporary = m_folder + "/tmp";
    ASSERT_EQ(0, ::mkdir(temporary.c_str(), 0777));
    // mkdir's mode is cut down by the umask, so the full mode is set separately. 01777 is what a
    // shared temporary folder usually has: anyone may add files, but only remove their own.
    ASSERT_EQ(0, ::chmod(temporary.c_str(), 01777));
    const TestSupport::CScopedEnvironment tmpdir("TMPDIR", temporary);
    auto entries = [](const std::string& folder) {
        return std::distance(std::filesystem::directory_iterator(folder),
                             std::filesystem::directory_iterator());
    };

    struct Folder_t
    {
        const char* name;
        mode_t folderMode;
        uid_t owner; // of the file
        mode_t fileMode;
    };
    // Another user than the one the accesses are checked as, who shares that user's group.
    const uid_t otherUser = CUnprivilegedFileAccess::user() - 1;
    // In the first row no new file can be made beside the target. In the second one could be made,
    // but it would belong to the writing user, so the file's owner would change.
    const Folder_t folders[] = {
        {"writable file in a folder the user may not write", 0555, CUnprivilegedFileAccess::user(), 0640},
        {"group-writable file of another user in a writable folder", 0777, otherUser, 0660},
    };
    struct Case_t
    {
        const char* name;
        std::vector<std::string> pieces;
        bool commit;
        std::string left;
    };
    // Each way of dropping leaves the old bytes, whatever came before. A commit without a piece is
    // still a commit and empties the file, and the shorter commit shows that no old tail survives.
    const Case_t cases[] = {
        {"dropped before a piece", {}, false, "old bytes"},
        {"dropped after a piece", {"new "}, false, "old bytes"},
        {"dropped half-way", {"new ", "by"}, false, "old bytes"},
        {"committed without a piece", {}, true, ""},
        {"committed shorter", {"new"}, true, "new"},
        {"committed longer", {"new ", "and longer bytes"}, true, "new and longer bytes"},
    };
    for (const Folder_t& folder : folders)
    {
        SCOPED_TRACE(folder.name);
        // Giving a file to another user takes root. Without it, only a row whose file belongs to
        // the current user can run.
        if (::geteuid() != 0 && folder.owner != ::geteuid())
        {
            std::cout << "[  SKIPPED ] \"" << folder.name
                      << "\" needs a file of another user (run as root)\n";
            continue;
        }
        const std::string shared = m_folder + "/shared";
        ASSERT_EQ(0, ::mkdir(shared.c_str(), 0755));
        const std::string path = shared + "/out.bin";
        for (const Case_t& c : cases)
        {
            SCOPED_TRACE(c.name);
            // The previous case left the folder in its restricted mode, which would stop an
            // ordinary user from setting up the next one.
            ASSERT_EQ(0, ::chmod(shared.c_str(), 0755));
            ASSERT_TRUE(Common::writeWholeFile(path, std::string("old bytes")));
            ASSERT_EQ(0, ::chown(path.c_str(), folder.owner, CUnprivilegedFileAccess::group()));
            ASSERT_EQ(0, ::chmod(path.c_str(), folder.fileMode));
            // The folder is restricted last, after the file is written and has its owner and mode.
            ASSERT_EQ(0, ::chmod(shared.c_str(), folder.folderMode));
            struct stat before
            {
            };
            ASSERT_EQ(0, ::stat(path.c_str(), &before));
            {
                // The output is declared after the access object and so is destroyed before it:
                // opening, writing, committing and dropping all happen with the reduced rights,
                // while the checks behind the block do not.
                CUnprivilegedFileAccess unprivileged;
                Common::COutputFile output(path);
                ASSERT_TRUE(output.isOpen());
                for (const std::string& piece : c.pieces)
                {
                    ASSERT_TRUE(output.append(piece.data(), piece.size()));
                    EXPECT_EQ("old bytes", ReadText(path)) << "the file changed before it was committed";
                }
                if (c.commit)
                {
                    EXPECT_TRUE(output.commit());
                }
            }
            EXPECT_EQ(c.left, ReadText(path));
            struct stat after
            {
            };
            ASSERT_EQ(0, ::stat(path.c_str(), &after));
            // The same inode means the bytes were copied into the existing file. A rename would
            // have brought a new inode, and other hard links to the file would have kept the old
            // contents.
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(before.st_uid, after.st_uid);
            EXPECT_EQ(before.st_gid, after.st_gid);
            EXPECT_EQ(before.st_mode, after.st_mode);
            // The one entry is the target itself.
            EXPECT_EQ(1, entries(shared)) << "something was left beside the file";
            EXPECT_EQ(0, entries(temporary)) << "something was left in the temporary folder";
        }
        ASSERT_EQ(0, ::chmod(shared.c_str(), 0755));
        std::filesystem::remove_all(shared);
    }

    const std::string path = m_folder + "/read-only.bin";
    ASSERT_TRUE(Common::writeWholeFile(path, std::string("old")));
    ASSERT_EQ(0, ::chown(path.c_str(), CUnprivilegedFileAccess::user(), CUnprivilegedFileAccess::group()));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    // In a folder with mode 0777 the system would let the user move another file into this place,
    // so the refusal has to come from the mode of the file itself.
    ASSERT_EQ(0, ::chmod(m_folder.c_str(), 0777));
    {
        CUnprivilegedFileAccess unprivileged;
        EXPECT_FALSE(Common::COutputFile(path).isOpen());
    }
    EXPECT_EQ("old", ReadText(path));
}

// A program that ends abruptly while it writes (its display lost, killed, crashed) leaves nothing beside the
// file, and the file as it was: what was written so far has no name of its own.
TEST_F(FileHelpers, AProgramThatEndsWhileItWritesLeavesNothingBehind)
{
    using TestSupport::CUnprivilegedFileAccess;
    ASSERT_EQ(0, ::chmod(m_folder.c_str(), 0755));
    const std::string locked = m_folder + "/locked";
    ASSERT_EQ(0, ::mkdir(locked.c_str(), 0755));
    const std::string temporary = m_folder + "/tmp";
    ASSERT_EQ(0, ::mkdir(temporary.c_str(), 0777));
    ASSERT_EQ(0, ::chmod(temporary.c_str(), 01777));
    const TestSupport::CScopedEnvironment tmpdir("TMPDIR", temporary);
    struct Case_t
    {
        const char* name;
        std::string path;
        const char* old; // nullptr: no file yet
        bool unprivileged;
        int signal; // 0: the program calls _exit
    };
    // Neither _exit nor SIGKILL runs destructors, so nothing in the program gets a chance to clean
    // up; a staged file with a name would stay behind. The rows cover a target that does not
    // exist, one that does, and one whose folder takes no new files.
    const Case_t cases[] = {
        {"new file", m_folder + "/new.bin", nullptr, false, 0},
        {"existing file", m_folder + "/existing.bin", "old", false, SIGKILL},
        {"existing file in a folder the user may not write", locked + "/existing.bin", "old", true, 0},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.old != nullptr)
        {
            ASSERT_TRUE(Common::writeWholeFile(c.path, std::string(c.old)));
            // The file goes to the unprivileged user, who must be able to write it in the last
            // row.
            ASSERT_EQ(0, ::chown(c.path.c_str(), CUnprivilegedFileAccess::user(),
                                 CUnprivilegedFileAccess::group()));
        }
        // Locked only now, because the old file of the last row has to be made in this folder
        // first.
        ASSERT_EQ(0, ::chmod(locked.c_str(), 0555));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // Optional, because only one row wants reduced rights, and they must be in force
            // before the output is opened.
            std::optional<CUnprivilegedFileAccess> unprivileged;
            if (c.unprivileged)
                unprivileged.emplace();
            Common::COutputFile output(c.path);
            const std::string piece(100000, 'n');
            // The child reports through its exit status, since a failed expectation in it would
            // not reach the parent's test result.
            const bool written = output.isOpen() && output.append(piece.data(), piece.size());
            // The child must not return from here: it would go on with the parent's remaining
            // tests and remove the shared folder in TearDown.
            if (written && c.signal != 0)
                ::raise(c.signal);
            ::_exit(written ? 0 : 1);
        }
        int status = 0;
        // Waiting first makes sure the child is gone before the folders are searched.
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        if (c.signal != 0)
        {
            // A child that failed to open or write exits with 1 and so does not pass as killed by
            // the signal.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
        }
        else
        {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // Write permission on the folder is needed again to remove the file at the end of the row.
        ASSERT_EQ(0, ::chmod(locked.c_str(), 0755));
        std::vector<std::string> left;
        // The listing does not go into subfolders, so each place where bytes could be staged is
        // named: beside either target and in TMPDIR.
        for (const std::string& folder : {m_folder, locked, temporary})
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.is_regular_file())
                    left.push_back(entry.path().string());
        std::sort(left.begin(), left.end());
        // Without an old file nothing may be found at all, not even the target, since no commit
        // took place.
        std::vector<std::string> expected;
        if (c.old != nullptr)
            expected.push_back(c.path);
        EXPECT_EQ(expected, left);
        if (c.old != nullptr)
        {
            EXPECT_EQ(c.old, ReadText(c.path));
            // Removed so that the next row does not find it as a leftover.
            std::filesystem::remove(c.path);
        }
    }
}

// A FIFO is written as a stream, but one that no one reads is not waited for, and a reader that goes away
// fails the write without ending the program.
TEST_F(FileHelpers, AFifoIsNeitherWaitedForNorAllowedToEndTheProgram)
{
    const std::string fifo = m_folder + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // An ordinary open for writing waits until someone reads the FIFO; here it must fail at once.
    EXPECT_FALSE(Common::COutputFile(fifo).isOpen());

    // O_NONBLOCK lets the reading end open while there is no writer yet. It has to be open before
    // the output is made, or the output would be refused as above.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Common::COutputFile output(fifo);
    ASSERT_TRUE(output.isOpen());
    ::close(reader);
    // Writing to a FIFO without a reader raises SIGPIPE, which by default ends the process.
    // Reaching the next line shows that it was held back and turned into a false result.
    EXPECT_FALSE(output.append("gone", 4));
    EXPECT_FALSE(output.commit());
    sigset_t pending;
    ASSERT_EQ(0, ::sigpending(&pending));
    // A signal that was only blocked would stay pending and strike as soon as it is unblocked, so
    // it must have been consumed too.
    EXPECT_EQ(0, ::sigismember(&pending, SIGPIPE)) << "a SIGPIPE is left for the program";
    // The FIFO itself must remain, neither replaced by a regular file nor removed after the
    // failure.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}
