#include "image/save/camera_data_warnings.h"

#include "image/camera_data/maker_segments.h"
#include "image/camera_data/photo_metadata.h"

#include <iterator>

namespace
{

const char kLostText[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: ";
const char kRestKept[] = "; the rest of its camera data was kept.";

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

// With nothing written, nothing else left out matters but the makers'
// segments (`segmentsLost`), which no saved file carries.
std::vector<std::string> NoneWritten(const std::string& segmentsLost)
{
    std::vector<std::string> warnings = {"The photograph's camera data (EXIF, IPTC, XMP) could not be written into "
                                         "the saved file; it was saved without them."};
    if (!segmentsLost.empty())
        warnings.push_back(kLostText + segmentsLost + ".");
    return warnings;
}

// One part left out, told in one warning, and the end that says the rest
// was kept.
struct gLeftOut
{
    std::string text;
    const char* restKept;
};

// The parts no reader of the photograph could take: a BigTIFF's camera data,
// of which nothing is carried and no rest is told, and XMP that could not be
// read.
void AddUnread(unsigned leftOut, std::vector<gLeftOut>* parts)
{
    if (leftOut & kLeftOutBigTiff)
        parts->push_back({"A BigTIFF's camera data cannot be carried into the saved file as they were written (their "
                          "offsets are of 64 bits, a saved TIFF's of 32) and were left out of it",
                          "."});
    if (leftOut & kLeftOutXmpUnreadable)
        parts->push_back({"The photograph's XMP data could not be read and were left out of the saved file",
                          "; its other camera data (EXIF, IPTC) were kept."});
}

// The list of lost tags says all the saved file lacks of the EXIF; it is
// never followed by what was kept. The makers' segments lost
// (`segmentsLost`) join the same list.
void AddLost(const gCameraDataOutcome& outcome, bool exifLost, const std::string& segmentsLost,
             std::vector<gLeftOut>* parts)
{
    if (!exifLost && segmentsLost.empty())
        return;
    parts->push_back({kLostText + (exifLost ? gCameraDataLostText(outcome.exifLost) : std::string()) +
                          (exifLost && !segmentsLost.empty() ? ", " : "") + segmentsLost,
                      exifLost ? "." : kRestKept});
}

// Damaged IPTC, or one of two differing copies of it, left out alone when
// the photograph was read, and EXIF left out whole when the comparison of
// tags (`exifLost`) could not tell it.
void AddDamaged(unsigned leftOut, bool exifLost, std::vector<gLeftOut>* parts)
{
    const bool exifDamaged = !exifLost && (leftOut & kLeftOutExifDamaged) != 0;
    const bool iptcDamaged = (leftOut & kLeftOutIptcDamaged) != 0;
    if (exifDamaged || iptcDamaged)
        parts->push_back({std::string("The photograph's ") +
                              (exifDamaged && iptcDamaged ? "EXIF and IPTC data"
                               : exifDamaged              ? "EXIF data"
                                                          : "IPTC data") +
                              " were damaged and were left out of the saved file",
                          kRestKept});
    if (leftOut & kLeftOutIptcLastDatasetDamaged)
        parts->push_back(
            {"The last entry of the photograph's IPTC data was damaged and was left out of the saved file", kRestKept});
    if (leftOut & kLeftOutIptcOtherCopy)
        parts->push_back({"The photograph held its IPTC data twice, in copies that differ, and one of the copies was "
                          "left out of the saved file",
                          kRestKept});
}

// The parts over their bounds, in one warning that names each bound.
void AddTooLarge(unsigned leftOut, std::vector<gLeftOut>* parts)
{
    std::vector<std::string> tooLarge;
    if (leftOut & kLeftOutExifTooLarge)
        tooLarge.push_back("EXIF (over " + Megabytes(kMaxCarriedExifBytes) + ")");
    if (leftOut & kLeftOutIptcTooLarge)
        tooLarge.push_back("IPTC (over " + Megabytes(kMaxCarriedIptcBytes) + ")");
    if (leftOut & kLeftOutIptcTooManyDatasets)
        tooLarge.push_back("IPTC (over " + std::to_string(kMaxCarriedIptcDatasets) + " entries)");
    if (leftOut & kLeftOutXmpTooLarge)
        tooLarge.push_back("XMP (over " + Megabytes(kMaxCarriedXmpBytes) + ")");
    if (leftOut & kLeftOutXmpTooManyProperties)
        tooLarge.push_back("XMP (over " + std::to_string(kMaxCarriedXmpNodes) +
                           " elements and attributes, too many properties side by side, or over " +
                           std::to_string(kMaxCarriedXmpNamespaces) + " namespaces or overlong ones)");
    if (leftOut & kLeftOutXmpTooDeep)
        tooLarge.push_back("XMP (nested over " + std::to_string(kMaxCarriedXmpDepth) + " elements deep)");
    if (tooLarge.empty())
        return;
    std::string text = "Some of the photograph's camera data were too large to carry and were left out of the "
                       "saved file: ";
    for (size_t i = 0; i < tooLarge.size(); ++i)
        text += (i ? ", " : "") + tooLarge[i];
    parts->push_back({text, ". The rest was kept."});
}

// Each part left out is told once; that the rest was kept is said only when
// one thing was left out and something was carried (`restCarried`), so that
// no warning says a part was kept that another says was not.
std::vector<std::string> Sentences(const std::vector<gLeftOut>& parts, bool restCarried)
{
    std::vector<std::string> warnings;
    for (const gLeftOut& part : parts)
        warnings.push_back(part.text + (parts.size() == 1 && restCarried ? part.restKept : "."));
    return warnings;
}

} // namespace

std::vector<std::string> gCameraDataWarnings(const gCameraDataOutcome& outcome)
{
    if (outcome.photoMetadataLeftOut)
        return {"The photograph's camera data (EXIF, IPTC, XMP) were damaged and were left out of the saved file."};
    // Segments no saved file carries are lost however the rest went.
    const std::string segmentsLost = MakerSegmentsText(outcome.makerSegments);
    if (outcome.noneWritten)
        return NoneWritten(segmentsLost);
    // The EXIF's tags the saved file lacks, by group, as the file was read
    // back (EXIF over its bound is told whole with the other bounds).
    const bool exifLost = (outcome.leftOut & kLeftOutExifTooLarge) == 0 && !outcome.exifLost.empty();
    std::vector<gLeftOut> parts;
    AddUnread(outcome.leftOut, &parts);
    AddLost(outcome, exifLost, segmentsLost, &parts);
    AddDamaged(outcome.leftOut, exifLost, &parts);
    AddTooLarge(outcome.leftOut, &parts);
    return Sentences(parts, outcome.restCarried);
}
