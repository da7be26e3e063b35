/*
 * Decides whether a save is expected to change an EXIF tag, by looking up its full key in a fixed
 * set, then its group, then its number in the census.
 */
#include "tests/image/saved_tags.h"

#include "image/camera_data/camera_data_census.h"

#include <set>
#include <string>

bool SaveWritesAnew(const Exiv2::ExifKey& key)
{
    // Corrected for the saved pixels, and Exiv2's own readings of where the
    // makers' note lies.
    static const std::set<std::string> corrected = {
        "Exif.Image.Orientation",    "Exif.Image.XResolution",     "Exif.Image.YResolution",
        "Exif.Image.ResolutionUnit", "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension",
        "Exif.Photo.ColorSpace",     "Exif.MakerNote.Offset",      "Exif.MakerNote.ByteOrder"};
    const std::string group = key.groupName();
    // Tag numbers are looked up within their own group's census, so the group is tested first.
    return corrected.count(key.key()) || group == "Thumbnail" ||
           (group == "Image" && gCameraTagWrittenAnew(gCameraGroup::First, key.tag())) ||
           (group == "Photo" && gCameraTagWrittenAnew(gCameraGroup::Exif, key.tag()));
}
