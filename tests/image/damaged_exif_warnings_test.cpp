// Damaged EXIF left out whole is told once: by the list of the tags the
// saved file lacks where the photograph's census names them, else in words
// of its own.

#include <gtest/gtest.h>

#include "image/camera_data/photo_metadata.h"
#include "image/save/camera_data_warnings.h"

#include <string>
#include <vector>

TEST(DamagedExifWarnings, DamagedExifIsToldByTheListOfLostTagsAlone)
{
    const std::string lost = "Some of the photograph's camera data could not be kept and were left out of the saved "
                             "file: the first directory (2 tags).";
    const std::vector<gCameraGroupLoss> firstDirectory = {{gCameraGroup::First, 2, {0x010F, 0x0110}}};
    const struct
    {
        const char* name;
        unsigned leftOut;
        std::vector<gCameraGroupLoss> exifLost;
        std::vector<std::string> warnings;
    } cases[] = {
        {"damaged EXIF whose tags are not known",
         kLeftOutExifDamaged,
         {},
         {"The photograph's EXIF data were damaged and were left out of the saved file; the rest of its camera data "
          "was kept."}},
        {"damaged EXIF whose tags are known", kLeftOutExifDamaged, firstDirectory, {lost}},
        {"damaged EXIF whose tags are known, and damaged IPTC",
         kLeftOutExifDamaged | kLeftOutIptcDamaged,
         firstDirectory,
         {lost, "The photograph's IPTC data were damaged and were left out of the saved file."}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gCameraDataOutcome outcome;
        outcome.leftOut = item.leftOut;
        outcome.exifLost = item.exifLost;
        EXPECT_EQ(gCameraDataWarnings(outcome), item.warnings);
    }
}
