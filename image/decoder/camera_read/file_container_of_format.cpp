/*
 * Maps FreeImage's format to the container that tells the metadata readers where to look; a format
 * without a case of its own becomes Other.
 */
#include "image/decoder/camera_read/file_container_of_format.h"

gFileContainer gFileContainerOf(FREE_IMAGE_FORMAT format)
{
    switch (format)
    {
    case FIF_JPEG:
        return gFileContainer::Jpeg;
    case FIF_PNG:
        return gFileContainer::Png;
    case FIF_WEBP:
        return gFileContainer::Webp;
    case FIF_TIFF:
        return gFileContainer::Tiff;
    case FIF_PSD:
        return gFileContainer::Psd;
    case FIF_JP2:
        return gFileContainer::Jp2;
    default:
        return gFileContainer::Other;
    }
}
