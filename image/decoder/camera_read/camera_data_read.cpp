#include "image/decoder/camera_read/camera_data_read.h"

#include "image/decoder/camera_read/jpeg_maker_segments.h"
#include "image/camera_data/camera_data_common.h"
#include "image/decoder/bounds/tiff_memory.h"
#include "image/decoder/camera_read/exif_block.h"
#include "image/decoder/camera_read/exif_chunks.h"
#include "image/decoder/camera_read/exiv2_setup.h"
#include "image/camera_data/iptc_structure_check.h"
#include "image/decoder/camera_read/jpeg_jfif_density.h"
#include "image/decoder/camera_read/jp2_exif.h"
#include "image/decoder/camera_read/psd_exif.h"
#include "image/decoder/camera_read/xmp_packet_find.h"
#include "image/decoder/camera_read/xmp_read.h"
#include "image/decoder/jpeg_segments.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>
#include <tiff.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// --- Reading a JPEG's segments ----------------------------------------------

// An APP2 segment of a colour profile, which the picture's decoder reads
// and the camera data do not hold.
bool IsProfileSegment(const gJpegSegment& segment)
{
    return segment.marker == 0xE2 && segment.dataSize >= 12 && std::memcmp(segment.data, "ICC_PROFILE\0", 12) == 0;
}

// A JPEG as Exiv2 is given it for its IPTC: the segments before its first
// scan, without its EXIF segments (the block travels as the file holds it),
// its XMP segments (the packet is bounded before Exiv2 parses it:
// xmp_read.h) and its colour profile's (Exiv2 puts a profile of many
// segments together, though the camera data never hold it), followed by an
// end marker: the size of the metadata rather than the picture.
std::vector<unsigned char> JpegForExiv2(const unsigned char* bytes, size_t size,
                                        const std::vector<gJpegSegment>& segments)
{
    std::vector<unsigned char> copy;
    size_t from = 0;
    size_t end = std::min<size_t>(size, 2);
    for (const gJpegSegment& segment : segments)
    {
        if (gIsExifSegment(segment) || gIsXmpSegment(segment) || IsProfileSegment(segment))
        {
            copy.insert(copy.end(), bytes + from, bytes + segment.at);
            from = segment.at + segment.bytes;
        }
        end = segment.at + segment.bytes;
    }
    copy.insert(copy.end(), bytes + from, bytes + std::max(from, end));
    copy.push_back(0xFF);
    copy.push_back(0xD9);
    return copy;
}

// The tags of a JPEG's other EXIF segments (an editor's beside the
// camera's) that the one read lacks count among the photograph's tags: the
// saved file lacks them, and the save names them. Of a makers' note, and
// of the tags that only name another directory, the numbers tell nothing
// of the segment read.
void CountOtherExifSegments(const gFoundExifBlock& source, gCameraCensus* census)
{
    for (const gCameraCensus& other : source.others)
    {
        for (size_t group = 0; group < kCameraGroups; ++group)
        {
            if (static_cast<gCameraGroup>(group) == gCameraGroup::MakerNote)
                continue;
            std::vector<uint16_t>& had = census->tags[group];
            std::vector<uint16_t> sorted = had;
            std::sort(sorted.begin(), sorted.end());
            std::vector<uint16_t> lacked;
            for (const uint16_t tag : other.tags[group])
                if (tag != TIFFTAG_EXIFIFD && tag != TIFFTAG_GPSIFD && tag != TIFFTAG_INTEROPERABILITYIFD &&
                    tag != EXIFTAG_MAKERNOTE && !std::binary_search(sorted.begin(), sorted.end(), tag))
                    lacked.push_back(tag);
            std::sort(lacked.begin(), lacked.end());
            had.insert(had.end(), lacked.begin(), std::unique(lacked.begin(), lacked.end()));
        }
    }
}

// A JPEG's IPTC datasets, put together as Exiv2 does: from its Photoshop
// segments, up to the first that completes their resources, the data of
// each IPTC resource among them.
Exiv2::Blob JpegIptcDatasets(const std::vector<gJpegSegment>& segments)
{
    static const size_t idBytes = 14; // "Photoshop 3.0\0"
    Exiv2::Blob resources;
    for (const gJpegSegment& segment : segments)
        if (segment.marker == 0xED && segment.dataSize >= idBytes &&
            std::memcmp(segment.data, Exiv2::Photoshop::ps3Id_, idBytes) == 0)
        {
            resources.insert(resources.end(), segment.data + idBytes, segment.data + segment.dataSize);
            if (Exiv2::Photoshop::valid(resources.data(), static_cast<long>(resources.size())))
                break;
        }
    Exiv2::Blob datasets;
    const Exiv2::byte* at = resources.data();
    const Exiv2::byte* const end = at + resources.size();
    const Exiv2::byte* record = nullptr;
    uint32_t header = 0;
    uint32_t length = 0;
    while (at < end && Exiv2::Photoshop::locateIptcIrb(at, static_cast<long>(end - at), &record, &header, &length) == 0)
    {
        datasets.insert(datasets.end(), record + header, record + header + length);
        at = record + header + length + (length & 1);
    }
    return datasets;
}

// A JPEG's IPTC of which Exiv2 read nothing (it refuses the whole for one
// damaged dataset): a last dataset that runs past the IPTC's end costs only
// itself, the datasets before it going to `iptc`; other damage costs the
// whole. The gPhotoMetadataLeftOut bits to tell, 0 when there was nothing
// to read.
unsigned ReadDamagedJpegIptc(const std::vector<gJpegSegment>& segments, std::vector<unsigned char>* iptc)
{
    const Exiv2::Blob datasets = JpegIptcDatasets(segments);
    if (datasets.empty() || gIptcStructureSound(datasets.data(), datasets.size()))
        return 0;
    const size_t whole = gIptcBeforeCutLastDataset(datasets.data(), datasets.size());
    Exiv2::IptcData sound;
    if (whole == 0 || Exiv2::IptcParser::decode(sound, datasets.data(), static_cast<uint32_t>(whole)) != 0 ||
        sound.empty())
        return kLeftOutIptcDamaged;
    const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(sound);
    if (static_cast<size_t>(encoded.size_) > kMaxCarriedIptcBytes)
        return kLeftOutIptcTooLarge;
    iptc->assign(encoded.pData_, encoded.pData_ + encoded.size_);
    return kLeftOutIptcLastDatasetDamaged;
}

// --- What the EXIF block says of the picture ---------------------------------

// The first directory of a TIFF structure, as the one directory reader
// reads it (bytes too short for a header hold none it can read).
gTiffDirectory FirstDirectory(const gTiffBytes& tiff)
{
    return gTiffDirectory(tiff, tiff.Fits(4, 4) ? tiff.U32(4) : tiff.Size(), true);
}

// The first of the directory's entries `tag`; false when it has none.
bool FindEntry(const gTiffDirectory& directory, uint32_t tag, uint32_t* index)
{
    for (uint32_t i = 0; i < directory.Entries(); ++i)
        if (directory.Entry(i).tag == tag)
        {
            *index = i;
            return true;
        }
    return false;
}

// The first directory's entry `tag` of the block, when its first value is a
// number (SHORT or LONG) or a fraction (RATIONAL), and `one` asks for no
// more than one; false otherwise.
bool FirstDirectoryNumber(const gTiffBytes& block, uint32_t tag, double* value, bool one = false)
{
    const gTiffDirectory directory = FirstDirectory(block);
    uint32_t i = 0;
    if (!FindEntry(directory, tag, &i))
        return false;
    const gTiffEntry entry = directory.Entry(i);
    if (entry.count < 1 || (one && entry.count != 1))
        return false;
    // A number is read from the entry's own field, where a single one lies.
    const size_t field = static_cast<size_t>(directory.EntryAt(i)) + 8;
    switch (entry.type)
    {
    case TIFF_SHORT:
        *value = block.U16(field);
        return true;
    case TIFF_LONG:
        *value = block.U32(field);
        return true;
    case TIFF_RATIONAL: {
        const uint64_t fraction = directory.ValueAt(i);
        if (!block.Fits(fraction, 8) || block.U32(static_cast<size_t>(fraction) + 4) == 0)
            return false;
        *value = double(block.U32(static_cast<size_t>(fraction))) / block.U32(static_cast<size_t>(fraction) + 4);
        return true;
    }
    default:
        return false;
    }
}

// The orientation from its own tag of the EXIF when that is sound (one SHORT
// of 1-8, or one LONG, as some writers store it and readers take it); else
// from the XMP.
int OrientationOf(const gTiffBytes& block, const Exiv2::XmpData& xmp)
{
    double value = 0;
    if (!block.HasHeader() || !FirstDirectoryNumber(block, TIFFTAG_ORIENTATION, &value, true) || value < 1 || value > 8)
    {
        Exiv2::XmpData::const_iterator property = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        value = property != xmp.end() && property->count() > 0 ? property->toLong() : 0;
    }
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

bool ReadExifResolution(const gTiffBytes& block, gPhotoMetadata* out)
{
    double x = 0, y = 0, unit = 2; // inches when the file does not say
    if (!block.HasHeader() || !FirstDirectoryNumber(block, TIFFTAG_XRESOLUTION, &x) ||
        !FirstDirectoryNumber(block, TIFFTAG_YRESOLUTION, &y) || !(x > 0) || !(y > 0) || !std::isfinite(x) ||
        !std::isfinite(y))
        return false;
    FirstDirectoryNumber(block, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != 2 && unit != 3)
        return false;
    out->xResolution = x;
    out->yResolution = y;
    out->resolutionUnit = static_cast<int>(unit);
    return true;
}

// --- A TIFF's IPTC and XMP ------------------------------------------------

// The value of the first directory's entry `tag`, whatever its type.
Exiv2::Blob FirstDirectoryValue(const gTiffBytes& tiff, uint32_t tag)
{
    const gTiffDirectory directory = FirstDirectory(tiff);
    uint32_t i = 0;
    if (!FindEntry(directory, tag, &i))
        return {};
    const uint64_t at = directory.ValueAt(i);
    const uint64_t bytes = directory.Entry(i).ValueBytes();
    if (!tiff.Fits(at, bytes))
        return {};
    return Exiv2::Blob(tiff.At(static_cast<size_t>(at)), tiff.At(static_cast<size_t>(at)) + bytes);
}

// A TIFF's IPTC datasets, as Exiv2 takes them: its IPTC entry's, else
// those of its Photoshop resources' IPTC resource.
Exiv2::Blob TiffIptcDatasets(const gTiffBytes& tiff)
{
    Exiv2::Blob datasets = FirstDirectoryValue(tiff, TIFFTAG_RICHTIFFIPTC);
    if (!datasets.empty())
        return datasets;
    const Exiv2::Blob resources = FirstDirectoryValue(tiff, TIFFTAG_PHOTOSHOP);
    const Exiv2::byte* record = nullptr;
    uint32_t header = 0;
    uint32_t length = 0;
    if (!resources.empty() && Exiv2::Photoshop::locateIptcIrb(resources.data(), static_cast<long>(resources.size()),
                                                              &record, &header, &length) == 0)
        datasets.assign(record + header, record + header + length);
    return datasets;
}

// IPTC datasets re-encoded by Exiv2 into `read`, or the reason they are
// left out.
void TakeIptc(const Exiv2::IptcData& iptc, gPhotoMetadata* read)
{
    if (iptc.empty())
        return;
    const Exiv2::DataBuf encoded = Exiv2::IptcParser::encode(iptc);
    if (static_cast<size_t>(encoded.size_) > kMaxCarriedIptcBytes)
        read->leftOut |= kLeftOutIptcTooLarge;
    else
        read->iptc.assign(encoded.pData_, encoded.pData_ + encoded.size_);
}

// The file as Exiv2 is given it for its IPTC, for a container other than a
// TIFF's: without its EXIF, XMP, profile and pictures. Empty for a file
// Exiv2 reads no IPTC of.
std::vector<unsigned char> FileForIptc(const unsigned char* bytes, size_t size, const gFileParts& parts)
{
    switch (parts.container)
    {
    case gFileContainer::Jpeg:
        return JpegForExiv2(bytes, size, parts.jpeg.list);
    case gFileContainer::Png:
    case gFileContainer::Webp:
        return gChunksForIptc(bytes, parts.chunks);
    case gFileContainer::Psd:
        return gPsdForIptc(bytes, size);
    case gFileContainer::Jp2:
        return gJp2ForIptc(bytes, size);
    case gFileContainer::Tiff:
    case gFileContainer::Other:
        return {};
    }
    return {};
}

// Exiv2's reader of the container's files, on `metadata`: the container is
// known, and Exiv2 guesses none from so few bytes (its guess of an XMP
// file reads 80 bytes, and those after it see none of a smaller file).
Exiv2::Image::AutoPtr Exiv2ReaderOf(gFileContainer container, const std::vector<unsigned char>& metadata)
{
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(metadata.data(), static_cast<long>(metadata.size())));
    switch (container)
    {
    case gFileContainer::Jpeg:
        return Exiv2::Image::AutoPtr(new Exiv2::JpegImage(io, false));
    case gFileContainer::Png:
        return Exiv2::Image::AutoPtr(new Exiv2::PngImage(io, false));
    case gFileContainer::Webp:
        return Exiv2::Image::AutoPtr(new Exiv2::WebPImage(io));
    case gFileContainer::Psd:
        return Exiv2::Image::AutoPtr(new Exiv2::PsdImage(io));
    case gFileContainer::Jp2:
        return Exiv2::Image::AutoPtr(new Exiv2::Jp2Image(io, false));
    case gFileContainer::Tiff:
    case gFileContainer::Other:
        break;
    }
    return Exiv2::Image::AutoPtr();
}

// The IPTC of the file: a TIFF's from its first directory, others' by Exiv2
// from the file without its EXIF, XMP, profile and picture. Exiv2's
// exceptions pass.
void ReadIptc(const unsigned char* bytes, size_t size, const unsigned char* tiff, const gFileParts& parts,
              gPhotoMetadata* read)
{
    if (parts.container == gFileContainer::Tiff)
    {
        const gTiffBytes asTiff(tiff, size);
        const Exiv2::Blob datasets = TiffIptcDatasets(asTiff);
        Exiv2::IptcData iptc;
        if (!datasets.empty() &&
            Exiv2::IptcParser::decode(iptc, datasets.data(), static_cast<uint32_t>(datasets.size())) != 0)
            read->leftOut |= kLeftOutIptcDamaged;
        TakeIptc(iptc, read);
        return;
    }
    const std::vector<unsigned char> metadata = FileForIptc(bytes, size, parts);
    if (metadata.empty())
        return;
    Exiv2::Image::AutoPtr image = Exiv2ReaderOf(parts.container, metadata);
    if (!image.get())
        return;
    image->readMetadata();
    TakeIptc(image->iptcData(), read);
    if (image->iptcData().empty() && image->imageType() == Exiv2::ImageType::jpeg)
        read->leftOut |= ReadDamagedJpegIptc(parts.jpeg.list, &read->iptc);
}

// The file's XMP packet where its container keeps it: a TIFF's in its first
// directory's entry, others' as gFindXmpPacket finds them.
gFoundXmpPacket FindXmp(const unsigned char* file, size_t size, const gFileParts& parts)
{
    if (parts.container != gFileContainer::Tiff)
        return gFindXmpPacket(file, size, parts, kMaxCarriedXmpBytes);
    const Exiv2::Blob packet = FirstDirectoryValue(gTiffBytes(file, size), TIFFTAG_XMLPACKET);
    gFoundXmpPacket found;
    if (packet.size() > kMaxCarriedXmpBytes)
        found.found = gXmpPacketFound::TooLarge;
    else if (!packet.empty())
    {
        found.found = gXmpPacketFound::Found;
        found.packet.assign(packet.begin(), packet.end());
    }
    return found;
}

// A BigTIFF's header: its byte order, then its version where a classic
// TIFF has its own.
bool IsBigTiff(const unsigned char* file, size_t size)
{
    if (size < 16)
        return false;
    const unsigned order = file[0] | (unsigned(file[1]) << 8);
    const unsigned version = order == TIFF_LITTLEENDIAN ? file[2] | (unsigned(file[3]) << 8)
                             : order == TIFF_BIGENDIAN  ? (unsigned(file[2]) << 8) | file[3]
                                                        : 0;
    return version == TIFF_VERSION_BIG;
}

// A BigTIFF's orientation, which its first directory holds as a TIFF's
// does: read by the TIFF library, which takes only 1-8; 1 when it has none.
int BigTiffOrientation(const unsigned char* file, size_t size)
{
    uint16_t orientation = 1;
    gReadTiffFirstDirectory(file, size, [&](TIFF* tiff) {
        uint16_t value = 0;
        if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &value) == 1 && value >= 1 && value <= 8)
            orientation = value;
    });
    return orientation;
}

// --- The read, step by step --------------------------------------------------

// The photograph's EXIF block, found once with its census, into `read`
// without the picture between its camera data; what cannot be carried of it
// is named. The tags of a JPEG's other EXIF segments count too.
void TakeExifBlock(const unsigned char* file, size_t size, const gFileParts& parts, gPhotoMetadata* read)
{
    gFoundExifBlock source;
    gFindExifBlock(file, size, parts, &source);
    read->census = source.census;
    CountOtherExifSegments(source, &read->census);
    if (source.block)
    {
        const size_t holeEnd = static_cast<size_t>(source.hole.End());
        read->exif.assign(source.block, source.block + (source.hole.bytes ? source.hole.at : source.size));
        if (source.hole.bytes != 0)
            read->exif.insert(read->exif.end(), source.block + holeEnd, source.block + source.size);
        read->exifHole = source.hole;
    }
    if (source.tooLarge)
        read->leftOut |= kLeftOutExifTooLarge;
    if (source.damaged)
        read->leftOut |= kLeftOutExifDamaged;
}

// The resolution the EXIF block gives, and whether the file gives no other
// (a JPEG without a JFIF density).
void TakeExifResolution(const gTiffBytes& block, const gDecodedFile& decoded, const gFileParts& parts,
                        gPhotoMetadata* read)
{
    read->hasExifResolution = ReadExifResolution(block, read);
    read->resolutionOnlyInExif =
        read->hasExifResolution && decoded.container == gFileContainer::Jpeg && !gJpegHasJfifDensity(parts.jpeg.list);
}

// ReadIptc, where a damaged IPTC costs only itself: the EXIF and XMP, read
// apart, still travel. Only a lack of memory passes.
void ReadIptcApart(const unsigned char* bytes, size_t size, const unsigned char* tiff, const gFileParts& parts,
                   gPhotoMetadata* read)
{
    try
    {
        ReadIptc(bytes, size, tiff, parts, read);
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        read->iptc.clear();
    }
}

// Nothing to carry or tell: the orientation may still come from the XMP,
// and a JPEG's makers' segments are still told.
bool NothingToSend(const gPhotoMetadata& read)
{
    return read.exif.empty() && read.iptc.empty() && read.xmp.empty() && read.leftOut == 0 && read.orientation == 1 &&
           read.makerSegments == 0;
}

// The receiving process checks the IPTC's structure before anything reads
// it: what it would refuse is left out here, and named.
void LeaveOutUnsoundIptc(gPhotoMetadata* read)
{
    if (const unsigned iptcLeftOut = gIptcLeftOut(read->iptc))
    {
        read->iptc.clear();
        read->leftOut |= iptcLeftOut;
    }
}

// The XMP packet as the saved file carries it, corrected for the saved
// picture (the decoded one turned upright); or left out, and named.
void CarryXmp(const gReadXmp& xmp, const gDecodedFile& decoded, gPhotoMetadata* read)
{
    const bool sidesExchanged = read->orientation >= 5;
    gCarryXmp(xmp, sidesExchanged ? decoded.height : decoded.width, sidesExchanged ? decoded.width : decoded.height,
              read);
}

} // namespace

void gPreparePhotoMetadata()
{
    try
    {
        gQuietExiv2();
    }
    catch (...)
    {
        // The first read tries again, and fails there with its reason.
    }
}

bool gReadPhotoMetadata(const unsigned char* bytes, size_t size, const gDecodedFile& decoded, gPhotoMetadata* out,
                        bool* xmpWithoutProperties)
{
    *out = gPhotoMetadata();
    bool withoutProperties = false;
    if (!xmpWithoutProperties)
        xmpWithoutProperties = &withoutProperties;
    *xmpWithoutProperties = false;
    if (!bytes || size == 0 || size > 0x7FFFFFFFu)
        return false;
    if (decoded.container == gFileContainer::Tiff && IsBigTiff(bytes, size))
    {
        // Its camera data are not read, but its picture is still turned
        // upright.
        out->orientation = BigTiffOrientation(bytes, size);
        if (decoded.cameraDataFound)
            out->leftOut = kLeftOutBigTiff;
        return out->leftOut != 0 || out->orientation != 1;
    }
    gPhotoMetadata read;
    try
    {
        gQuietExiv2();
        // A TIFF's EXIF block is taken from the file without its colour
        // profile's entry, which travels on its own.
        const unsigned char* file = decoded.tiffWithoutProfile ? decoded.tiffWithoutProfile : bytes;
        // The file's segments or chunks are walked once, for every reader
        // below. (A TIFF's profile entry is none of them.)
        const gFileParts parts = gFilePartsOf(file, size, decoded.container);
        TakeExifBlock(file, size, parts, &read);
        const gTiffBytes block(read.exif.data(), read.exif.size(), read.exifHole);
        TakeExifResolution(block, decoded, parts, &read);
        read.makerSegments = gJpegMakerSegments(parts.jpeg.list);
        ReadIptcApart(bytes, size, file, parts, &read);
        // The packet is taken out of the file and bounded before Exiv2
        // parses it.
        const gFoundXmpPacket packet = FindXmp(file, size, parts);
        const gReadXmp xmp = gReadXmpPacket(packet);
        *xmpWithoutProperties = packet.found == gXmpPacketFound::Found && xmp.leftOut == 0 && xmp.parsed.empty();
        read.orientation = OrientationOf(block, xmp.parsed);
        CarryXmp(xmp, decoded, &read);
        if (NothingToSend(read))
            return false;
        LeaveOutUnsoundIptc(&read);
    }
    catch (...)
    {
        // No memory for them: the picture loads without its metadata.
        return false;
    }
    *out = std::move(read);
    return true;
}
