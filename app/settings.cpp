/*
 * Holds the process's one settings record and carries it to and from an XML file. SetFolder must
 * come before Load and Save, since both build their path from the folder. The element names in
 * Load and Save must stay the same, or a saved value would not be found again.
 */
#include "app/settings.h"

#include "ktl/src/file.h"
#include "ktl/src/xml.h"

#include <wx/filefn.h>
#include <wx/utils.h>

namespace
{

const char kSettingsFileName[] = ".mz.settings";

// The file holds four values, none longer than a path; even four paths of the
// longest kind with every character escaped stay far below this. Its
// elements nest three deep.
const gXmlLimits kSettingsLimits = {256 * 1024, 16};

gSettings theSettings;

} // namespace

gSettings* const gAppSettings = &theSettings;

void gSettings::SetFolder(const wxString& path)
{
    folder = path;
    // GetFilePath relies on this separator, as it simply joins folder and file name.
    gAppendSeparator(folder);
}

wxString gSettings::GetFilePath() const
{
    return folder + kSettingsFileName;
}

bool gSettings::Load()
{
    const wxString path = GetFilePath();
    if (!gFileExists(path))
        return false;

    gXml document;
    // The limits bound the size and nesting accepted from a damaged or foreign file.
    if (!document.LoadFile(path, kSettingsLimits))
        return false;
    const TiXmlElement* root = document.FirstChildElement("MZSettings");
    const TiXmlElement* global = root ? root->FirstChildElement("Global") : nullptr;
    if (!global)
        return false;

    // Fields are touched only from here on, after all the early returns, so a failed load keeps
    // the values in memory.
    gXmlGetString(&lastPreset, "lastpreset", global);
    gXmlGetString(&lastImage, "lastimage", global);
    gXmlGetString(&lastBatchOutput, "lastbatchoutput", global);
    gXmlGetBool(&overwriteOutput, "overwriteoutput", global);
    return true;
}

bool gSettings::Save() const
{
    gXml document;
    TiXmlElement* root = document.CreateDocument("MZSettings");
    if (!root)
        return false;
    gXmlElement* global = new gXmlElement("Global", root);
    gXmlAddString(global, lastPreset, "lastpreset");
    gXmlAddString(global, lastImage, "lastimage");
    gXmlAddString(global, lastBatchOutput, "lastbatchoutput");
    gXmlAddBool(global, overwriteOutput, "overwriteoutput");
    return document.SaveFile(GetFilePath());
}

void gGetPresetsFolder(wxString& out)
{
    out = wxGetHomeDir();
    gAppendSeparator(out);
    out += "Mezzotone";
    // Makes a single level, which is enough directly below the home folder.
    if (!gFileExists(out))
        wxMkdir(out);
}
