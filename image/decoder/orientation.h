#pragma once
// Turning a decoded photograph upright.
//
// Cameras store the sensor's rows as they came and record in the EXIF
// orientation tag (1-8) how the picture is meant to be seen. The upright
// bitmap is what is shown, rendered and saved, so that the saved file needs
// orientation 1 and no reader turns it a second time.

#include <FreeImage.h>

// The bitmap as it is meant to be seen, for the EXIF orientation of its file:
//   1 top-left (as stored)    2 mirrored left-right   3 turned half round
//   4 mirrored top-bottom     5 transposed            6 turned a quarter clockwise
//   7 transversed             8 turned a quarter anticlockwise
// Works on every type the loader takes: 8-bit grey, 24- and 32-bit RGB,
// FIT_UINT16, FIT_RGB16 and FIT_RGBA16.
//
// For 1 or a value outside 1-8 the result is `decoded` itself. Otherwise it is
// a new bitmap with the upright pixels, `decoded`'s ICC profile, metadata and
// resolution (horizontal and vertical exchanged when the sides are), owned by
// the caller; `decoded` is left as it was and still belongs to the caller.
// Null when FreeImage cannot turn the bitmap (a type it has no rotation for,
// or no memory): the caller keeps `decoded` and decides.
FIBITMAP* gUprightBitmap(FIBITMAP* decoded, int orientation);
