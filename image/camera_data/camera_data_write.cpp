#include "image/camera_data/camera_data_write.h"

#include "image/camera_data/camera_block_in_place.h"
#include "image/camera_data/camera_data_common.h"
#include "image/tiff/tiff_bytes.h"

#include <exiv2/exiv2.hpp>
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

// A TIFF's resolution is part of its structure, which Exiv2 keeps as the file
// has it: it is set in the first directory's own entries instead, which
// every TIFF writer here (FreeImage through the TIFF library) gives a file.
// Turned pictures exchange the sides, as the pixels did.
bool SetTiffResolution(unsigned char* bytes, size_t size, const gPhotoMetadata& metadata)
{
    gWritableTiffBytes tiff(bytes, size);
    if (!tiff.HasHeader())
        return false;
    const size_t directory = tiff.U32(4);
    if (!tiff.Fits(directory, 2))
        return false;
    const size_t entries = tiff.U16(directory);
    if (!tiff.Fits(directory + 2, entries * 12))
        return false;
    const bool sidesExchanged = metadata.orientation >= 5;
    const double xResolution = sidesExchanged ? metadata.yResolution : metadata.xResolution;
    const double yResolution = sidesExchanged ? metadata.xResolution : metadata.yResolution;
    int set = 0;
    for (size_t i = 0; i < entries; ++i)
    {
        const size_t entry = directory + 2 + i * 12;
        const uint32_t tag = tiff.U16(entry);
        const uint32_t type = tiff.U16(entry + 2);
        const uint32_t count = tiff.U32(entry + 4);
        if ((tag == TIFFTAG_XRESOLUTION || tag == TIFFTAG_YRESOLUTION) && type == TIFF_RATIONAL && count == 1)
        {
            const size_t value = tiff.U32(entry + 8);
            if (!tiff.Fits(value, 8))
                return false;
            uint32_t numerator, denominator;
            ToRational(tag == TIFFTAG_XRESOLUTION ? xResolution : yResolution, &numerator, &denominator);
            tiff.PutU32(value, numerator);
            tiff.PutU32(value + 4, denominator);
            ++set;
        }
        else if (tag == TIFFTAG_RESOLUTIONUNIT && type == TIFF_SHORT && count == 1)
        {
            tiff.PutU16(entry + 8, static_cast<uint32_t>(metadata.resolutionUnit));
            ++set;
        }
    }
    return set == 3;
}

// Whether Exiv2 reads the metadata of the finished file: some structures
// within every bound of the check (directories of tens of thousands of
// entries) it refuses whole.
bool Exiv2ReadsBack(const std::vector<unsigned char>& saved)
{
    try
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(saved.data(), static_cast<long>(saved.size()));
        if (!image.get())
            return false;
        image->readMetadata();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace

gPhotoMetadataWrite gWritePhotoMetadata(unsigned char* tiff, size_t size, const gCheckedPhotoMetadata& checked,
                                        int width, int height,
                                        const std::function<bool(const unsigned char*, size_t)>& write,
                                        std::vector<gCameraGroupLoss>* lost)
{
    const gPhotoMetadata& metadata = checked.Metadata();
    if (!tiff || size == 0 || size > 0x7FFFFFFFu || width <= 0 || height <= 0)
        return gPhotoMetadataWrite::MetadataNotWritten;
    std::vector<unsigned char> saved;
    // The write runs outside: its failure is no exception, and an exception
    // (of Exiv2's, or a refused allocation) comes before anything was written.
    try
    {
        if (metadata.resolutionOnlyInExif && metadata.hasExifResolution && !SetTiffResolution(tiff, size, metadata))
            return gPhotoMetadataWrite::MetadataNotWritten;
        gQuietExiv2();
        gCameraBlockParts parts;
        parts.block = &metadata.exif;
        parts.width = static_cast<unsigned>(width);
        parts.height = static_cast<unsigned>(height);
        // Corrected for the saved picture where it was read.
        parts.xmp = metadata.xmp;
        parts.iptc = metadata.iptc;
        const std::vector<unsigned char> picture(tiff, tiff + size);
        // EXIF that no classic TIFF can hold (a directory of more entries
        // than one can count, beside the picture's), or that Exiv2 cannot
        // read back (it would take the XMP and IPTC beside it with it), is
        // left out alone; the census then names what the file lacks.
        if (!gLayOutAroundCameraBlock(picture, parts, &saved) || !Exiv2ReadsBack(saved))
        {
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
            *lost = gCameraDataLost(metadata.census, gTakeCameraCensus(saved.data(), saved.size()));
        }
        catch (...)
        {
            lost->clear();
        }
    if (!write(saved.data(), saved.size()))
        return gPhotoMetadataWrite::WriteFailed;
    return gPhotoMetadataWrite::Written;
}
