// The line logger: tags, levels, time stamps, file and standard error.

#include "ktl/src/ktl_logger.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Gives each test its own temporary folder and a log path inside it. The file does not exist until
// a logger writes to it.
class LoggerFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes to a path
        // built on an empty folder name.
        ASSERT_FALSE(scratch.Path().empty());
        path = folder / "log.txt";
    }

    // Opens the file afresh on each call, mostly while the logger is still alive, so a line must
    // have reached the file by the time Log returns. A missing file gives an empty vector, which
    // is how the cases that write nothing are recognised.
    std::vector<std::string> Lines() const
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    wxString Path() const
    {
        return wxString::FromUTF8(path.string());
    }

    // Must stay ahead of folder: members are initialised in the order of declaration, and folder
    // is taken from it.
    testsupport::TempFolder scratch{"mz-logger"};
    std::filesystem::path folder = scratch.Path();
    std::filesystem::path path;
};

// "name YYYY-MM-DD hh:mm:ss rest", with digits where the stamp has them.
bool IsStampedLine(const std::string& line, const std::string& name, const std::string& rest)
{
    const std::string shape = "0000-00-00 00:00:00";
    // The length is compared first so that the offsets used afterwards are in range. For
    // "mezzotone" and "ERR: first" it is 9 + 1 + 19 + 1 + 10 = 40.
    if (line.size() != name.size() + 1 + shape.size() + 1 + rest.size() ||
        line.compare(0, name.size() + 1, name + " ") != 0 ||
        line.compare(line.size() - rest.size() - 1, std::string::npos, " " + rest) != 0)
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
    {
        const char c = line[name.size() + 1 + i];
        // A 0 in the shape accepts any digit; other characters must match as they are. The cast is
        // needed because isdigit is undefined for negative char values.
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    return true;
}

struct LevelCase
{
    int level;
    int verbosity;
    const char* expected; // null: nothing written
};
} // namespace

TEST_F(LoggerFile, WritesTaggedLinesByLevelAndVerbosity)
{
    // Each named level is tried at the lowest verbosity that lets it through and at one below.
    // gLOG_TRACE shares the DBG tag but needs 5 instead of 4. Levels 4 and 0 get an empty tag and
    // are written even at verbosity 0 or below.
    const LevelCase cases[] = {
        {gLOG_ERROR, 1, "ERR: message"},
        {gLOG_ERROR, 0, nullptr},
        {gLOG_WARNING, 2, "WRN: message"},
        {gLOG_WARNING, 1, nullptr},
        {gLOG_INFO, 3, "INF: message"},
        {gLOG_INFO, 2, nullptr},
        {gLOG_DEBUG, 4, "DBG: message"},
        {gLOG_DEBUG, 3, nullptr},
        {gLOG_TRACE, 5, "DBG: message"},
        {gLOG_TRACE, 4, nullptr},
        {4, 0, ": message"},
        {0, -5, ": message"},
    };
    for (const LevelCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", verbosity " << c.verbosity);
        // The logger adds to an existing file, so the line of the previous case would otherwise be
        // read again.
        std::filesystem::remove(path);
        gLogger logger("app", Path(), c.verbosity, false);
        logger.Log(c.level, "message");
        const std::vector<std::string> lines = Lines();
        if (c.expected)
        {
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ(c.expected, lines[0]);
        }
        else
        {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(LoggerFile, AppendsTimeStampedLinesAndSkipsEmptyMessages)
{
    gLogger logger("mezzotone", Path(), 3, true);
    logger.Log(gLOG_ERROR, "first");
    logger.Log(gLOG_INFO, wxString::FromUTF8("zweite Größe"));
    logger.Log(gLOG_ERROR, "");
    // The cast selects the overload for C strings; a null message is skipped like an empty one, so
    // five calls leave three lines.
    logger.Log(gLOG_ERROR, static_cast<const char*>(nullptr));
    // Turning the stamps off also drops the program name from the line, as the third expected line
    // shows.
    logger.SetTimeStamps(false);
    logger.Log(gLOG_WARNING, "third");

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_TRUE(IsStampedLine(lines[0], "mezzotone", "ERR: first")) << lines[0];
    EXPECT_TRUE(IsStampedLine(lines[1], "mezzotone", "INF: zweite Größe")) << lines[1];
    EXPECT_EQ("WRN: third", lines[2]);
}

TEST_F(LoggerFile, LinesFromManyThreadsStayWhole)
{
    gLogger logger("", Path(), 3, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 50; ++i)
                logger.Log(gLOG_INFO, wxString::Format("thread %d line %d", t, i));
        });
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(200u, lines.size());
    std::set<std::string> distinct;
    for (const std::string& line : lines)
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(0u, line.rfind("INF: thread ", 0)) << line;
        distinct.insert(line);
    }
    EXPECT_EQ(200u, distinct.size()); // every line once, none torn or merged
}

TEST_F(LoggerFile, LineIsLostWhenTheFileCannotBeOpened)
{
    // The parent folder does not exist. Logging neither creates it nor throws; the message is
    // dropped.
    gLogger logger("", wxString::FromUTF8((folder / "missing" / "log.txt").string()), 3, false);
    logger.Log(gLOG_ERROR, "lost");
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(Logger, WritesToStandardErrorWithoutPath)
{
    gLogger logger;
    testing::internal::CaptureStderr();
    logger.Log(gLOG_ERROR, "to stderr");
    logger.Log(gLOG_DEBUG, "too verbose");
    // The default logger lets errors through, drops debug lines, and writes neither name nor time
    // stamp.
    EXPECT_EQ("ERR: to stderr\n", testing::internal::GetCapturedStderr());
}
