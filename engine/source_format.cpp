/*
 * Maps a pixel's byte count to a newly allocated, bufferless image of the matching type, which the
 * caller must delete.
 */
#include "engine/source_format.h"

#include "image/image.h"

gImage* gCreateEmptyImageFor(int bytesPerPixel)
{
    switch (bytesPerPixel)
    {
    case 1:
        return new gImageGray<unsigned char>;
    case 2:
        return new gImageGray<unsigned short>;
    case 4:
        return new gImageColor<gARGB8>;
    case 8:
        return new gImageColor<gARGB16>;
    default:
        return nullptr;
    }
}
