#pragma once
// The full-resolution render: the pipeline's source image at full size,
// through every enabled filter with full-size grain, to a 16-bit grey TIFF
// with an embedded grey gamma-2.2 profile ("Gray Gamma 2.2").
//
// Runs on the calling (user-interface) thread. It holds the pipeline for its
// whole length, so it starts only once no preview pass is running and no pass
// starts until it is done; before rendering it brings every filter that is
// not up to date from its pending parameters, so the file holds the latest
// edits. Progress and status go through gPipeLineProgress and
// gPipeLineMessage; an installed callback that answers false cancels it, and
// a cancelled render writes nothing.
//
// When every enabled filter can work band by band (gBandFilter), the pixels
// go through Lab, the filters and grey a few rows at a time on all threads
// (engine/render_bands.h), and the photograph is never held in Lab; otherwise
// the whole photograph is converted into Lab for the filters.

#include <wx/string.h>

class wxWindow;

class gProcessJob
{
public:
    // The batch run: the source path names the input in messages.
    gProcessJob(const wxString& sourcePath, const wxString& destinationPath, wxWindow* owner);
    // The save commands.
    gProcessJob(const wxString& destinationPath, wxWindow* owner);

    wxString sourcePath;
    wxString destinationPath;
    wxWindow* owner; // parent of the message boxes; not owned
};

// True when the file was written. Shows its own message boxes, except when
// there is no source image or the render was cancelled (then false, no box,
// no file).
bool gProcessAndSave(const gProcessJob& job);

// The message of a save that failed with errno `cause`: "Error writing" and
// the path, then the reason in plain words ("the disk is full", "permission
// denied", "the folder no longer exists" and the like) when one is known.
wxString gSaveErrorText(const wxString& path, int cause);
