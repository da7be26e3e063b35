#pragma once
// The image family's own resampling, shared by the grey and colour classes:
// the slow path that serves whatever the resampling kernels cannot do
// (enlargements by supersampling, resizes between different pixel sizes).
// Each driver fills the destination pixel by pixel through the source's
// virtual operations, converting through gFindPixelConverter for the
// destination's family.

#include "image/image.h"
#include "image/pixel_convert.h"

// Area average of each destination pixel's footprint.
void gResampleBox(gImage& destination, gPixelFamily family, const gImage* source, float xScale, float yScale,
                  const wxRect* rect);
// Bilinear sample at each destination pixel's position.
void gResampleBilinear(gImage& destination, gPixelFamily family, const gImage* source, float xScale, float yScale,
                       const wxRect* rect);
// Nearest neighbour between different pixel sizes.
void gResampleNearestConverting(gImage& destination, gPixelFamily family, const gImage* source, const wxRect& rect);

// The bodies of ResizeFrom and ResizeCubicFrom: the fast kernels first, then
// the fallbacks above. True when the fast kernels (or, for the cubic resize,
// the equal-size nearest neighbour) did the work.
bool gResizeWithFallback(gImage& destination, gPixelFamily family, const gImage* source, const wxRect* rect);
bool gResizeCubicWithFallback(gImage& destination, gPixelFamily family, const gImage* source, const wxRect* rect);
