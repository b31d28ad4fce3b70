/*
 * Exercises LogKit through two test libraries, each with its own threshold and log file, by
 * writing lines and reading the files back. Enable sets both threshold and file, while
 * SetThreshold changes the threshold and keeps the file. A line is admitted when its severity is
 * not above the threshold, so 0 is the most urgent severity and -1 admits nothing. The fixture
 * gives each test a new folder, points APPDATA at it, and switches both libraries off before and
 * after, because their settings last as long as the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "LogKit/LogKit.h"
#include "LogTestLibrary.h"
#include "Os/Os.h"

namespace
{
// A file that does not exist gives an empty string too, so an empty result says only that nothing
// was logged there.
std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The newline that ends the last line adds no empty entry, so the size of the result is the number
// of lines written.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

class DiagnosticLogging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Os::setVirtualTime(true);
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kiv-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ::setenv("APPDATA", m_folder.c_str(), 1);
        LogTestA_SetThreshold(-1);
        LogTestB_SetThreshold(-1);
    }
    void TearDown() override
    {
        // Logging goes off before the folder is removed, so no later line is aimed at a path that
        // is gone.
        LogTestA_SetThreshold(-1);
        LogTestB_SetThreshold(-1);
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    std::string m_folder;
};
} // namespace

TEST_F(DiagnosticLogging, ThresholdAdmitsSeveritiesUpToIt)
{
    std::string path = m_folder + "/threshold.log";
    // The file is named while the threshold is still -1, so even severity 0 leaves no text. The
    // later SetThreshold then needs no path.
    LogTestA_Enable(-1, path.c_str());
    LogTestA_Write(0, "emergency while off");
    EXPECT_EQ(readFile(path), "");

    LogTestA_SetThreshold(3);
    for (int severity = 0; severity <= 7; ++severity)
        LogTestA_Write(severity, ("severity " + std::to_string(severity)).c_str());
    auto written = lines(readFile(path));
    // Threshold 3 admits severities 0, 1, 2 and 3, which makes four lines, the last of them
    // labelled Error.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_NE(written[3].find("; Error]: severity 3"), std::string::npos);

    LogTestA_SetThreshold(7);
    LogTestA_Write(7, "debug");
    // 0x17 & 0x0F is 7, which the threshold of 7 admits, so the file grows from four lines to six.
    LogTestA_Write(0x17, "only the low four bits count");
    EXPECT_EQ(lines(readFile(path)).size(), 6u);
}

TEST_F(DiagnosticLogging, NothingIsFormattedWhenTheLineIsNotAdmitted)
{
    LogTestA_Enable(2, (m_folder + "/formatting.log").c_str());
    // Severity 7 is above the threshold of 2, so the returned count does not move between the
    // first two calls. Severity 1 is admitted and raises it by one.
    int before = LogTestA_Formatted(7);
    EXPECT_EQ(LogTestA_Formatted(7), before);
    EXPECT_EQ(LogTestA_Formatted(1), before + 1);
}

TEST_F(DiagnosticLogging, LineCarriesIdentityThreadDateTimeAndSeverityBeforeTheMessage)
{
    std::string path = m_folder + "/layout.log";
    LogTestA_Enable(7, path.c_str());
    LogTestA_Write(4, "the message");
    auto written = lines(readFile(path));
    ASSERT_EQ(written.size(), 1u);
    std::regex layout(
        R"(^\[LogTestA\.dll\.(\d+), \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}; Warning\]: the message$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written[0], match, layout)) << written[0];
    // The write ran on this thread, so the number in the header must be this thread's kernel id.
    EXPECT_EQ(std::stol(match[1]), static_cast<long>(::gettid()));
}

TEST_F(DiagnosticLogging, DefaultPathLiesUnderTheAppDataFolderAndExpandsDateAndTime)
{
    char buffer[512];
    LogTestA_DefaultPath(buffer, sizeof buffer);
    // The default path comes back with its placeholders still in it. They are filled in when
    // logging is enabled, which is why enabling again can lead to a new file.
    EXPECT_EQ(std::string(buffer), m_folder + "/Velmorant/LogTestA/logs/%D-%T.log");

    // The time is taken right before Enable so that the name expected here and the name the
    // library forms fall in the same second.
    Os::CalendarTime_t when = Os::calendarNow();
    // A null path selects the default path.
    LogTestA_Enable(7, nullptr);
    LogTestA_Write(6, "first");
    std::string first = LogKit::expandDateTime(m_folder + "/Velmorant/LogTestA/logs/%D-%T.log", when);
    EXPECT_TRUE(std::regex_match(first, std::regex(".*/logs/\\d{8}-\\d{6}\\.log")));
    EXPECT_EQ(lines(readFile(first)).size(), 1u) << first;

    // Enabling again a second later names a new file; the old one receives nothing more.
    Os::sleepFor(std::chrono::seconds(1));
    std::string second =
        LogKit::expandDateTime(m_folder + "/Velmorant/LogTestA/logs/%D-%T.log", Os::calendarNow());
    // If both names were equal, the checks below would look at one file twice.
    ASSERT_NE(first, second);
    LogTestA_Enable(7, nullptr);
    LogTestA_Write(6, "second");
    EXPECT_EQ(lines(readFile(first)).size(), 1u);
    ASSERT_EQ(lines(readFile(second)).size(), 1u);
    EXPECT_NE(readFile(second).find("]: second"), std::string::npos);
}

TEST(DateTimeExpansion, FormatsLocalDateAndTime)
{
    std::tm parts{};
    // tm counts years from 1900 and months from 0, so 11 is December. With tm_isdst at -1, mktime
    // works out daylight saving itself, and the local time comes back as 18:22:54 in the machine's
    // own zone.
    parts.tm_year = 2026 - 1900;
    parts.tm_mon = 11;
    parts.tm_mday = 14;
    parts.tm_hour = 18;
    parts.tm_min = 22;
    parts.tm_sec = 54;
    parts.tm_isdst = -1;
    Os::CalendarTime_t when{std::mktime(&parts), 0};
    EXPECT_EQ(LogKit::expandDateTime("/logs/%D-%T.log", when), "/logs/20261214-182254.log");
    EXPECT_EQ(LogKit::expandDateTime("/plain.log", when), "/plain.log");
    // A percent sign that starts neither %D nor %T stays as it is, also at the end of the text.
    EXPECT_EQ(LogKit::expandDateTime("%%X%", when), "%%X%");
}

TEST_F(DiagnosticLogging, TwoLibrariesKeepSeparateThresholdsAndFiles)
{
    std::string pathA = m_folder + "/a.log";
    std::string pathB = m_folder + "/b.log";
    LogTestA_Enable(7, pathA.c_str());
    LogTestB_Enable(3, pathB.c_str());
    LogTestA_Write(7, "debug from A");
    LogTestB_Write(7, "debug from B");
    LogTestB_Write(3, "error from B");
    EXPECT_EQ(lines(readFile(pathA)).size(), 1u);
    auto written = lines(readFile(pathB));
    ASSERT_EQ(written.size(), 1u);
    // rfind from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(written[0].rfind("[LogTestB.dll.", 0), 0u);

    // Switching A off must leave B writing, which a threshold shared between the libraries would
    // not allow.
    LogTestA_SetThreshold(-1);
    LogTestA_Write(0, "A is off");
    LogTestB_Write(0, "B is still on");
    EXPECT_EQ(lines(readFile(pathA)).size(), 1u);
    EXPECT_EQ(lines(readFile(pathB)).size(), 2u);
}

TEST_F(DiagnosticLogging, LibrariesSharingOneFileAppendWholeLinesAndNeverTruncate)
{
    std::string path = m_folder + "/shared.log";
    // The unnamed stream closes at the end of this statement, so the old line is in the file
    // before either library opens it.
    std::ofstream(path) << "kept from an earlier run\n";
    LogTestA_Enable(7, path.c_str());
    LogTestB_Enable(7, path.c_str());

    const int linesPerThread = 200;
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads already run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            std::string message = "thread " + std::to_string(t) + " " + std::string(100, 'x');
            // Odd threads write through A and even ones through B, so four threads of each library
            // compete for the file.
            for (int i = 0; i < linesPerThread; ++i)
                (t % 2 ? LogTestA_Write : LogTestB_Write)(6, message.c_str());
        });
    for (auto& thread : threads)
        thread.join();

    auto written = lines(readFile(path));
    // One old line plus 8 * 200 new ones makes 1601; a truncated file or a lost line would give
    // fewer.
    ASSERT_EQ(written.size(), 1u + 8 * linesPerThread);
    EXPECT_EQ(written[0], "kept from an earlier run");
    // Two writes mixed into one line would break the fixed run of 100 x's or the single header.
    std::regex whole(R"(^\[LogTest[AB]\.dll\.\d+, [^;]+; Informational\]: thread \d x{100}$)");
    for (std::size_t i = 1; i < written.size(); ++i)
        ASSERT_TRUE(std::regex_match(written[i], whole)) << "line " << i << ": " << written[i];
}

TEST_F(DiagnosticLogging, FolderChainIsCreatedAndAFailureIsReportedUnderThePreviousThreshold)
{
    std::string nested = m_folder + "/one/two/three/log.txt";
    LogTestA_Enable(7, nested.c_str());
    LogTestA_Write(6, "nested");
    EXPECT_EQ(lines(readFile(nested)).size(), 1u);

    // A file where a folder should be: the folder cannot be made. The error line goes out under the
    // threshold in force (7, so to the earlier file), and the new threshold is still set.
    std::string blocked = m_folder + "/one/two/three/log.txt/sub/log.txt";
    LogTestA_Enable(2, blocked.c_str());
    auto written = lines(readFile(nested));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[1].find("; Error]: Failed to create log file with error: Not a directory"),
              std::string::npos)
        << written[1];
    // Severity 2 passes the new threshold, so it is the unopened file that swallows the line. The
    // nested log staying at two lines shows there is no falling back to the earlier file.
    LogTestA_Write(2, "the new file cannot be opened, so this goes nowhere");
    EXPECT_EQ(lines(readFile(nested)).size(), 2u);
    EXPECT_FALSE(std::ifstream(blocked).good());
}
