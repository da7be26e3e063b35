#pragma once

// The batch run's logic, apart from its dialog and from the engine, so that it
// can be run and checked without a display.
//
// Each input is written as "<output folder>/<name without extension>.tif".
// A run never writes over one of its own input files or the photograph open
// in the main window, and never writes two inputs to the same output: such
// files are skipped and reported. An existing
// output is otherwise skipped unless the view says to overwrite it. The run
// stops at the first file that cannot be loaded or saved, and when cancelled.

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <vector>

enum class gBatchOutcome
{
    NotReached, // the run stopped (not by a cancel) before this file
    Written,
    SkippedExisting,  // the output exists and overwriting is off
    SkippedInput,     // the output is one of the run's input files
    SkippedOpenImage, // the output is the photograph open in the main window
    SkippedDuplicate, // an earlier file of this run was written there
    LoadFailed,
    SaveFailed,
    Cancelled // stopped by a cancel, or not reached after one
};

struct gBatchFileResult
{
    wxString input;
    wxString output;
    gBatchOutcome outcome = gBatchOutcome::NotReached;
};

// What a run asks of the engine. The real one drives the pipeline, the film
// filter and the full-resolution render.
class gBatchEngine
{
public:
    virtual ~gBatchEngine() = default;
    // Loads the image and makes it the source of the render; false when it
    // cannot be loaded (or loading was cancelled). size receives its size.
    virtual bool LoadSource(const wxString& path, wxSize* size) = 0;
    // Brings the film filter up to date for a source of a new size.
    virtual void PrepareForNewSize() = 0;
    // Renders the source at full size and writes it; false when nothing was
    // written (a failure it has reported itself, or a cancel).
    virtual bool RenderAndSave(const wxString& input, const wxString& output) = 0;
};

// What a run asks of its window.
class gBatchView
{
public:
    virtual ~gBatchView() = default;
    virtual void ShowTotalProgress(int percent) = 0;
    // The file in hand, by its index in the list.
    virtual void ShowFile(int index) = 0;
    // Read for every file, so that the choice can change during the run.
    virtual bool OverwriteExisting() = 0;
    virtual bool IsCancelled() = 0;
    // Lets waiting events run with user input disabled.
    virtual void YieldSafely() = 0;
    virtual void ReportLoadError(const wxString& input) = 0;
};

// The output path of one input: the folder, a separator unless it ends in
// one, the input's name without its last extension, and ".tif".
wxString gBatchOutputPath(const wxString& folder, const wxString& input);

// Makes the output folder, with the folders above it, when it does not exist
// yet. False, with the reason in *reason, when it cannot be made or a file
// that is not a folder stands in its place.
bool gMakeOutputFolder(const wxString& folder, wxString* reason);

// The total gauge before file index of count: its share in whole percent, at
// least 1.
int gBatchTotalGauge(int index, int count);

// The image gauge for a progress report: done of total in whole percent, at
// least 1; 1 for a total of 0; a done beyond the total counts as complete.
int gBatchImageGauge(int total, int done);

// Runs the batch over inputs into outputFolder; one result per input. The
// total progress shows the share before each file, and 100 once every file
// has been taken up (not after a cancel or a stop).
// openImage, when not empty, is the photograph the main window shows: it is
// never written over either.
std::vector<gBatchFileResult> gRunBatch(const wxArrayString& inputs, const wxString& outputFolder, gBatchView& view,
                                        gBatchEngine& engine, const wxString& openImage = wxString());

// The end-of-run list of the files that were not written and why, followed by
// the names of the files that were; empty when every file was written.
wxString gBatchSummary(const std::vector<gBatchFileResult>& results);
