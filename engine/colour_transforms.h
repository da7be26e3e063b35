#pragma once
// The LittleCMS side of the engine: pixel formats of the source images, the
// working profiles, and transforms that never come out null for a source.
//
// Every transform is built with perceptual intent and high-resolution
// precalculation, and without LittleCMS's one-pixel cache, so that one
// transform can convert different rows on several threads at once.

#include "engine/parallel_rows.h"

#include <lcms2.h>

class gImage;

// LittleCMS's error reports are switched off: failures show as null results.
void gSilenceColourErrors();

// The input format for a source of bytesPerPixel (1, 2: grey 8/16; 4, 8: ARGB
// 8/16); 0 for any other size.
cmsUInt32Number gInputFormatFor(int bytesPerPixel);

// The built-in Lab profile the engine's Lab images are in.
cmsHPROFILE gCreateLabProfile();

// What a source without a usable profile is taken to be: sRGB, or for grey
// pixels a grey profile with the sRGB tone curve (the grey of R = G = B).
cmsHPROFILE gCreateDefaultProfile(cmsUInt32Number format);

cmsHTRANSFORM gCreateTransform(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output,
                               cmsUInt32Number outputFormat);

// From the image's pixels into Lab doubles. An image without a profile, or
// whose profile LittleCMS cannot use for its pixels, is given the default
// profile (it owns it from then on). Null only when even that fails.
cmsHTRANSFORM gCreateInputTransform(gImage* image, cmsUInt32Number format, cmsHPROFILE labProfile);

// Lab doubles to 8-bit RGB for the display; the built-in sRGB profile stands
// in for a display profile that cannot be used.
cmsHTRANSFORM gCreateDisplayTransform(cmsHPROFILE labProfile, cmsHPROFILE displayProfile);

// Converts rows 0..height-1, width pixels each, over all threads; fromRow(y)
// and toRow(y) give the row addresses.
template <class FromRow, class ToRow>
void gTransformRows(cmsHTRANSFORM transform, int width, int height, FromRow fromRow, ToRow toRow)
{
    gParallelRows(height, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            cmsDoTransform(transform, fromRow(y), toRow(y), static_cast<cmsUInt32Number>(width));
    });
}

// As gTransformRows, asking gPipeLineProgress(height, y) every ten rows; false
// when an answer stopped it (the remaining rows are not converted).
template <class FromRow, class ToRow>
bool gTransformRowsWithProgress(cmsHTRANSFORM transform, int width, int height, FromRow fromRow, ToRow toRow)
{
    return gParallelRowsWithProgress(height, height, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            cmsDoTransform(transform, fromRow(y), toRow(y), static_cast<cmsUInt32Number>(width));
    });
}
