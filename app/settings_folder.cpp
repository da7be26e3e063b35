/*
 * Finds a folder for the settings by trying each candidate in turn and keeping the first where a
 * file can really be created. Testing a candidate can leave a newly made folder behind, even if it
 * is then rejected.
 */
#include "app/settings_folder.h"

#include "ktl/src/file.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

bool gIsUsableFolder(const wxString& folder)
{
    wxString path = folder;
    gStripSeparator(path);
    if (path.empty())
        return false;
    if (!gFileExists(path) && !wxFileName::Mkdir(path, 0777, wxPATH_MKDIR_FULL))
        return false;
    if (!wxDirExists(path))
        return false;

    // Creating a file also catches cases that permission bits do not show, such as a read-only
    // mount.
    const wxString probe = wxFileName::CreateTempFileName(path + "/mz");
    if (probe.empty())
        return false;
    wxRemoveFile(probe);
    return true;
}

wxArrayString gSettingsFolderCandidates()
{
    wxArrayString candidates;

    wxString config;
    // An unset or relative XDG_CONFIG_HOME gives way to ".config" in the home folder.
    if (!wxGetEnv("XDG_CONFIG_HOME", &config) || !wxIsAbsolutePath(config))
    {
        config = wxGetHomeDir();
        gAppendSeparator(config);
        config += ".config";
    }
    gAppendSeparator(config);
    candidates.Add(config + "Mezzotone");

    candidates.Add(wxGetHomeDir());
    candidates.Add(wxStandardPaths::Get().GetDocumentsDir());
    return candidates;
}

wxString gChooseSettingsFolder(const wxArrayString& candidates)
{
    for (const wxString& candidate : candidates)
    {
        if (gIsUsableFolder(candidate))
            return candidate;
    }
    return wxString();
}
