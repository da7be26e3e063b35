#pragma once
// The main window's small decisions, kept apart from the window so that they
// can be checked without a display.

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

// --- Dropped files ----------------------------------------------------------
// A drop is taken only when every name's extension, in lower case, is ".tif",
// ".tiff", ".jpg", ".png" or ".psd"; one other name refuses the whole drop.
bool gAcceptDroppedFiles(const wxArrayString& names);

// --- Film-size factor -------------------------------------------------------
// The factor typed in percent: "50" gives 0.5. Decimal point or comma are both
// accepted ("12,5"). Refused (false, *factor untouched): empty text, text that
// is no number, a factor above 1, and a factor that is 0, negative or not
// finite, which the grain crop cannot use.
bool gParseFilmFactor(const wxString& text, float* factor);

// The factor as the text field shows it: percent with two decimals.
wxString gFormatFilmFactor(float factor);

// --- Zoom steps --------------------------------------------------------------
// Entries of the zoom choice: 0 "Zoom Fit", 1 100 %, 2 75 %, 3 50 %, 4 25 %.
// Zooming in from fitting starts at 25 %; zooming out of 25 % returns to
// fitting. The answer equals the argument when nothing changes.
int gZoomInStep(int entry);
int gZoomOutStep(int entry);

// --- Image resolution --------------------------------------------------------
// The slider runs from 25 to 104 so that 100 is easy to reach; anything above
// 100 counts as 100, anything below 25 as 25.
int gClampImageResolution(int percent);

// --- Save As ----------------------------------------------------------------
// The file Save As proposes: from the last chosen save file, else from the
// image now open, else "Untitled.tif" in the last image folder; always with
// the extension ".tif". When that would be the opened photograph itself, a
// suffix gives it another name.
wxString gProposeSavePath(const wxString& savePath, const wxString& currentPath, const wxString& lastImageFolder);

// True when `target` names the same file as `source` (same path after
// normalisation, or the same file reached through another name).
bool gIsSameFile(const wxString& target, const wxString& source);

// --- Colour or grey ----------------------------------------------------------
// True when every pixel of an ARGB image (4 bytes per pixel: 8-bit samples,
// 8 bytes: 16-bit samples, alpha first) has equal red, green and blue; the
// alpha is not looked at. Rows are `stride` bytes apart.
bool gIsNeutralARGB(const void* data, int width, int height, int stride, int bytesPerPixel);

// --- The main window's timer --------------------------------------------------
// What one tick does, the first that applies: hand the pending files over;
// end the start-up phase; count down a resize; or stop (ending a resize).
enum class gTimerStep
{
    TakePendingFiles,
    EndStartup,
    CountDown,
    Stop,
};
gTimerStep gNextTimerStep(bool filesPending, bool startupTickPending, int resizeCountdown);

// Whether the timer must go on ticking after a step: while the start-up tick
// or the end of a window resize is still to come. (A start-up tick that
// stopped the timer in the middle of a resize would leave the preview in its
// quick interaction mode for good.)
inline bool gTimerStillNeeded(bool startupTickPending, bool resizing)
{
    return startupTickPending || resizing;
}

// --- The window's size and place ----------------------------------------------
// All sizes are whole frames. The frame may never be smaller than its layout
// needs (every control at its best size), except on a display too small for
// that: it must still fit the display's client area (the screen less panels).
wxSize gMinimumFrameSize(const wxSize& layout, const wxRect& clientArea);

// Where the frame opens: at `preferred`, grown to what the layout needs and
// shrunk to the client area, centred on that area.
wxRect gStartingFrameRect(const wxSize& layout, const wxSize& preferred, const wxRect& clientArea);

// Where a shown frame goes when it has less room than `needed` (a window
// manager's frame, known only once the window is on the screen, takes room
// from its inside): each direction that is short grows to what is needed on
// its own, the other keeps its size, and a frame that growing pushed past
// the client area is moved back into it. False, *grown untouched, when
// neither direction is short.
bool gGrownFrameRect(const wxRect& frame, const wxSize& needed, const wxRect& clientArea, wxRect* grown);
