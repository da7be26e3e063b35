#pragma once
// The image family's own resampling, shared by the grey and colour classes:
// the slow path that serves whatever the resampling kernels cannot do
// (enlargements by supersampling, resizes between different pixel sizes).
// Each driver fills the destination pixel by pixel through the source's
// virtual operations, converting through gFindPixelConverter for the
// destination's family.

#include "image/image.h"
#include "image/pixel_convert.h"

#include <functional>

// Runs body over the rows [0, rows) in bands, each row exactly once, and
// returns when all are done; bands may run at the same time on several
// threads. Every row is computed alike whatever band it falls in.
using gRowBands = std::function<void(int rows, const std::function<void(int firstRow, int endRow)>& body)>;

// Area average of each destination pixel's footprint.
void gResampleBox(gImage& destination, gPixelFamily family, const gImage* source, float xScale, float yScale,
                  const wxRect* rect, const gRowBands& bands = nullptr);
// Bilinear sample at each destination pixel's position. Between images of
// one integer pixel type (8- and 16-bit grey and ARGB) the rows are sampled
// directly: the same values as the per-pixel sample, without a virtual call
// per pixel.
void gResampleBilinear(gImage& destination, gPixelFamily family, const gImage* source, float xScale, float yScale,
                       const wxRect* rect, const gRowBands& bands = nullptr);
// Nearest neighbour between different pixel sizes.
void gResampleNearestConverting(gImage& destination, gPixelFamily family, const gImage* source, const wxRect& rect);

// The bodies of ResizeFrom and ResizeCubicFrom: the fast kernels first, then
// the fallbacks above. True when the fast kernels (or, for the cubic resize,
// the equal-size nearest neighbour) did the work.
bool gResizeWithFallback(gImage& destination, gPixelFamily family, const gImage* source, const wxRect* rect);
// As gResizeWithFallback, with the fallback's rows handed out by bands (the
// fast kernels run in one call): the same pixels, on several threads.
bool gResizeWithFallbackInBands(gImage& destination, gPixelFamily family, const gImage* source, const wxRect* rect,
                                const gRowBands& bands);
bool gResizeCubicWithFallback(gImage& destination, gPixelFamily family, const gImage* source, const wxRect* rect);
