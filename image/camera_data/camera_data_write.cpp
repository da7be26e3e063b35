#include "image/camera_data/camera_data_write.h"

#include "image/camera_data/camera_data_common.h"
#include "image/tiff/tiff_bytes.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace
{

// A directory holds each tag once, in ascending order (readers that meet one
// twice take either copy, or complain that the tags are not sorted): of a
// tag the photograph's directory holds twice, the first copy is kept, the
// one Exiv2 and the decoding process read. The makers' own directories are
// left as they came.
void KeepEachTagOnce(Exiv2::ExifData* exif)
{
    std::set<std::string> seen;
    for (Exiv2::ExifData::iterator datum = exif->begin(); datum != exif->end();)
    {
        const std::string group = datum->groupName();
        const bool standard = group == "Image" || group == "Photo" || group == "GPSInfo" || group == "Iop";
        datum = standard && !seen.insert(datum->key()).second ? exif->erase(datum) : std::next(datum);
    }
}

// EXIF as it must read for the saved pixels: upright, their size, no longer
// the camera's colour space (the file embeds its own profile), nothing about
// the camera's compression.
void CorrectExif(Exiv2::ExifData* exif, int width, int height)
{
    Exiv2::ExifThumb(*exif).erase();
    KeepEachTagOnce(exif);
    (*exif)["Exif.Image.Orientation"] = uint16_t(1);
    if (exif->findKey(Exiv2::ExifKey("Exif.Photo.ExifVersion")) != exif->end() ||
        exif->findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif->end())
    {
        (*exif)["Exif.Photo.PixelXDimension"] = uint32_t(width);
        (*exif)["Exif.Photo.PixelYDimension"] = uint32_t(height);
        (*exif)["Exif.Photo.ColorSpace"] = uint16_t(0xFFFF); // uncalibrated
    }
    gEraseKey<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Photo.ComponentsConfiguration");
    gEraseKey<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Photo.CompressedBitsPerPixel");
}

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

constexpr uint32_t kTiffShort = 3;
constexpr uint32_t kTiffRational = 5;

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
        if ((tag == TIFFTAG_XRESOLUTION || tag == TIFFTAG_YRESOLUTION) && type == kTiffRational && count == 1)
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
        else if (tag == TIFFTAG_RESOLUTIONUNIT && type == kTiffShort && count == 1)
        {
            tiff.PutU16(entry + 8, static_cast<uint32_t>(metadata.resolutionUnit));
            ++set;
        }
    }
    return set == 3;
}

// What a write leaves out when Exiv2 cannot write all the camera data: each
// try leaves out one part more, the smallest first.
enum class gWithout
{
    Nothing,
    MakerNote,
    ExifDirectory, // with its interoperability directory and maker's note
    Gps,
    Exif,
    Iptc, // and the EXIF
    Count
};

void LeaveOutOfExif(Exiv2::ExifData* exif, gWithout without)
{
    if (without >= gWithout::Exif)
    {
        exif->clear();
        return;
    }
    for (Exiv2::ExifData::iterator datum = exif->begin(); datum != exif->end();)
    {
        const std::string group = datum->groupName();
        const bool makerNote =
            Exiv2::ExifTags::isMakerGroup(group) || group == "MakerNote" || datum->key() == "Exif.Photo.MakerNote";
        const bool leftOut = (without >= gWithout::MakerNote && makerNote) ||
                             (without >= gWithout::ExifDirectory && (group == "Photo" || group == "Iop")) ||
                             (without >= gWithout::Gps && group == "GPSInfo");
        datum = leftOut ? exif->erase(datum) : std::next(datum);
    }
}

// One write by Exiv2, leaving out `without`: the finished file, in Exiv2's
// own memory, goes to `finished`. Exiv2's exceptions (a part it cannot
// write) come before anything was handed on.
gPhotoMetadataWrite WriteOnce(unsigned char* tiff, size_t size, const gPhotoMetadata& metadata,
                              const gCameraDataFacts& facts, int width, int height, gWithout without,
                              const std::function<gPhotoMetadataWrite(const unsigned char*, size_t, bool)>& finished)
{
    const gPhotoMetadataWrite failed = gPhotoMetadataWrite::MetadataNotWritten;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(tiff, static_cast<long>(size));
    if (!image.get() || image->imageType() != Exiv2::ImageType::tiff)
        return failed;
    image->readMetadata();

    // EXIF that Exiv2 reads nothing of is the part that fails.
    Exiv2::ExifData exif;
    if (!metadata.exif.empty() && without < gWithout::Exif)
    {
        Exiv2::ExifParser::decode(exif, metadata.exif.data(), static_cast<uint32_t>(metadata.exif.size()));
        if (exif.empty())
            return failed;
    }
    LeaveOutOfExif(&exif, without);
    CorrectExif(&exif, width, height);
    // Exiv2 keeps the byte order of the TIFF it writes into.
    const gNoteAsBytes note = without < gWithout::MakerNote
                                  ? gCarryMakerNoteAsBytes(&exif, metadata.exif.data(), metadata.exif.size(), facts,
                                                           gTiffBytes(tiff, size).Little())
                                  : gNoteAsBytes();
    image->setExifData(exif);

    Exiv2::IptcData iptc;
    if (without < gWithout::Iptc && !metadata.iptc.empty() &&
        Exiv2::IptcParser::decode(iptc, metadata.iptc.data(), static_cast<uint32_t>(metadata.iptc.size())) != 0)
        return failed;
    image->setIptcData(iptc);

    // A packet Exiv2 cannot read is left out, not the rest with it.
    Exiv2::XmpData xmp;
    const bool xmpLeftOut = !metadata.xmp.empty() && Exiv2::XmpParser::decode(xmp, metadata.xmp) != 0;
    // No packet is made up for a photograph that had none; what the save
    // may have copied is replaced all the same.
    if (!xmp.empty() && !xmpLeftOut)
    {
        CorrectXmp(&xmp, width, height);
        image->setXmpData(xmp);
        image->writeXmpFromPacket(false);
    }
    else
    {
        // A packet with no property Exiv2 reads has nothing to correct: it
        // is kept as it came rather than dropped.
        image->clearXmpData();
        image->setXmpPacket(xmpLeftOut ? std::string() : metadata.xmp);
        image->writeXmpFromPacket(true);
    }

    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0)
        return failed;
    const long written = io.size();
    Exiv2::byte* bytes = io.mmap(true);
    if (!bytes || written <= 0)
        return failed;
    // A note that cannot be re-based is left out by the next try.
    if (!gRebaseCarriedMakerNote(note, bytes, static_cast<size_t>(written)))
        return failed;
    return finished(bytes, static_cast<size_t>(written), xmpLeftOut);
}

// Exiv2 works on the file in memory (changing it in place, or building the
// whole file anew in a buffer of its own); the finished file is handed to
// `write` from there. A part Exiv2 cannot write is left out, and the write
// tried again: never once the file was handed on.
gPhotoMetadataWrite WriteWithExiv2(unsigned char* tiff, size_t size, const gPhotoMetadata& metadata,
                                   const gCameraDataFacts& facts, int width, int height,
                                   const std::function<bool(const unsigned char*, size_t)>& write,
                                   std::vector<gCameraGroupLoss>* lost)
{
    bool handedOn = false;
    const auto finished = [&](const unsigned char* bytes, size_t written, bool xmpLeftOut) {
        // Without memory to compare them, the file is still worth more.
        if (lost)
            try
            {
                *lost = gCameraDataLost(metadata.census, gTakeCameraCensus(bytes, written));
            }
            catch (...)
            {
                lost->clear();
            }
        handedOn = true;
        if (!write(bytes, written))
            return gPhotoMetadataWrite::WriteFailed;
        return xmpLeftOut ? gPhotoMetadataWrite::WrittenWithoutXmp : gPhotoMetadataWrite::Written;
    };
    for (int without = 0; without < static_cast<int>(gWithout::Count); ++without)
    {
        try
        {
            const gPhotoMetadataWrite result =
                WriteOnce(tiff, size, metadata, facts, width, height, static_cast<gWithout>(without), finished);
            if (result != gPhotoMetadataWrite::MetadataNotWritten || handedOn)
                return result;
        }
        catch (...)
        {
            if (handedOn)
                throw;
        }
    }
    return gPhotoMetadataWrite::MetadataNotWritten;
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
    // The write runs inside: its failure is no exception, and an exception
    // (of Exiv2's, or a refused allocation) comes before anything was written.
    try
    {
        if (metadata.resolutionOnlyInExif && metadata.hasExifResolution && !SetTiffResolution(tiff, size, metadata))
            return gPhotoMetadataWrite::MetadataNotWritten;
        gQuietExiv2();
        return WriteWithExiv2(tiff, size, metadata, checked.Facts(), width, height, write, lost);
    }
    catch (...)
    {
        return gPhotoMetadataWrite::MetadataNotWritten;
    }
}
