#pragma once
// What the benchmarks that load and save as the program does share: the
// sample film pack the build places beside the program, and this process's
// resident-memory peak.

#include "engine/platform_paths.h"

#include <wx/string.h>

#include <cstdlib>
#include <fstream>
#include <string>

inline wxString gSampleFilmPack()
{
    wxString folder;
    gGetProgramFolder(&folder);
    return folder + "../app/Data/Films";
}

// Sets the resident peak back to what the process holds now.
inline void gResetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The highest resident memory since the last reset, in megabytes.
inline double gResidentPeakMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}
