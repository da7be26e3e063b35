#pragma once
// What a saved file carries over from the photograph it was rendered from:
// its resolution and its camera data. The loader's one check of the decoding
// process's answer (decode_result.h) fills it, the loaded image keeps it
// whole, and the save writes it.

#include <memory>

class gCheckedPhotoMetadata;

struct gCarriedFromSource
{
    // The resolution as the decoder read it from the file, in dots per metre
    // (the unit the save's TIFF writer takes); sides of the upright picture.
    unsigned dotsPerMeterX = 0;
    unsigned dotsPerMeterY = 0;
    // The photograph's EXIF, IPTC and XMP as the check took them, which the
    // save writes corrected for the upright pixels; null when none were sent,
    // or when those sent failed the check (or found no memory), which
    // photoMetadataLeftOut then tells.
    std::unique_ptr<gCheckedPhotoMetadata> photoMetadata;
    bool photoMetadataLeftOut = false;
    // Whether the decoder found any camera data in the file (EXIF, IPTC, XMP
    // or GeoTIFF tags, but none a save writes anew, nor a PNG's time of last
    // change: gFoundCameraData), whether or not it could read them: a save
    // that writes none tells so.
    bool hadCameraData = false;
};
