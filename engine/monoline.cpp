#include "engine/monoline.h"

#include "engine/pipeline_lock.h"

#include <algorithm>
#include <cmath>

gMonoline::gMonoline(wxEvtHandler* owner)
    : gFilterPlugin(owner), hueTable(kHueSteps, 0.0), toneTable(kToneSteps, 0.0), grainWeights(kWeightSteps, 0.0)
{
    // Until the first film is computed the weights rise and fall as a square-
    // root arch over lightness: no grain at black and white, most at mid grey.
    for (int i = 1; i < kWeightSteps - 1; ++i)
    {
        double t = double(i) / double(kWeightSteps - 1);
        grainWeights[i] = std::sqrt(2.0 * std::min(t, 1.0 - t)) * 100.0 / 255.0;
    }
    // So that the first update builds the tone table from the pending curve.
    current.toneCurve.Clear();
}

gMonoline::~gMonoline()
{
}

int gMonoline::GetGrainOffsetX()
{
    return previewMode ? int(float(GetVisibleRect().x) * GetZoom()) : 0;
}

int gMonoline::GetGrainOffsetY()
{
    return previewMode ? int(float(GetVisibleRect().y) * GetZoom()) : 0;
}
