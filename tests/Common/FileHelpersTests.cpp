#include <gtest/gtest.h>

#include <cstdlib>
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
