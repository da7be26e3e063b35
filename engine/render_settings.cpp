#include "engine/render_settings.h"

gRenderSettings::gRenderSettings()
{
    toneCurve.AddPoint(0.0, 0.0);
    toneCurve.AddPoint(0.5, 0.5);
    toneCurve.AddPoint(1.0, 1.0);
}

// Exact comparison throughout: a NaN attenuation or factor is never equal,
// so such a set always counts as changed.
bool gRenderSettings::operator==(const gRenderSettings& other) const
{
    return film == other.film && filter == other.filter && grainIntensity == other.grainIntensity &&
           grainMean == other.grainMean && attenuation == other.attenuation && filmSizeFactor == other.filmSizeFactor &&
           extraFlag1 == other.extraFlag1 && extraFlag2 == other.extraFlag2 && extraFlag3 == other.extraFlag3 &&
           spectralEnabled == other.spectralEnabled && dynamicEnabled == other.dynamicEnabled &&
           grainEnabled == other.grainEnabled && spectralCurve == other.spectralCurve && toneCurve == other.toneCurve;
}
