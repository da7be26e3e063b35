/*
 * Goes through FreeImage's metadata models of a decoded picture and stops at the first tag that
 * counts as camera data. The table says which models are directories of the EXIF block, whose tags
 * are judged one by one; in the others a single tag is enough.
 */
#include "image/decoder/camera_read/found_camera_data.h"

#include "image/camera_data/camera_data_census.h"

#include <tiff.h>

#include <cstdint>

namespace
{

// The directories of the EXIF block as FreeImage keeps their tags; the
// other models are camera data whatever they hold.
struct gModelGroup
{
    FREE_IMAGE_MDMODEL model;
    bool exifBlock;
    gCameraGroup group;
};
constexpr gModelGroup kModels[] = {
    {FIMD_EXIF_MAIN, true, gCameraGroup::First},
    {FIMD_EXIF_EXIF, true, gCameraGroup::Exif},
    {FIMD_EXIF_GPS, true, gCameraGroup::Gps},
    {FIMD_EXIF_INTEROP, true, gCameraGroup::Interoperability},
    {FIMD_EXIF_MAKERNOTE, true, gCameraGroup::MakerNote},
    {FIMD_IPTC, false, gCameraGroup::Other},
    {FIMD_XMP, false, gCameraGroup::Other},
    {FIMD_GEOTIFF, false, gCameraGroup::Other},
};

bool IsCameraData(const gModelGroup& model, uint32_t tag, gFileContainer container)
{
    if (!model.exifBlock)
        return true;
    // Only the first directory's DateTime of a PNG is passed over; other containers' goes on to
    // the test below.
    if (container == gFileContainer::Png && model.group == gCameraGroup::First && tag == TIFFTAG_DATETIME)
        return false;
    return !gCameraTagWrittenAnew(model.group, tag);
}

} // namespace

bool gFoundCameraData(FIBITMAP* decoded, gFileContainer container, bool iptcNotGiven, bool countXmp)
{
    if (iptcNotGiven)
        return true;
    for (const gModelGroup& model : kModels)
    {
        if (model.model == FIMD_XMP && !countXmp)
            continue;
        FITAG* tag = nullptr;
        FIMETADATA* found = FreeImage_FindFirstMetadata(model.model, decoded, &tag);
        if (!found)
            continue;
        bool camera = false;
        // FreeImage_FindFirstMetadata has already filled `tag`, so it is judged before the next is
        // asked for.
        do
            camera = IsCameraData(model, FreeImage_GetTagID(tag), container);
        while (!camera && FreeImage_FindNextMetadata(found, &tag));
        // The search handle is released before either way out, found or not.
        FreeImage_FindCloseMetadata(found);
        if (camera)
            return true;
    }
    return false;
}
