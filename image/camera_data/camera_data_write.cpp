#include "image/camera_data/camera_data_write.h"

#include "image/camera_data/camera_block_in_place.h"
#include "image/camera_data/camera_data_common.h"
#include "image/tiff/tiff_directory.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace
{

void CorrectXmp(Exiv2::XmpData* xmp, int width, int height)
{
    (*xmp)["Xmp.tiff.Orientation"] = "1";
    const char* sizes[][2] = {{"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength"},
                              {"Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"}};
    for (const auto& size : sizes)
        if (xmp->findKey(Exiv2::XmpKey(size[0])) != xmp->end() || xmp->findKey(Exiv2::XmpKey(size[1])) != xmp->end())
        {
            (*xmp)[size[0]] = std::to_string(width);
            (*xmp)[size[1]] = std::to_string(height);
        }
    if (xmp->findKey(Exiv2::XmpKey("Xmp.exif.ColorSpace")) != xmp->end())
        (*xmp)["Xmp.exif.ColorSpace"] = "65535";
    for (const char* stale : {"Xmp.tiff.BitsPerSample", "Xmp.tiff.Compression", "Xmp.tiff.PhotometricInterpretation",
                              "Xmp.tiff.SamplesPerPixel", "Xmp.exif.ComponentsConfiguration",
                              "Xmp.exif.CompressedBitsPerPixel", "Xmp.tiff.YCbCrPositioning"})
        gEraseKey<Exiv2::XmpData, Exiv2::XmpKey>(xmp, stale);
}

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

// The XMP packet as it is saved: corrected for the saved pixels when Exiv2
// reads properties in it, as it came when it has none Exiv2 reads; empty,
// with `leftOut` set, when Exiv2 cannot read it.
std::string SavedXmp(const std::string& packet, int width, int height, bool* leftOut)
{
    *leftOut = false;
    if (packet.empty())
        return packet;
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, packet) != 0)
    {
        *leftOut = true;
        return std::string();
    }
    if (xmp.empty())
        return packet;
    CorrectXmp(&xmp, width, height);
    std::string encoded;
    if (Exiv2::XmpParser::encode(encoded, xmp) != 0)
    {
        *leftOut = true;
        return std::string();
    }
    return encoded;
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
    bool xmpLeftOut = false;
    bool exifCarried = true;
    // The write runs outside: its failure is no exception, and an exception
    // (of Exiv2's, or a refused allocation) comes before anything was written.
    try
    {
        if (metadata.resolutionOnlyInExif && metadata.hasExifResolution && !SetTiffResolution(tiff, size, metadata))
            return gPhotoMetadataWrite::MetadataNotWritten;
        gQuietExiv2();
        gCameraBlockParts parts;
        parts.block = &metadata.exif;
        parts.plan = &checked.Plan();
        parts.width = static_cast<unsigned>(width);
        parts.height = static_cast<unsigned>(height);
        parts.xmp = SavedXmp(metadata.xmp, width, height, &xmpLeftOut);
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
    if (!write(saved.data(), saved.size()))
        return gPhotoMetadataWrite::WriteFailed;
    return xmpLeftOut ? gPhotoMetadataWrite::WrittenWithoutXmp : gPhotoMetadataWrite::Written;
}
