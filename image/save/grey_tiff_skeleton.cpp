#include "image/save/grey_tiff_skeleton.h"

#include "image/camera_data/photo_metadata.h"
#include "image/save/camera_data_write.h"

#include <cerrno>
#include <new>

namespace
{

// The file of the picture alone, in the byte order `little`.
int PictureAlone(const gSavedPicture& picture, bool little, gLaidOutTiff* skeleton)
{
    return gLayOutAroundCameraBlock(picture, little, gCameraBlockParts(), skeleton) ? 0 : EFBIG;
}

} // namespace

int gMakeGreyTiffSkeleton(const gSavedPicture& picture, const gCarriedFromSource& source, gLaidOutTiff* skeleton,
                          gCameraDataOutcome* outcome)
{
    *skeleton = gLaidOutTiff();
    outcome->photoMetadataLeftOut = source.photoMetadataLeftOut;
    const gCheckedPhotoMetadata* metadata = source.photoMetadata.get();
    try
    {
        // Without the photograph's metadata the file carries no camera data:
        // when the photograph had some, the save says so.
        if (!metadata)
        {
            outcome->noneWritten = source.hadCameraData;
            return PictureAlone(picture, true, skeleton);
        }
        const gPhotoMetadata& carried = metadata->Metadata();
        outcome->leftOut |= carried.leftOut;
        outcome->makerSegments = carried.makerSegments;

        bool noMemory = false;
        const auto keep = [&](const gLaidOutTiff& laidOut) {
            try
            {
                *skeleton = laidOut;
                return true;
            }
            catch (const std::bad_alloc&)
            {
                noMemory = true;
                return false;
            }
        };
        const gPhotoMetadataWrite written = gWritePhotoMetadata(picture, *metadata, keep, &outcome->exifLost);
        if (written == gPhotoMetadataWrite::WriteFailed || noMemory)
            return ENOMEM;
        outcome->restCarried = !carried.exif.empty() || !carried.iptc.empty() || !carried.xmp.empty();
        if (written == gPhotoMetadataWrite::MetadataNotWritten)
        {
            // The picture is saved without them, in the byte order they had.
            outcome->noneWritten = true;
            return PictureAlone(picture, !metadata->ExifBigEndian(), skeleton);
        }
        return 0;
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
}
