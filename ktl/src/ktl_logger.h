#ifndef KTL_LOGGER_H
#define KTL_LOGGER_H

// A line logger: tagged, optionally time-stamped lines, appended to a file
// (opened for each line) or written to standard error. Safe to call from any
// thread; its lock keeps lines whole.

#include "ktl/src/lock.h"

#include <wx/string.h>

// Levels of gLogger::Log with their tags; a line is written when the
// logger's verbosity reaches the level's threshold (in brackets).
enum
{
    gLOG_ERROR = 1,   // "ERR" (1)
    gLOG_WARNING = 2, // "WRN" (2)
    gLOG_INFO = 3,    // "INF" (3)
    gLOG_DEBUG = 5,   // "DBG" (4)
    gLOG_TRACE = 6,   // "DBG" (5)
    // Any other level has no tag and is always written.
};

class gLogger
{
public:
    // path: the file the lines are appended to, empty for standard error;
    // name: the first column of time-stamped lines.
    explicit gLogger(const wxString& name = wxString(), const wxString& path = wxString(), int verbosity = 3,
                     bool timeStamps = false);

    gLogger(const gLogger&) = delete;
    gLogger& operator=(const gLogger&) = delete;

    // Writes "TAG: message" or, with time stamps, "name YYYY-MM-DD hh:mm:ss
    // TAG: message" (local time). An empty or missing message writes nothing;
    // a line whose file cannot be opened is lost.
    void Log(int level, const char* message);
    void Log(int level, const wxString& message);

    void SetVerbosity(int value);
    int GetVerbosity();
    void SetTimeStamps(bool on);
    void SetPath(const wxString& value);
    void SetName(const wxString& value);

private:
    gReentrantMutex mutex;
    int verbosity;
    bool timeStamps;
    wxString path;
    wxString name;
};

#endif
