/*
 * Answers a filter's questions about image size, zoom and view state by asking the current
 * pipeline, with a neutral value when there is none. Changes go the other way: switching the
 * filter on or off invalidates the pipeline. Filter and the On... hooks do nothing here.
 */
#include "engine/filter_plugin.h"

#include "engine/pipeline.h"

// Each reads the pipeline pointer once: it may be cleared between two reads.

void gFilterPlugin::GetImageSize(int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (gPipeLine* pipeLine = gGetPipeLine())
        pipeLine->GetImageSize(width, height);
}

void gFilterPlugin::Filter(gImage*, wxRect)
{
}

void gFilterPlugin::SetEnabled(bool on)
{
    // Setting the state it already has must not invalidate the pipeline.
    if (on == enabled)
        return;
    // Stored first, so whatever Invalidate sets off already finds the new state.
    enabled = on;
    Invalidate();
}

void gFilterPlugin::SetPreviewMode(bool)
{
}

bool gFilterPlugin::IsPreviewMode()
{
    gPipeLine* pipeLine = gGetPipeLine();
    return pipeLine ? pipeLine->IsPreviewMode() : false;
}

void gFilterPlugin::Invalidate()
{
    // Without a pipeline the request is dropped, not kept for a later one.
    if (gPipeLine* pipeLine = gGetPipeLine())
        pipeLine->Invalidate();
}

float gFilterPlugin::GetZoom()
{
    gPipeLine* pipeLine = gGetPipeLine();
    // A zoom of 1 leaves sizes multiplied or divided by it unchanged.
    return pipeLine ? pipeLine->GetZoom() : 1.0f;
}

float gFilterPlugin::GetPassZoom()
{
    gPipeLine* pipeLine = gGetPipeLine();
    return pipeLine ? pipeLine->GetPassZoom() : 1.0f;
}

bool gFilterPlugin::GetExtraOption()
{
    gPipeLine* pipeLine = gGetPipeLine();
    return pipeLine ? pipeLine->GetExtraOption() : false;
}

bool gFilterPlugin::IsSplitView()
{
    gPipeLine* pipeLine = gGetPipeLine();
    return pipeLine ? pipeLine->IsSplitView() : false;
}

bool gFilterPlugin::IsDirty()
{
    gPipeLine* pipeLine = gGetPipeLine();
    return pipeLine ? pipeLine->IsDirty() : false;
}

wxRect gFilterPlugin::GetVisibleRect()
{
    gPipeLine* pipeLine = gGetPipeLine();
    return pipeLine ? pipeLine->GetVisibleRect() : wxRect(0, 0, 0, 0);
}

void gFilterPlugin::OnExtraOption(bool)
{
}

void gFilterPlugin::OnPreviewEnabled(bool)
{
}

void gFilterPlugin::OnSplitView(bool)
{
}

void gFilterPlugin::OnViewChanged(float, wxSize)
{
}
