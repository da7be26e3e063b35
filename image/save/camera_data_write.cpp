#include "image/save/camera_data_write.h"

#include "image/save/camera_block_in_place.h"
#include "image/tiff/tiff_directory.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace
{

// A resolution as a TIFF rational: whole numbers exactly, others as the
// closest fraction with a denominator of at most 10000.
void ToRational(double value, uint32_t* numerator, uint32_t* denominator)
{
    uint32_t bestDenominator = 1;
    double bestError = std::fabs(value - std::round(value));
    for (uint32_t d = 2; d <= 10000 && bestError > 0; ++d)
    {
        const double error = std::fabs(value * d - std::round(value * d)) / d;
        if (error < bestError * 0.999999)
        {
            bestError = error;
            bestDenominator = d;
        }
    }
    const double scaled = std::round(value * bestDenominator);
    *numerator = scaled >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(scaled);
    *denominator = bestDenominator;
}

// The resolution is set in the first directory's own entries, which every
// TIFF writer here (FreeImage through the TIFF library) gives a file.
// Turned pictures exchange the sides, as the pixels did.
bool SetTiffResolution(unsigned char* bytes, size_t size, const gPhotoMetadata& metadata)
{
    gWritableTiffBytes tiff(bytes, size);
    if (!tiff.HasHeader())
        return false;
    const gTiffDirectory directory(tiff, tiff.U32(4), true);
    const bool sidesExchanged = metadata.orientation >= 5;
    const double xResolution = sidesExchanged ? metadata.yResolution : metadata.xResolution;
    const double yResolution = sidesExchanged ? metadata.xResolution : metadata.yResolution;
    int set = 0;
    for (uint32_t i = 0; i < directory.Entries(); ++i)
    {
        const gTiffEntry entry = directory.Entry(i);
        if ((entry.tag == TIFFTAG_XRESOLUTION || entry.tag == TIFFTAG_YRESOLUTION) && entry.type == TIFF_RATIONAL &&
            entry.count == 1)
        {
            const uint64_t value = directory.ValueAt(i);
            if (!tiff.Fits(value, 8))
                return false;
            uint32_t numerator, denominator;
            ToRational(entry.tag == TIFFTAG_XRESOLUTION ? xResolution : yResolution, &numerator, &denominator);
            tiff.PutU32(static_cast<size_t>(value), numerator);
            tiff.PutU32(static_cast<size_t>(value) + 4, denominator);
            ++set;
        }
        else if (entry.tag == TIFFTAG_RESOLUTIONUNIT && entry.type == TIFF_SHORT && entry.count == 1)
        {
            tiff.PutU16(static_cast<size_t>(directory.EntryAt(i)) + 8, static_cast<uint32_t>(metadata.resolutionUnit));
            ++set;
        }
    }
    return set == 3;
}

} // namespace

gPhotoMetadataWrite gWritePhotoMetadata(unsigned char* tiff, size_t size, const gCheckedPhotoMetadata& checked,
                                        int width, int height, const gWriteSavedFile& write,
                                        std::vector<gCameraGroupLoss>* lost)
{
    const gPhotoMetadata& metadata = checked.Metadata();
    if (!tiff || size == 0 || size > 0x7FFFFFFFu || width <= 0 || height <= 0)
        return gPhotoMetadataWrite::MetadataNotWritten;
    gLaidOutTiff saved;
    bool exifCarried = true;
    // The write runs outside: its failure is no exception, and an exception
    // (a refused allocation) comes before anything was written.
    try
    {
        if (metadata.resolutionOnlyInExif && metadata.hasExifResolution && !SetTiffResolution(tiff, size, metadata))
            return gPhotoMetadataWrite::MetadataNotWritten;
        gCameraBlockParts parts;
        parts.block = &metadata.exif;
        parts.plan = &checked.Plan();
        parts.hole = metadata.exifHole;
        parts.width = static_cast<unsigned>(width);
        parts.height = static_cast<unsigned>(height);
        // Corrected for the saved picture where it was read.
        parts.xmp = metadata.xmp;
        parts.iptc = metadata.iptc;
        const std::vector<unsigned char> picture(tiff, tiff + size);
        // EXIF that no classic TIFF can hold (past what its offsets
        // reach) is left out alone; the words then name what it held.
        if (!gLayOutAroundCameraBlock(picture, parts, &saved))
        {
            exifCarried = false;
            parts.block = nullptr;
            if (!gLayOutAroundCameraBlock(picture, parts, &saved))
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
