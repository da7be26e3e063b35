#pragma once
// Pixel-size conversions of the resampling fallbacks: a sample taken from the
// source (a pixel of the source's type) is stored into a destination pixel of
// another size. Which pairs exist depends on the destination's family:
//
//   grey destination   16 -> 8 bit: v >> 8          8 -> 16 bit: v * 257
//                      gARGB8 -> 8 bit: grey value   gARGB16 -> 8 bit: grey value >> 8
//   colour destination 8/16-bit grey -> gARGB8: r = g = b = v (16 bit: v >> 8)
//                      8-bit grey -> gARGB16: r = g = b = v * 257
//                      gARGB8 <-> gARGB16: channels * 257 or >> 8
//                      gARGB8/gARGB16 -> gARGB32: channels scaled to 0..1
//
// Widening multiplies by 257 so that 8-bit white stays white. Colour
// conversions write red, green and blue only; alpha keeps what it held.

#include "image/image.h" // gPixelFamily

// Stores `sample` (a pixel of `source`'s type) into `destination`.
typedef void (*gPixelConverter)(const gImage& source, const void* sample, void* destination);

// Null when the destination family has no conversion for these sizes
// (equal sizes need none: the sample is taken straight into the destination).
gPixelConverter gFindPixelConverter(gPixelFamily destination, int sourceBytes, int destinationBytes);
