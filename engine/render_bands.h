#pragma once
// The full-resolution render's pixel work, band by band: each thread takes a
// few rows at a time, converts them into Lab in a band buffer of its own,
// runs every filter over the band, converts it into grey rows of its own and
// hands them to the job's row sink. Only the bands' Lab and grey rows are
// ever held, never the whole photograph's, and every row is computed exactly
// as the whole-image conversion, filter pass and grey conversion compute it.

#include "engine/band_filter.h"
#include "engine/lab_to_grey.h"
#include "image/image.h"

#include <lcms2.h>

#include <functional>
#include <vector>

struct gBandRenderJob
{
    const gImage* work = nullptr;      // the pixels to convert (the source, or its reduced-and-enlarged copy)
    cmsHTRANSFORM toLab = nullptr;     // the work image's pixels into 16-bit Lab
    std::vector<gBandFilter*> filters; // in list order
    const gLabToGrey* toGrey = nullptr;
    int width = 0; // the work image's size
    int height = 0;
    // Takes `count` rows from row `first` (top first, `width` samples each,
    // one after the other) as soon as they are grey: called on the render's
    // threads, each row once, in no particular order.
    std::function<void(int first, int count, const unsigned short* grey)> putRows;
};

enum class gBandRenderResult
{
    Done,
    Cancelled,  // a progress answer was false; some rows were not put
    OutOfMemory // no band buffers: not every row was put
};

// Reports progress as one pass over the rows: gPipeLineProgress(height, i)
// on the calling thread before every tenth row i, in order; a false answer
// stops it.
gBandRenderResult gRenderBands(const gBandRenderJob& job);

// Rows per band; 0 (the default) lets the render choose. For tests and
// measurements.
void gSetRenderBandRows(int rows);
