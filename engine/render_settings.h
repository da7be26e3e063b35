#pragma once
// The film filter's parameter set: a plain value that is copied and compared
// whole. The filter holds it twice: pending (as the user interface set it)
// and current (what its tables and grain images were built from).

#include "ktl/src/curve.h"

class gRenderSettings
{
public:
    gRenderSettings();

    bool operator==(const gRenderSettings& other) const;
    bool operator!=(const gRenderSettings& other) const
    {
        return !(*this == other);
    }

    int film = -1;            // index in the film collection; -1: none
    int filter = -1;          // colour filter of the film; -1: none; -2: recompute (current set)
    int grainIntensity = -1;  // percent; -1: not yet applied
    int grainMean = 127;      // mean grey value of the resampled grain
    double attenuation = 0.0; // share of the input lightness kept against the tone curve
    float filmSizeFactor = 1.0f;
    bool extraFlag1 = false;
    bool extraFlag2 = false;
    bool extraFlag3 = false;
    bool spectralEnabled = true;
    bool dynamicEnabled = true;
    bool grainEnabled = true;
    gCurve spectralCurve; // x: hue 0..1, y: response / 2 + 0.5
    gCurve toneCurve;     // x, y: lightness / 100; starts as the identity
};
