#pragma once
// The pixel types the engine renders from: 8- and 16-bit grey and 8- and
// 16-bit ARGB, told apart by their bytes per pixel (1, 2, 4, 8).

class gImage;

// An empty image (no buffer) of the pixel type that has bytesPerPixel; null
// for a size the engine does not render from.
gImage* gCreateEmptyImageFor(int bytesPerPixel);
