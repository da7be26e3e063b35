#include "image/camera_data/camera_data_warnings.h"

#include "image/camera_data/maker_segments.h"
#include "image/camera_data/photo_metadata.h"

#include <iterator>

namespace
{

std::string Megabytes(size_t bytes)
{
    return std::to_string(bytes >> 20) + " MB";
}

// "the camera maker's own data outside its EXIF (FLIR, Casio QVCI)", each
// kind once; empty for none.
std::string MakerSegmentsText(unsigned makerSegments)
{
    std::string names;
    for (size_t kind = 0; kind < std::size(kMakerSegmentNames); ++kind)
        if (makerSegments & (1u << kind))
            names += (names.empty() ? "" : ", ") + std::string(kMakerSegmentNames[kind]);
    return names.empty() ? names : "the camera maker's own data outside its EXIF (" + names + ")";
}

const char kLostText[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: ";

} // namespace

std::vector<std::string> gCameraDataWarnings(const gCameraDataOutcome& outcome)
{
    std::vector<std::string> warnings;
    // The EXIF's tags the saved file lacks, by group, as the file was read
    // back (EXIF over its bound is told whole below): no other warning then
    // says the rest was kept.
    const bool exifLost = (outcome.leftOut & kLeftOutExifTooLarge) == 0 && !outcome.exifLost.empty();
    // Segments no saved file carries are lost however the rest went.
    const std::string segmentsLost = MakerSegmentsText(outcome.makerSegments);
    if (outcome.photoMetadataLeftOut)
    {
        warnings.push_back("The photograph's camera data (EXIF, IPTC, XMP) were damaged and were left out of the "
                           "saved file.");
        return warnings;
    }
    // With nothing written, what else was left out no longer matters.
    if (outcome.noneWritten)
    {
        warnings.push_back("The photograph's camera data (EXIF, IPTC, XMP) could not be written into the saved file; "
                           "it was saved without them.");
        if (!segmentsLost.empty())
            warnings.push_back(kLostText + segmentsLost + ".");
        return warnings;
    }
    // Each part left out is told once; that the rest was kept is said only
    // when one thing was left out, so that no warning says a part was kept
    // that another says was not.
    struct gLeftOut
    {
        std::string text;
        const char* restKept; // the end that says so
    };
    std::vector<gLeftOut> leftOut;
    const char* const kRestKept = "; the rest of its camera data was kept.";
    // Nothing of a BigTIFF's camera data is carried: no rest to tell of.
    if (outcome.leftOut & kLeftOutBigTiff)
        leftOut.push_back({"A BigTIFF's camera data cannot be carried into the saved file as they were written (their "
                           "offsets are of 64 bits, a saved TIFF's of 32) and were left out of it",
                           "."});
    if (outcome.leftOut & kLeftOutXmpUnreadable)
        leftOut.push_back({"The photograph's XMP data could not be read and were left out of the saved file",
                           "; its other camera data (EXIF, IPTC) were kept."});
    // The list of lost tags says all the saved file lacks of the EXIF; it
    // is never followed by what was kept. The makers' segments lost join
    // the same list.
    if (exifLost || !segmentsLost.empty())
        leftOut.push_back({kLostText + (exifLost ? gCameraDataLostText(outcome.exifLost) : std::string()) +
                               (exifLost && !segmentsLost.empty() ? ", " : "") + segmentsLost,
                           exifLost ? "." : kRestKept});
    // Damaged IPTC left out alone when the photograph was read, and EXIF
    // left out whole when the comparison could not tell it.
    const bool exifDamaged = !exifLost && (outcome.leftOut & kLeftOutExifDamaged) != 0;
    const bool iptcDamaged = (outcome.leftOut & kLeftOutIptcDamaged) != 0;
    if (exifDamaged || iptcDamaged)
        leftOut.push_back({std::string("The photograph's ") +
                               (exifDamaged && iptcDamaged ? "EXIF and IPTC data"
                                : exifDamaged              ? "EXIF data"
                                                           : "IPTC data") +
                               " were damaged and were left out of the saved file",
                           kRestKept});
    if (outcome.leftOut & kLeftOutIptcLastDatasetDamaged)
        leftOut.push_back(
            {"The last entry of the photograph's IPTC data was damaged and was left out of the saved file", kRestKept});

    std::vector<std::string> tooLarge;
    if (outcome.leftOut & kLeftOutExifTooLarge)
        tooLarge.push_back("EXIF (over " + Megabytes(kMaxCarriedExifBytes) + ")");
    if (outcome.leftOut & kLeftOutIptcTooLarge)
        tooLarge.push_back("IPTC (over " + Megabytes(kMaxCarriedIptcBytes) + ")");
    if (outcome.leftOut & kLeftOutIptcTooManyDatasets)
        tooLarge.push_back("IPTC (over " + std::to_string(kMaxCarriedIptcDatasets) + " entries)");
    if (outcome.leftOut & kLeftOutXmpTooLarge)
        tooLarge.push_back("XMP (over " + Megabytes(kMaxCarriedXmpBytes) + ")");
    if (outcome.leftOut & kLeftOutXmpTooManyProperties)
        tooLarge.push_back("XMP (over " + std::to_string(kMaxCarriedXmpProperties) + " properties, or over " +
                           std::to_string(kMaxCarriedXmpPropertiesTogether) +
                           " in one schema or structure, or named in overlong namespaces)");
    if (outcome.leftOut & kLeftOutXmpTooDeep)
        tooLarge.push_back("XMP (nested over " + std::to_string(kMaxCarriedXmpDepth) + " elements deep)");
    if (!tooLarge.empty())
    {
        std::string text = "Some of the photograph's camera data were too large to carry and were left out of the "
                           "saved file: ";
        for (size_t i = 0; i < tooLarge.size(); ++i)
            text += (i ? ", " : "") + tooLarge[i];
        leftOut.push_back({text, ". The rest was kept."});
    }
    for (const gLeftOut& part : leftOut)
        warnings.push_back(part.text + (leftOut.size() == 1 && outcome.restCarried ? part.restKept : "."));
    return warnings;
}
