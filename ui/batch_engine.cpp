/*
 * Adapts the batch run's engine steps to the pipeline, the film filter and the full-resolution
 * save. LoadSource comes first, as it puts the image into the pipeline and reports the size by
 * which the caller decides on PrepareForNewSize.
 */
#include "ui/batch_engine.h"

#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "engine/process_and_save.h"
#include "image/image.h"
#include "ktl/src/callback.h"

gPipeLineBatchEngine::gPipeLineBatchEngine(gPipeLine* pipeLine, gMonoline* filmFilter, wxWindow* owner)
    : pipeLine(pipeLine), filmFilter(filmFilter), owner(owner)
{
}

bool gPipeLineBatchEngine::LoadSource(const wxString& path, wxSize* size)
{
    if (!pipeLine)
        return false;
    gImage* image = gImage::Load(path.utf8_string().c_str());
    if (!image)
        return false;
    // Set before the hand-over, so that the source also counts as replaced when GetImageSize fails
    // below.
    replacedSource = true;
    pipeLine->SetSourceImage(image); // takes the image, also when it refuses its format
    int width = 0, height = 0;
    if (!pipeLine->GetImageSize(&width, &height))
        return false;
    *size = wxSize(width, height);
    return true;
}

void gPipeLineBatchEngine::PrepareForNewSize()
{
    gPipeLineMessage("Init processor...");
    if (!filmFilter)
        return;
    filmFilter->RequestGrainResample();
    filmFilter->Update(false);
}

bool gPipeLineBatchEngine::RenderAndSave(const wxString& input, const wxString& output)
{
    return gProcessAndSave(gProcessJob(input, output, owner));
}
