#include "image/save/camera_data_write.h"

#include "image/save/camera_block_in_place.h"
#include <cstdint>

namespace
{

// The picture's resolution as the EXIF states it, the sides exchanged for a
// turned picture, as the pixels were.
void TakeExifResolution(const gPhotoMetadata& metadata, gSavedPicture* picture)
{
    const bool sidesExchanged = metadata.orientation >= 5;
    picture->xResolution = gTiffRationalOf(sidesExchanged ? metadata.yResolution : metadata.xResolution);
    picture->yResolution = gTiffRationalOf(sidesExchanged ? metadata.xResolution : metadata.yResolution);
    picture->resolutionUnit = static_cast<uint16_t>(metadata.resolutionUnit);
}

} // namespace

gPhotoMetadataWrite gWritePhotoMetadata(const gSavedPicture& picture, const gCheckedPhotoMetadata& checked,
                                        const gWriteSavedFile& write, std::vector<gCameraGroupLoss>* lost)
{
    const gPhotoMetadata& metadata = checked.Metadata();
    if (picture.width == 0 || picture.height == 0)
        return gPhotoMetadataWrite::MetadataNotWritten;
    gLaidOutTiff saved;
    bool exifCarried = true;
    // The write runs outside: its failure is no exception, and an exception
    // (a refused allocation) comes before anything was written.
    try
    {
        gSavedPicture described(picture);
        if (metadata.resolutionOnlyInExif && metadata.hasExifResolution)
            TakeExifResolution(metadata, &described);
        const bool little = !checked.ExifBigEndian();
        gCameraBlockParts parts;
        parts.block = &metadata.exif;
        parts.plan = &checked.Plan();
        parts.hole = metadata.exifHole;
        // Corrected for the saved picture where it was read.
        parts.xmp = metadata.xmp;
        parts.iptc = metadata.iptc;
        // EXIF that no classic TIFF can hold (past what its offsets
        // reach) is left out alone; the words then name what it held.
        if (!gLayOutAroundCameraBlock(described, little, parts, &saved))
        {
            exifCarried = false;
            parts.block = nullptr;
            if (!gLayOutAroundCameraBlock(described, little, parts, &saved))
                return gPhotoMetadataWrite::MetadataNotWritten;
        }
    }
    catch (...)
    {
        return gPhotoMetadataWrite::MetadataNotWritten;
    }
    // Without memory to compare them, the file is still worth more.
    if (lost)
        try
        {
            *lost = exifCarried ? gCameraDataLostByPlan(metadata.census, checked.Plan())
                                : gCameraDataLost(metadata.census, gCameraCensus());
        }
        catch (...)
        {
            lost->clear();
        }
    if (!write(saved))
        return gPhotoMetadataWrite::WriteFailed;
    return gPhotoMetadataWrite::Written;
}
