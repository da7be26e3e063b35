#include "image/save/grey_tiff_skeleton.h"

#include "image/save/camera_data_write.h"
#include "image/camera_data/photo_metadata.h"
#include "image/freeimage_bitmap.h"
#include "image/save/tiff_byte_order.h"

#include <FreeImage.h>

#include <cerrno>
#include <memory>
#include <new>

namespace
{

// The serialised profile followed by one zero byte, as readers of our files expect.
void EmbedProfile(FIBITMAP* bitmap, cmsHPROFILE profile)
{
    cmsUInt32Number length = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &length) || length == 0)
        return;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[static_cast<size_t>(length) + 1]());
    if (!data || !cmsSaveProfileToMem(profile, data.get(), &length))
        return;
    FreeImage_CreateICCProfile(bitmap, data.get(), static_cast<long>(length) + 1);
}

// The one-pixel TIFF as FreeImage writes it. FreeImage is handed only what
// it alone writes, the resolution and the profile: the camera data are
// carried as the camera wrote them (camera_data_write.h). FreeImage's TIFF
// writer ends the program on an EXIF tag it finds among the first
// directory's tags, which real cameras and editors put there.
bool WriteOnePixel(cmsHPROFILE profile, const gCarriedFromSource& source, std::vector<unsigned char>* bytes)
{
    gBitmap bitmap(FreeImage_AllocateT(FIT_UINT16, 1, 1, 16, 0, 0, 0));
    if (!bitmap)
        return false;
    FreeImage_SetDotsPerMeterX(bitmap.get(), source.dotsPerMeterX);
    FreeImage_SetDotsPerMeterY(bitmap.get(), source.dotsPerMeterY);
    if (profile)
        EmbedProfile(bitmap.get(), profile);
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (!memory)
        return false;
    BYTE* data = nullptr;
    DWORD size = 0;
    bool written = FreeImage_SaveToMemory(FIF_TIFF, bitmap.get(), memory, TIFF_NONE) &&
                   FreeImage_AcquireMemory(memory, &data, &size) && data && size > 0;
    try
    {
        if (written)
            bytes->assign(data, data + size);
    }
    catch (const std::bad_alloc&)
    {
        written = false;
    }
    FreeImage_CloseMemory(memory);
    return written;
}

} // namespace

int gMakeGreyTiffSkeleton(int width, int height, cmsHPROFILE profile, const gCarriedFromSource& source,
                          gLaidOutTiff* skeleton, gCameraDataOutcome* outcome)
{
    *skeleton = gLaidOutTiff();
    outcome->photoMetadataLeftOut = source.photoMetadataLeftOut;
    std::vector<unsigned char> made;
    if (!WriteOnePixel(profile, source, &made))
        return ENOMEM;
    const gCheckedPhotoMetadata* metadata = source.photoMetadata.get();
    // Without the photograph's metadata the file carries no camera data:
    // when the photograph had some, the save says so.
    if (!metadata)
    {
        outcome->noneWritten = source.hadCameraData;
        skeleton->head.swap(made);
        return 0;
    }
    const gPhotoMetadata& carried = metadata->Metadata();
    outcome->leftOut |= carried.leftOut;
    outcome->makerSegments = carried.makerSegments;

    // The EXIF block is carried as the camera wrote it, in its own byte
    // order, which the file around it takes (a file that cannot be turned
    // is saved without them).
    if (metadata->ExifBigEndian())
        gTurnTiffBigEndian(made.data(), made.size());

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
    gPhotoMetadataWrite written = gPhotoMetadataWrite::MetadataNotWritten;
    try
    {
        // The write may change the bytes it is given in place: it gets a copy.
        std::vector<unsigned char> copy(made);
        written = gWritePhotoMetadata(copy.data(), copy.size(), *metadata, width, height, keep, &outcome->exifLost);
    }
    catch (const std::bad_alloc&)
    {
        return ENOMEM;
    }
    if (written == gPhotoMetadataWrite::WriteFailed || noMemory)
        return ENOMEM;
    if (written == gPhotoMetadataWrite::MetadataNotWritten)
    {
        // The picture is saved without them.
        outcome->noneWritten = true;
        skeleton->head.swap(made);
    }
    outcome->restCarried = !carried.exif.empty() || !carried.iptc.empty() || !carried.xmp.empty();
    return 0;
}
