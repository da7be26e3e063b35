/*
 * Formats log messages into single lines and writes each to standard error or to the end of a
 * file. The wxString overload of Log converts to UTF-8 and passes on to the char overload, which
 * filters by verbosity, builds the line and writes it. That work and the setters share one mutex,
 * so a changed name, path or verbosity applies from the next line on and never in the middle of
 * one.
 */
#include "ktl/src/ktl_logger.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <string>

namespace
{
struct LevelInfo
{
    const char* tag;
    int threshold; // least verbosity at which the line is written
};

LevelInfo InfoOf(int level)
{
    switch (level)
    {
    case gLOG_ERROR:
        return {"ERR", 1};
    case gLOG_WARNING:
        return {"WRN", 2};
    case gLOG_INFO:
        return {"INF", 3};
    case gLOG_DEBUG:
        return {"DBG", 4};
    case gLOG_TRACE:
        // With verbosity 4 a gLOG_DEBUG line is written and a gLOG_TRACE line is dropped, although
        // both carry the same tag.
        return {"DBG", 5};
    default:
        return {"", INT_MIN}; // always written
    }
}

std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}
} // namespace

gLogger::gLogger(const wxString& name, const wxString& path, int verbosity, bool timeStamps)
    : verbosity(verbosity), timeStamps(timeStamps), path(path), name(name)
{
}

void gLogger::Log(int level, const wxString& message)
{
    // The temporary UTF-8 buffer lives until the end of this full expression, so the pointer stays
    // valid throughout the inner call.
    Log(level, static_cast<const char*>(message.utf8_str()));
}

void gLogger::Log(int level, const char* message)
{
    if (!message || !*message)
        return;
    gScopedLock lock(&mutex);
    const LevelInfo info = InfoOf(level);
    if (verbosity < info.threshold)
        return;

    std::string line;
    if (timeStamps)
        line = std::string(name.utf8_str()) + " " + LocalTimeText() + " ";
    line += info.tag;
    line += ": ";
    line += message;

    if (path.empty())
    {
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    FILE* file = std::fopen(path.utf8_str(), "a");
    if (!file)
        return;
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

void gLogger::SetVerbosity(int value)
{
    gScopedLock lock(&mutex);
    verbosity = value;
}

int gLogger::GetVerbosity()
{
    gScopedLock lock(&mutex);
    return verbosity;
}

void gLogger::SetTimeStamps(bool on)
{
    gScopedLock lock(&mutex);
    timeStamps = on;
}

void gLogger::SetPath(const wxString& value)
{
    gScopedLock lock(&mutex);
    path = value;
}

void gLogger::SetName(const wxString& value)
{
    gScopedLock lock(&mutex);
    name = value;
}
