#include "image/decoder/camera_data/camera_data_read.h"

#include "image/decoder/camera_data/jpeg_maker_segments.h"
#include "image/camera_data/camera_data_common.h"
#include "image/decoder/camera_data/exif_block.h"
#include "image/decoder/camera_data/exif_chunks.h"
#include "image/tiff/exif_tag_numbers.h"
#include "image/camera_data/iptc_structure_check.h"
#include "image/decoder/camera_data/jpeg_jfif_density.h"
#include "image/decoder/bounds/jpeg_segments.h"
#include "image/tiff/tiff_leave_out.h"
#include "image/tiff/tiff_structure_check.h"
#include "image/camera_data/xmp_property_count.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>

namespace
{

// The orientation from its own tag when that is sound (one SHORT of 1-8,
// or one LONG, as some writers store it and readers take it), whatever else
// of the EXIF data may be damaged; else from the XMP.
int OrientationOf(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp)
{
    long value = 0;
    Exiv2::ExifData::const_iterator tag = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (tag != exif.end() && (tag->typeId() == Exiv2::unsignedShort || tag->typeId() == Exiv2::unsignedLong) &&
        tag->count() == 1)
        value = tag->toLong();
    if (value < 1 || value > 8)
    {
        Exiv2::XmpData::const_iterator property = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        if (property != xmp.end() && property->count() > 0)
            value = property->toLong();
    }
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

bool ReadExifResolution(const Exiv2::ExifData& exif, gPhotoMetadata* out)
{
    Exiv2::ExifData::const_iterator x = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    Exiv2::ExifData::const_iterator y = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    if (x == exif.end() || y == exif.end() || x->count() == 0 || y->count() == 0)
        return false;
    const double xValue = x->toFloat();
    const double yValue = y->toFloat();
    if (!std::isfinite(xValue) || !std::isfinite(yValue) || xValue <= 0 || yValue <= 0)
        return false;
    long unit = 2; // inches when the file does not say
    Exiv2::ExifData::const_iterator u = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    if (u != exif.end() && u->count() > 0)
        unit = u->toLong();
    if (unit != 2 && unit != 3)
        return false;
    out->xResolution = xValue;
    out->yResolution = yValue;
    out->resolutionUnit = static_cast<int>(unit);
    return true;
}

// A TIFF's XMP packet that Exiv2 could not parse into properties: Exiv2
// then leaves it only in its EXIF tag, and writing would drop it.
std::string UndecodedTiffXmp(const Exiv2::ExifData& exif)
{
    Exiv2::ExifData::const_iterator tag = exif.findKey(Exiv2::ExifKey("Exif.Image.XMLPacket"));
    if (tag == exif.end() || tag->size() == 0)
        return std::string();
    std::vector<Exiv2::byte> packet(tag->size());
    tag->copy(packet.data(), Exiv2::littleEndian);
    return std::string(packet.begin(), packet.end());
}

// The EXIF in the byte order the file gave it (little-endian when it gave
// none). A makers' note Exiv2 could not read travels as the bytes it is, and
// is read as the file had it only in the order around it: a camera's
// little-endian note left unchanged by an editor that turned the EXIF
// big-endian would read as a note in a little-endian block, with every
// value taken from the wrong place, and be written so.
//
// The block goes into a TIFF, not a JPEG segment: it is encoded whole, as
// a TIFF holds it (Exiv2's encoding for a JPEG drops large tags to fit
// 64 KB). What a JPEG's EXIF never holds, and the saved file has of its
// own, is left out as Exiv2 leaves it out of a JPEG's: the stored
// picture's strips and sub-images.
std::vector<unsigned char> EncodedExif(Exiv2::ExifData exif, Exiv2::ByteOrder order)
{
    // A thumbnail shows the picture as it was; it is never carried. (Exiv2
    // leaves a TIFF's XMP packet out of the encoding: it travels on its own.)
    Exiv2::ExifThumb(exif).erase();
    static const char* const storedPicture[] = {
        "Exif.Image.PhotometricInterpretation", "Exif.Image.StripOffsets", "Exif.Image.RowsPerStrip",
        "Exif.Image.StripByteCounts", "Exif.Image.JPEGInterchangeFormat", "Exif.Image.JPEGInterchangeFormatLength",
        "Exif.Image.SubIFDs",
        // Exiv2 makes these up from a Canon note's AFInfo array; they are
        // no tags of the file.
        "Exif.Canon.AFInfoSize", "Exif.Canon.AFAreaMode", "Exif.Canon.AFNumPoints", "Exif.Canon.AFValidPoints",
        "Exif.Canon.AFCanonImageWidth", "Exif.Canon.AFCanonImageHeight", "Exif.Canon.AFImageWidth",
        "Exif.Canon.AFImageHeight", "Exif.Canon.AFAreaWidths", "Exif.Canon.AFAreaHeights", "Exif.Canon.AFXPositions",
        "Exif.Canon.AFYPositions", "Exif.Canon.AFPointsInFocus", "Exif.Canon.AFPointsSelected",
        "Exif.Canon.AFPointsUnusable"};
    static const char* const otherPictures[] = {"SubImage1", "SubImage2", "SubImage3",   "SubImage4", "SubImage5",
                                                "SubImage6", "SubImage7", "SubImage8",   "SubImage9", "SubThumb1",
                                                "Image2",    "Image3",    "PanasonicRaw"};
    const auto among = [](const char* const* names, size_t count, const std::string& name) {
        return std::find_if(names, names + count, [&](const char* listed) { return name == listed; }) != names + count;
    };
    for (Exiv2::ExifData::iterator datum = exif.begin(); datum != exif.end();)
        datum = among(storedPicture, std::size(storedPicture), datum->key()) ||
                        among(otherPictures, std::size(otherPictures), datum->groupName())
                    ? exif.erase(datum)
                    : std::next(datum);
    if (exif.empty())
        return {};
    Exiv2::MemIo io;
    Exiv2::TiffParser::encode(io, nullptr, 0, order == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, exif,
                              Exiv2::IptcData(), Exiv2::XmpData());
    if (io.open() != 0 || io.size() <= 0)
        return {};
    const Exiv2::byte* bytes = io.mmap();
    return std::vector<unsigned char>(bytes, bytes + io.size());
}

// The census group of a tag as Exiv2 groups it; false for groups it does
// not count.
bool CensusGroupOf(const Exiv2::Exifdatum& datum, gCameraGroup* group)
{
    const std::string name = datum.groupName();
    if (name == "Image")
        *group = gCameraGroup::First;
    else if (name == "Photo")
        *group = gCameraGroup::Exif;
    else if (name == "GPSInfo")
        *group = gCameraGroup::Gps;
    else if (name == "Iop")
        *group = gCameraGroup::Interoperability;
    else if (Exiv2::ExifTags::isMakerGroup(name))
        *group = gCameraGroup::MakerNote;
    else
        return false;
    return true;
}

// Exiv2 keeps a tag whose value it could not read (past the block's end)
// with no value: it is no longer the photograph's tag, and is left out (the
// save tells it from the tag's raw entry). One that had no value in the
// photograph (a count of 0, `valueless`) is the camera's, and kept.
Exiv2::ExifData WithValues(const Exiv2::ExifData& exif, std::vector<gCameraTag> valueless)
{
    // A block's directories may hold tens of thousands of such entries.
    const auto before = [](const gCameraTag& x, const gCameraTag& y) {
        return x.group != y.group ? x.group < y.group : x.tag < y.tag;
    };
    std::sort(valueless.begin(), valueless.end(), before);
    Exiv2::ExifData kept;
    for (const Exiv2::Exifdatum& datum : exif)
    {
        gCameraGroup group;
        const bool hadNoValue = datum.size() == 0 && CensusGroupOf(datum, &group) &&
                                std::binary_search(valueless.begin(), valueless.end(),
                                                   gCameraTag{group, static_cast<uint16_t>(datum.tag())}, before);
        if (datum.size() > 0 || hadNoValue)
            kept.add(datum);
    }
    return kept;
}

// The tags the photograph had: from its EXIF block's raw entries where its
// bytes show them (the census taken when the block was found), so that what
// Exiv2 could not read counts too; else from what Exiv2 read.
gCameraCensus SourceCensus(const gFoundExifBlock& source, const Exiv2::ExifData& exif)
{
    if (source.block)
        return source.census;
    const std::vector<unsigned char> encoded = EncodedExif(exif, Exiv2::littleEndian);
    return gTakeCameraCensus(encoded.data(), encoded.size());
}

// The most properties Exiv2 read under one parent: one schema's, or one
// structure's fields. Keys read "Xmp.<prefix>.<path>", where a path's last
// '/' starts a field or qualifier of what comes before it. Array items are
// not counted: they are added in turn, not looked up by name.
size_t MostPropertiesTogether(const Exiv2::XmpData& xmp)
{
    std::unordered_map<std::string, size_t> counts;
    size_t most = 0;
    for (const Exiv2::Xmpdatum& datum : xmp)
    {
        const std::string key = datum.key();
        if (!key.empty() && key.back() == ']')
            continue;
        const size_t field = key.rfind('/');
        const std::string parent = field != std::string::npos ? key.substr(0, field) : datum.groupName();
        most = std::max(most, ++counts[parent]);
    }
    return most;
}

// Why the packet is not carried (gPhotoMetadataLeftOut bits), 0 when it is.
// `parsed` is what Exiv2 read from it; a packet that gave nothing is parsed
// again to tell one without properties (carried) from one Exiv2 refused.
unsigned XmpLeftOut(const std::string& packet, const Exiv2::XmpData& parsed)
{
    if (packet.empty())
        return 0;
    if (packet.size() > kMaxCarriedXmpBytes)
        return kLeftOutXmpTooLarge;
    if (!gXmpTextWithinBounds(packet) || static_cast<size_t>(parsed.count()) > kMaxCarriedXmpProperties ||
        MostPropertiesTogether(parsed) > kMaxCarriedXmpPropertiesTogether)
        return kLeftOutXmpTooManyProperties;
    if (parsed.empty())
    {
        Exiv2::XmpData again;
        if (Exiv2::XmpParser::decode(again, packet) != 0)
            return kLeftOutXmpUnreadable;
    }
    return 0;
}

// --- Reading a JPEG's segments ----------------------------------------------

// An APP2 segment of a colour profile, which the picture's decoder reads
// and the camera data do not hold.
bool IsProfileSegment(const gJpegSegment& segment)
{
    return segment.marker == 0xE2 && segment.dataSize >= 12 && std::memcmp(segment.data, "ICC_PROFILE\0", 12) == 0;
}

// How many profile segments a JPEG has.
size_t ProfileSegments(const unsigned char* bytes, size_t size)
{
    size_t segments = 0;
    gForEachJpegSegment(bytes, size, [&](const gJpegSegment& segment) {
        segments += IsProfileSegment(segment) ? 1 : 0;
        return true;
    });
    return segments;
}

// A JPEG as Exiv2 is given it: without its colour profile's segments (Exiv2
// puts a profile of many segments together, copying what it has for each
// one, though the camera data never hold it), and without its EXIF segments
// but the one whose block starts at `kept` (none when null; Exiv2 reads the
// first it finds). `whole` keeps the rest of the file as it is; otherwise
// the segments before the first scan are followed by an end marker, at the
// size of the metadata rather than the picture. `keptAt` is told where the
// kept block stands in the copy.
std::vector<unsigned char> JpegForExiv2(const unsigned char* bytes, size_t size, const unsigned char* kept, bool whole,
                                        size_t* keptAt = nullptr)
{
    std::vector<unsigned char> copy;
    size_t from = 0;
    size_t end = std::min<size_t>(size, 2);
    gForEachJpegSegment(bytes, size, [&](const gJpegSegment& segment) {
        if ((gIsExifSegment(segment) && segment.data + 6 != kept) || IsProfileSegment(segment))
        {
            copy.insert(copy.end(), bytes + from, bytes + segment.at);
            from = segment.at + segment.bytes;
        }
        else if (keptAt && kept && segment.data + 6 == kept)
            *keptAt = copy.size() + (segment.at + 10 - from);
        end = segment.at + segment.bytes;
        return true;
    });
    copy.insert(copy.end(), bytes + from, bytes + std::max(from, whole ? size : end));
    if (!whole)
    {
        copy.push_back(0xFF);
        copy.push_back(0xD9);
    }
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
                if (tag != kTagExif && tag != kTagGps && tag != kTagInteroperability && tag != kTagMakerNote &&
                    !std::binary_search(sorted.begin(), sorted.end(), tag))
                    lacked.push_back(tag);
            std::sort(lacked.begin(), lacked.end());
            had.insert(had.end(), lacked.begin(), std::unique(lacked.begin(), lacked.end()));
        }
    }
}

// A JPEG's IPTC datasets, put together as Exiv2 does: from its Photoshop
// segments, up to the first that completes their resources, the data of
// each IPTC resource among them.
Exiv2::Blob JpegIptcDatasets(const unsigned char* bytes, size_t size)
{
    static const size_t idBytes = 14; // "Photoshop 3.0\0"
    Exiv2::Blob resources;
    bool complete = false;
    gForEachJpegSegment(bytes, size, [&](const gJpegSegment& segment) {
        if (segment.marker == 0xED && segment.dataSize >= idBytes &&
            std::memcmp(segment.data, Exiv2::Photoshop::ps3Id_, idBytes) == 0)
        {
            resources.insert(resources.end(), segment.data + idBytes, segment.data + segment.dataSize);
            complete = Exiv2::Photoshop::valid(resources.data(), static_cast<long>(resources.size()));
        }
        return !complete;
    });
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
unsigned ReadDamagedJpegIptc(const unsigned char* bytes, size_t size, std::vector<unsigned char>* iptc)
{
    const Exiv2::Blob datasets = JpegIptcDatasets(bytes, size);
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

// The EXIF block Exiv2 read, and its makers' note's place, found once.
struct gReadBlock
{
    const unsigned char* block = nullptr;
    size_t size = 0;
    bool hasNote = false;
    gPlacedMakerNote note;
};

gReadBlock ReadBlock(const unsigned char* block, size_t size)
{
    gReadBlock read;
    read.block = block;
    read.size = size;
    read.hasNote = block && gFindPlacedMakerNote(block, size, &read.note);
    return read;
}

// The EXIF read from `read`, encoded as EncodedExif does, with its makers'
// note carried as its bytes where it can be, re-based for its place in the
// encoding. A note that cannot be re-based is left out (the save names it).
std::vector<unsigned char> EncodedExifWithItsNote(Exiv2::ExifData exif, Exiv2::ByteOrder order, const gReadBlock& read)
{
    const gNoteAsBytes note = gCarryMakerNoteAsBytes(&exif, read.block, read.size, read.hasNote ? &read.note : nullptr,
                                                     order != Exiv2::bigEndian);
    std::vector<unsigned char> encoded = EncodedExif(exif, order);
    if (gRebaseCarriedMakerNote(note, encoded.data(), encoded.size()))
        return encoded;
    gEraseKey<Exiv2::ExifData, Exiv2::ExifKey>(&exif, "Exif.Photo.MakerNote");
    return EncodedExif(exif, order);
}

// What Exiv2 is given to read in place of the file, when `given`.
struct gExiv2Bytes
{
    bool given = false;
    const unsigned char* data = nullptr;
    size_t size = 0;

    gExiv2Bytes() = default;
    explicit gExiv2Bytes(const std::vector<unsigned char>& bytes) : given(true), data(bytes.data()), size(bytes.size())
    {
    }
    gExiv2Bytes(const unsigned char* bytes, size_t count) : given(bytes != nullptr), data(bytes), size(count)
    {
    }
};

// One read of the file by Exiv2, which is given `exiv2Bytes`: the file's own
// bytes, a TIFF's without its colour profile's entry, a JPEG's with some of
// its EXIF or profile segments taken out, or a
// PNG's or WebP's metadata without its EXIF and profile chunks, whose block
// is then read from the file when `chunkExif` is set. `source` is the
// file's EXIF block as found, with its census (the tags the photograph
// had); `block` the one Exiv2 read, in the file or in `exiv2Bytes`, with its
// note's place. What else is read (the JFIF density) is read from the file.
// False when Exiv2 knows no such file; Exiv2's exceptions pass.
bool ReadOnce(const unsigned char* bytes, size_t size, const gExiv2Bytes& exiv2Bytes, bool chunkExif,
              const gFoundExifBlock& source, const gReadBlock& block, gPhotoMetadata* read)
{
    Exiv2::Image::AutoPtr image = exiv2Bytes.given
                                      ? Exiv2::ImageFactory::open(exiv2Bytes.data, static_cast<long>(exiv2Bytes.size))
                                      : Exiv2::ImageFactory::open(bytes, static_cast<long>(size));
    if (!image.get())
        return false;
    image->readMetadata();
    Exiv2::ExifData fromChunk;
    Exiv2::ByteOrder order = image->byteOrder();
    const unsigned char* chunk = nullptr;
    if (chunkExif && source.inChunk)
    {
        chunk = source.block;
        order = Exiv2::ExifParser::decode(fromChunk, chunk, static_cast<uint32_t>(source.size));
    }
    Exiv2::ExifData& exifData = chunk ? fromChunk : image->exifData();
    // A TIFF's colour profile (up to 16 MB) travels on its own, checked as a
    // profile, and the saved file has its own: it is no camera data, and is
    // dropped before any copy of what Exiv2 read.
    gEraseKey<Exiv2::ExifData, Exiv2::ExifKey>(&exifData, "Exif.Image.InterColorProfile");
    const Exiv2::ExifData& exif = exifData;
    // The census is the one walk of the EXIF here, taken when the block was
    // found, and it walks the file's own block, not the encoding sent: it
    // counts the tags Exiv2 could not read, which the encoding no longer
    // has. The encoding's structure is checked by the receiving process
    // alone, on receipt.
    read->census = SourceCensus(source, exif);
    read->exif = EncodedExifWithItsNote(WithValues(exif, source.valueless), order, block);
    if (read->exif.size() > kMaxCarriedExifBytes)
    {
        read->exif.clear();
        read->leftOut |= kLeftOutExifTooLarge;
    }
    if (!image->iptcData().empty())
    {
        const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
        if (static_cast<size_t>(iptc.size_) > kMaxCarriedIptcBytes)
            read->leftOut |= kLeftOutIptcTooLarge;
        else
            read->iptc.assign(iptc.pData_, iptc.pData_ + iptc.size_);
    }
    else if (image->imageType() == Exiv2::ImageType::jpeg)
        read->leftOut |= ReadDamagedJpegIptc(bytes, size, &read->iptc);
    // The receiving process checks the IPTC's structure before Exiv2 reads
    // it: what it would refuse is left out here, and named.
    if (const unsigned iptcLeftOut = gIptcLeftOut(read->iptc))
    {
        read->iptc.clear();
        read->leftOut |= iptcLeftOut;
    }
    read->xmp = image->xmpPacket();
    if (read->xmp.empty())
        read->xmp = UndecodedTiffXmp(exif);
    if (const unsigned xmpLeftOut = XmpLeftOut(read->xmp, image->xmpData()))
    {
        read->xmp.clear();
        read->leftOut |= xmpLeftOut;
    }
    read->orientation = OrientationOf(exif, image->xmpData());
    read->hasExifResolution = ReadExifResolution(exif, read);
    read->resolutionOnlyInExif =
        read->hasExifResolution && image->imageType() == Exiv2::ImageType::jpeg && !gJpegHasJfifDensity(bytes, size);
    return true;
}

// Exiv2 stops at some damage that the EXIF walker finds (a makers' note's
// offset that wraps round below the note, which Exiv2 follows there): the
// broken parts are left out of a copy of the file's EXIF block by the
// smallest whole part, as the receiving process would, and the copy read.
// The tags the photograph had are still those counted from the file, so
// that the save names what was left out. False when nothing could be left
// out, or Exiv2 reads the copy no better.
bool ReadWithoutBrokenParts(const unsigned char* bytes, size_t size, const gFoundExifBlock& source,
                            gPhotoMetadata* read)
{
    if (!source.block || source.inChunk)
        return false;
    std::vector<unsigned char> sound(source.block, source.block + source.size);
    if (gLeaveOutBrokenParts(&sound) == 0 || sound.size() != source.size)
        return false;
    // Left out in place, the block keeping its size: a TIFF's is the whole
    // file; a JPEG's stands in the one EXIF segment Exiv2 is given.
    std::vector<unsigned char> file = sound;
    size_t soundAt = 0;
    if (source.jpegSegments > 0)
    {
        file = JpegForExiv2(bytes, size, source.block, false, &soundAt);
        if (soundAt > file.size() || file.size() - soundAt < sound.size())
            return false;
        std::copy(sound.begin(), sound.end(), file.begin() + soundAt);
    }
    if (!ReadOnce(bytes, size, gExiv2Bytes(file), false, source, ReadBlock(file.data() + soundAt, source.size), read))
        return false;
    CountOtherExifSegments(source, &read->census);
    return true;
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

bool gReadPhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out,
                        const unsigned char* tiffWithoutProfile)
{
    *out = gPhotoMetadata();
    if (!bytes || size == 0 || size > 0x7FFFFFFFu)
        return false;
    gPhotoMetadata read;
    // The photograph's EXIF block, its census and its note's place are found
    // once, and every read below is given them.
    gFoundExifBlock source;
    try
    {
        gQuietExiv2();
        // Of a JPEG's EXIF segments, Exiv2 reads the one the tags the
        // photograph had are counted from.
        gFindExifBlock(bytes, size, &source);
        const gReadBlock block = ReadBlock(source.block, source.size);
        if (source.jpegSegments > 1 || ProfileSegments(bytes, size) > 1)
        {
            // Exiv2 reads the block found, without the photograph's other
            // EXIF segments; a profile of more than one segment is taken
            // out, the rest of the file kept as it is (Exiv2 reads one of a
            // single segment at no cost worth a copy of the file).
            const std::vector<unsigned char> oneExif =
                JpegForExiv2(bytes, size, source.block, source.jpegSegments <= 1);
            if (!ReadOnce(bytes, size, gExiv2Bytes(oneExif), false, source, block, &read))
                return false;
            CountOtherExifSegments(source, &read.census);
        }
        else if (source.inChunk || gHasProfileChunk(bytes, size))
        {
            // A PNG's or a WebP's EXIF is read from the chunk the census
            // counts and the note is carried from: Exiv2's own reading of a
            // WebP's looks for a TIFF header anywhere in the chunk,
            // little-endian first, and starts a big-endian block that holds
            // "II*" in some value from there.
            const std::vector<unsigned char> metadata = gMetadataChunksWithoutExifOrProfile(bytes, size);
            if (!ReadOnce(bytes, size, gExiv2Bytes(metadata), true, source, block, &read))
                return false;
        }
        else if (!ReadOnce(bytes, size, gExiv2Bytes(tiffWithoutProfile, size), false, source, block, &read))
            return false;
    }
    catch (...)
    {
        // Exiv2 throws on damaged files (and can throw std::bad_alloc and
        // others on hostile ones). A broken part of a JPEG's or TIFF's EXIF
        // costs only itself; a JPEG's, PNG's or WebP's EXIF that Exiv2 still
        // cannot read costs only itself: the rest is read without it.
        // Otherwise the picture loads without metadata.
        try
        {
            read = gPhotoMetadata();
            if (ReadWithoutBrokenParts(bytes, size, source, &read))
            {
                read.makerSegments = gJpegMakerSegments(bytes, size);
                *out = std::move(read);
                return true;
            }
        }
        catch (...)
        {
        }
        if (source.jpegSegments == 0 && !source.inChunk)
            return false;
        try
        {
            read = gPhotoMetadata();
            const std::vector<unsigned char> withoutExif = source.inChunk
                                                               ? gMetadataChunksWithoutExifOrProfile(bytes, size)
                                                               : JpegForExiv2(bytes, size, nullptr, false);
            if (!ReadOnce(bytes, size, gExiv2Bytes(withoutExif), false, source, gReadBlock(), &read))
                return false;
            read.leftOut |= kLeftOutExifDamaged;
        }
        catch (...)
        {
            return false;
        }
    }
    read.makerSegments = gJpegMakerSegments(bytes, size);
    *out = std::move(read);
    return true;
}
