#pragma once
// The few choices remembered between runs, kept in ".mz.settings" (XML, root
// MZSettings, section Global) inside the settings folder that start-up picks.
// User-interface thread only. Callers change the fields directly and call
// Save() after every change.

#include <wx/string.h>

class gSettings
{
public:
    // The folder gets a trailing separator unless it already has one.
    void SetFolder(const wxString& path);
    const wxString& GetFolder() const
    {
        return folder;
    }

    // The settings file's full path: the folder followed by ".mz.settings".
    wxString GetFilePath() const;

    // Reads the file; true when its Global section was found. A missing child
    // keeps its field; a missing or broken file changes nothing.
    bool Load();

    // Writes all four values, through a temporary file and a rename, so a
    // failed write leaves the previous file whole. The answer may be ignored:
    // the values stay in memory either way.
    bool Save() const;

    wxString lastPreset;          // preset of the last batch run ("lastpreset")
    wxString lastImage;           // folder of the last image, no trailing separator ("lastimage")
    wxString lastBatchOutput;     // output folder of the last batch run ("lastbatchoutput")
    bool overwriteOutput = false; // batch runs overwrite existing files ("overwriteoutput")

private:
    wxString folder; // ends in a separator once set
};

// The one settings record of the process.
extern gSettings* const gAppSettings;

// The preset folder: the home folder followed by "Mezzotone", made when
// missing (a failure to make it is not reported here). No trailing separator.
void gGetPresetsFolder(wxString& out);
