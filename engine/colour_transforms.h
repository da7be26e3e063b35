#pragma once
// The LittleCMS side of the engine: pixel formats of the source images, the
// working profiles, and transforms that never come out null for a source.
//
// Every transform is built with perceptual intent and high-resolution
// precalculation, and without LittleCMS's one-pixel cache, so that one
// transform can convert different rows on several threads at once.

#include "engine/colour_transform_cache.h"

#include <lcms2.h>

#include <functional>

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

// The engine's Lab images hold doubles, but its input and display transforms
// meet Lab in LittleCMS's 16-bit encoding: with 16-bit Lab at one end
// LittleCMS precalculates the whole conversion into a table, where with
// doubles it would evaluate every tone curve and cube root per pixel. The row
// functions below convert between the two encodings. The saved file's grey
// is the exception (see gCreateGreyTransform).

// From the image's pixels into 16-bit Lab. An image without a profile, or
// whose profile LittleCMS cannot use for its pixels, is given the default
// profile (it owns it from then on). Null only when even that fails. Taken
// from the transforms built before where one fits (gSharedTransformFor).
gSharedTransform gCreateInputTransform(gImage* image, cmsUInt32Number format, cmsHPROFILE labProfile);

// 16-bit Lab to 8-bit RGB for the display; the built-in sRGB profile stands
// in for a display profile that cannot be used. Taken from the transforms
// built before where one fits.
gSharedTransform gCreateDisplayTransform(cmsHPROFILE labProfile, cmsHPROFILE displayProfile);

// Starts building, on a thread of its own, the input transform of an 8-bit
// photograph in sRGB or without a profile, and the display's: called once as
// the program starts, so that the first photograph opened does not wait for
// them. The program waits for the thread as it ends.
void gPrepareCommonTransforms();

// Lab doubles to grey doubles (0..1) in greyProfile, evaluated in full
// precision: 16-bit Lab would crush the shadows of a gamma-2.2 grey, where
// one lightness code spans up to 155 grey levels. gLabToGrey
// (engine/lab_to_grey.h) makes it fast.
cmsHTRANSFORM gCreateGreyTransform(cmsHPROFILE labProfile, cmsHPROFILE greyProfile);

// One pixel between Lab doubles and LittleCMS's 16-bit Lab encoding, with
// exactly the results of cmsFloat2LabEncoded and cmsLabEncoded2Float.
void gLabToEncoded(const cmsCIELab& lab, cmsUInt16Number encoded[3]);
void gEncodedToLab(const cmsUInt16Number encoded[3], cmsCIELab* lab);

// A row of width pixels of 16-bit Lab into Lab doubles, as gEncodedToLab.
void gDecodeLabRow(const cmsUInt16Number* encoded, int width, cmsCIELab* lab);

using gRowAddress = std::function<void*(int row)>;

// Rows 0..height-1 (width pixels each) through an input transform into Lab
// doubles, over all threads.
void gConvertRowsToLab(cmsHTRANSFORM transform, int width, int height, const gRowAddress& fromRow,
                       const gRowAddress& labRow);

// Rows of Lab doubles through a display or grey transform, over all threads.
void gConvertRowsFromLab(cmsHTRANSFORM transform, int width, int height, const gRowAddress& labRow,
                         const gRowAddress& toRow);

// As gConvertRowsToLab, asking gPipeLineProgress(height, y) every ten rows;
// false when an answer stopped the conversion (the remaining rows are left).
bool gConvertRowsToLabWithProgress(cmsHTRANSFORM transform, int width, int height, const gRowAddress& fromRow,
                                   const gRowAddress& labRow);
