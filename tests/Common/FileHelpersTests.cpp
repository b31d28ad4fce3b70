#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/FileHelpers.h"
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

    std::string touch(const std::string& name)
    {
        std::string path = m_folder + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }

    std::string m_folder;
};
} // namespace

TEST_F(FileHelpers, ExtensionFromTheLastDotOfTheLastComponent)
{
    ::mkdir((m_folder + "/dir.d").c_str(), 0755);
    struct Case
    {
        std::string name;
        std::string extension;
    };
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
    EXPECT_EQ(Common::getFileExtensionA(m_folder + "/dir.d"), ".d");
}

TEST_F(FileHelpers, MissingPathsAreNotFound)
{
    EXPECT_EQ(Common::getFileExtensionA(m_folder + "/missing.xml"), "File not found");
    EXPECT_FALSE(Common::fileExists(m_folder + "/missing.xml"));
    EXPECT_FALSE(Common::fileExists(""));
    EXPECT_TRUE(Common::fileExists(m_folder));
    EXPECT_TRUE(Common::fileExists(touch("present.bin")));
}

TEST(ExecutableFolder, IsTheFolderOfThisProgramWithoutCut)
{
    std::string folder = Common::GetExecutableFolderPath();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    EXPECT_TRUE(Common::fileExists(folder + "/CommonTests"));
}

TEST_F(FileHelpers, ReadsRegularFilesUpToTheLimitAndRefusesEverythingElseUnread)
{
    const std::string path = m_folder + "/data.bin";
    ASSERT_TRUE(Common::writeWholeFile(path, std::vector<std::uint8_t>{1, 2, 3, 4}));
    const std::string fifo = m_folder + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));

    struct Case
    {
        std::string path;
        std::uint64_t limit;
        Common::EFileRead expected;
    };
    for (const Case& c : {Case{path, 4, Common::EFileRead::Read}, Case{path, 3, Common::EFileRead::TooLarge},
                          Case{m_folder, 100, Common::EFileRead::NotRegularFile},
                          Case{"/dev/zero", 100, Common::EFileRead::NotRegularFile},
                          Case{fifo, 100, Common::EFileRead::NotRegularFile},
                          Case{m_folder + "/missing", 100, Common::EFileRead::NotFound},
                          Case{"", 100, Common::EFileRead::NotFound}})
    {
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
    ASSERT_TRUE(Common::writeWholeFile(path, std::string("longer text")));
    ASSERT_TRUE(Common::writeWholeFile(path, std::vector<std::uint8_t>{0, 1}));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(Common::EFileRead::Read, Common::readRegularFile(path, 100, bytes));
    EXPECT_EQ((std::vector<std::uint8_t>{0, 1}), bytes);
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
    auto entries = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    };

    {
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
    ASSERT_EQ(0, ::symlink("made.bin", link.c_str()));
    Common::COutputFile output(link);
    ASSERT_TRUE(output.append("abc", 3));
    ASSERT_TRUE(output.commit());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(Common::EFileRead::Read, Common::readRegularFile(m_folder + "/made.bin", 100, bytes));
    EXPECT_EQ((std::vector<std::uint8_t>{'a', 'b', 'c'}), bytes);

    const std::string loop = m_folder + "/loop";
    ASSERT_EQ(0, ::symlink("loop", loop.c_str()));
    EXPECT_FALSE(Common::COutputFile(loop).isOpen());
    EXPECT_TRUE(std::filesystem::is_symlink(loop));
}

// Where no temporary can stand beside a file, the file itself is written: it keeps its bytes until the first
// piece arrives, and a part of the new bytes never stays in it. A file the user may not write is not written,
// however writable its folder.
TEST_F(FileHelpers, AFileWrittenInPlaceHoldsTheOldBytesTheNewOnesOrNothing)
{
    const std::string locked = m_folder + "/locked";
    ASSERT_EQ(0, ::chmod(m_folder.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(locked.c_str(), 0755));
    const std::string path = locked + "/out.bin";
    auto reset = [&] {
        ASSERT_TRUE(Common::writeWholeFile(path, std::string("old")));
        ASSERT_EQ(0, ::chown(path.c_str(), TestSupport::CUnprivilegedFileAccess::user(),
                             TestSupport::CUnprivilegedFileAccess::group()));
    };
    auto contents = [&] {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(Common::EFileRead::Read, Common::readRegularFile(path, 100, bytes));
        return std::string(bytes.begin(), bytes.end());
    };
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces;
        bool commit;
        std::string left;
    };
    const Case cases[] = {
        {"dropped before a piece", {}, false, "old"},
        {"dropped after a piece", {"new "}, false, ""},
        {"committed without a piece", {}, true, ""},
        {"committed", {"new ", "bytes"}, true, "new bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        ASSERT_EQ(0, ::chmod(locked.c_str(), 0555));
        {
            TestSupport::CUnprivilegedFileAccess unprivileged;
            ASSERT_LT(::open((locked + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600), 0);
            Common::COutputFile output(path);
            ASSERT_TRUE(output.isOpen());
            for (const std::string& piece : c.pieces)
                ASSERT_TRUE(output.append(piece.data(), piece.size()));
            if (c.commit)
            {
                EXPECT_TRUE(output.commit());
            }
        }
        ASSERT_EQ(0, ::chmod(locked.c_str(), 0755));
        EXPECT_EQ(c.left, contents());
    }

    reset();
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    ASSERT_EQ(0, ::chmod(locked.c_str(), 0777));
    {
        TestSupport::CUnprivilegedFileAccess unprivileged;
        EXPECT_FALSE(Common::COutputFile(path).isOpen());
    }
    EXPECT_EQ("old", contents());
    EXPECT_EQ(
        1, std::distance(std::filesystem::directory_iterator(locked), std::filesystem::directory_iterator()));
}

// A FIFO is written as a stream, but one that no one reads is not waited for, and a reader that goes away
// fails the write without ending the program.
TEST_F(FileHelpers, AFifoIsNeitherWaitedForNorAllowedToEndTheProgram)
{
    const std::string fifo = m_folder + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_FALSE(Common::COutputFile(fifo).isOpen());

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Common::COutputFile output(fifo);
    ASSERT_TRUE(output.isOpen());
    ::close(reader);
    EXPECT_FALSE(output.append("gone", 4));
    EXPECT_FALSE(output.commit());
    sigset_t pending;
    ASSERT_EQ(0, ::sigpending(&pending));
    EXPECT_EQ(0, ::sigismember(&pending, SIGPIPE)) << "a SIGPIPE is left for the program";
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}
