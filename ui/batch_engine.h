#pragma once

// The batch run's engine: loads each image as the pipeline's source, prepares
// the film filter when the image size changes, and runs the full-resolution
// render into the output file. Used on the user-interface thread while the
// pipeline is held.

#include "ui/batch_runner.h"

class gMonoline;
class gPipeLine;
class wxWindow;

class gPipeLineBatchEngine : public gBatchEngine
{
public:
    // owner: the parent of the render's message boxes.
    gPipeLineBatchEngine(gPipeLine* pipeLine, gMonoline* filmFilter, wxWindow* owner);

    bool LoadSource(const wxString& path, wxSize* size) override;
    void PrepareForNewSize() override;
    bool RenderAndSave(const wxString& input, const wxString& output) override;

    // True once a batch image has replaced the source the run found.
    bool ReplacedSource() const
    {
        return replacedSource;
    }

private:
    gPipeLine* pipeLine;
    gMonoline* filmFilter;
    wxWindow* owner;
    bool replacedSource = false;
};
