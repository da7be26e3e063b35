#pragma once
// The warnings a save gives when a photograph's camera data (EXIF, IPTC, XMP,
// and a JPEG's segments of the camera maker's own) did not all reach the
// saved file.

#include "image/camera_data/camera_data_census.h"

#include <string>
#include <vector>

// What became of the camera data in one save.
struct gCameraDataOutcome
{
    bool noneWritten = false; // the file was saved without any of them
    // gPhotoMetadataLeftOut bits: left out when the photograph was read (an
    // XMP packet that could not be read among them).
    unsigned leftOut = 0;
    // Some of the photograph's camera data reached the saved file besides
    // what the warnings name: only then does a warning say the rest was kept.
    bool restCarried = true;
    // The photograph's whole EXIF, IPTC and XMP could not be read back from
    // the decoding process.
    bool photoMetadataLeftOut = false;
    // What the saved file's EXIF lacks of the photograph's tags, however it
    // was lost: left out as broken, or not written.
    std::vector<gCameraGroupLoss> exifLost;
    // The camera makers' own JPEG segments the photograph had (gMakerSegment
    // bits): no saved file carries them.
    unsigned makerSegments = 0;
};

// One message for each thing to tell, in the order to show them; none when
// everything was carried.
std::vector<std::string> gCameraDataWarnings(const gCameraDataOutcome& outcome);
