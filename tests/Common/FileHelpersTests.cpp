#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/FileHelpers.h"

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
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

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
        Common::CFileReplacement dropped(path);
        ASSERT_TRUE(dropped.isOpen());
        ASSERT_TRUE(dropped.append("partial", 7));
        EXPECT_EQ("old", contents()) << "the path keeps its file while the replacement is written";
    }
    EXPECT_EQ("old", contents());
    EXPECT_EQ(1u, entries()) << "nothing is left behind";

    Common::CFileReplacement replacement(path);
    ASSERT_TRUE(replacement.append("new ", 4));
    ASSERT_TRUE(replacement.append("bytes", 5));
    ASSERT_TRUE(replacement.commit());
    EXPECT_EQ("new bytes", contents());
    EXPECT_EQ(1u, entries());

    Common::CFileReplacement nowhere(m_folder + "/none/out.bin");
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_FALSE(nowhere.append("x", 1));
    EXPECT_FALSE(nowhere.commit());
    EXPECT_FALSE(Common::CFileReplacement(m_folder).commit()) << "a folder is not replaced";
    EXPECT_TRUE(std::filesystem::is_directory(m_folder));
}
