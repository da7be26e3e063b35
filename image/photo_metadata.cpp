#include "image/photo_metadata.h"

#include "image/shared/exif_tag_numbers.h"
#include "image/shared/iptc_structure_check.h"
#include "image/shared/jpeg_jfif_density.h"
#include "image/shared/jpeg_segments.h"
#include "image/shared/maker_note_rebase.h"
#include "image/shared/tiff_bytes.h"
#include "image/shared/tiff_leave_out.h"
#include "image/shared/tiff_structure_check.h"
#include "image/shared/xmp_property_count.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace
{

void LockXmpToolkit(void* mutex, bool lock)
{
    if (lock)
        static_cast<std::recursive_mutex*>(mutex)->lock();
    else
        static_cast<std::recursive_mutex*>(mutex)->unlock();
}

// Exiv2 reports what it skips on stderr; the results here say what failed.
// Its XMP parser's first initialisation is not safe on two threads at once
// (saves run on worker threads): it happens once, under the guard of a
// function-local static, and hands the XMP toolkit the lock it takes when
// threads register namespaces.
void QuietExiv2()
{
    static std::recursive_mutex xmpToolkit;
    static const bool ready = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpToolkit);
    }();
    (void)ready;
}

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
// bytes show them, so that what Exiv2 could not read counts too (and
// `valueless` is told those that had no value); else from what Exiv2 read.
gCameraCensus SourceCensus(const unsigned char* bytes, size_t size, const Exiv2::ExifData& exif,
                           std::vector<gCameraTag>* valueless)
{
    const unsigned char* block = nullptr;
    size_t blockSize = 0;
    if (gFindExifBlock(bytes, size, &block, &blockSize))
        return gTakeCameraCensus(block, blockSize, valueless);
    const std::vector<unsigned char> encoded = EncodedExif(exif, Exiv2::littleEndian);
    return gTakeCameraCensus(encoded.data(), encoded.size());
}

// What breaks the EXIF's structure is left out by the smallest whole part;
// the EXIF is named as left out only when none of it is left.
void LeaveOutBrokenExif(gPhotoMetadata* metadata)
{
    if (gLeaveOutBrokenParts(&metadata->exif) > 0 && metadata->exif.empty())
        metadata->leftOut |= kLeftOutExifDamaged;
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

// The bounds on the properties, counted from the packet's text: what the
// process that receives the packet checks before Exiv2 reads it, so the
// process that reads the file carries no packet that fails them. A count
// that cannot be completed (its memory refused) fails.
bool XmpTextWithinBounds(const std::string& packet)
{
    try
    {
        const gXmpPropertyCount counted = gCountXmpProperties(packet);
        return counted.all <= kMaxCarriedXmpProperties && counted.mostTogether <= kMaxCarriedXmpPropertiesTogether &&
               counted.namespaces <= kMaxCarriedXmpPropertiesTogether && counted.depth <= kMaxCarriedXmpDepth &&
               counted.namespaceBytes <= kMaxCarriedXmpNamespaceBytes;
    }
    catch (...)
    {
        return false;
    }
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
    if (!XmpTextWithinBounds(packet) || static_cast<size_t>(parsed.count()) > kMaxCarriedXmpProperties ||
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

bool ExifSound(const std::vector<unsigned char>& exif)
{
    return exif.empty() || gTiffStructureSound(exif.data(), exif.size());
}

// Why the IPTC datasets are not carried (gPhotoMetadataLeftOut bits), 0
// when they are.
unsigned IptcLeftOut(const std::vector<unsigned char>& iptc)
{
    size_t datasets = 0;
    if (iptc.empty())
        return 0;
    if (!gIptcStructureSound(iptc.data(), iptc.size(), false, &datasets))
        return kLeftOutIptcDamaged;
    return datasets > kMaxCarriedIptcDatasets ? unsigned(kLeftOutIptcTooManyDatasets) : 0u;
}

bool IptcSound(const std::vector<unsigned char>& iptc)
{
    return IptcLeftOut(iptc) == 0;
}

bool ExifAndIptcSound(const gPhotoMetadata& metadata)
{
    return ExifSound(metadata.exif) && IptcSound(metadata.iptc);
}

// Each part that breaks a structure or a bound the reading holds is left
// out alone, and named in `leftOut`; the others stay.
void LeaveOutWhatFails(gPhotoMetadata* metadata)
{
    LeaveOutBrokenExif(metadata);
    if (const unsigned iptcLeftOut = IptcLeftOut(metadata->iptc))
    {
        metadata->iptc.clear();
        metadata->leftOut |= iptcLeftOut;
    }
    if (!metadata->xmp.empty() && !XmpTextWithinBounds(metadata->xmp))
    {
        metadata->xmp.clear();
        metadata->leftOut |= kLeftOutXmpTooManyProperties;
    }
}

// --- Reading a JPEG's segments ----------------------------------------------

// How many EXIF segments a JPEG has (0 for other files).
size_t ExifSegments(const unsigned char* bytes, size_t size)
{
    size_t segments = 0;
    gForEachJpegSegment(bytes, size, [&](const gJpegSegment& segment) {
        segments += gIsExifSegment(segment) ? 1 : 0;
        return true;
    });
    return segments;
}

// The JPEG's segments before its first scan, without its EXIF segments but
// the one whose block starts at `kept` (none when null), and an end marker:
// what Exiv2 reads of it (the first EXIF segment it finds), at the size of
// the metadata rather than the picture.
std::vector<unsigned char> JpegWithOnlyExif(const unsigned char* bytes, size_t size, const unsigned char* kept)
{
    std::vector<unsigned char> copy;
    size_t from = 0;
    size_t end = std::min<size_t>(size, 2);
    gForEachJpegSegment(bytes, size, [&](const gJpegSegment& segment) {
        if (gIsExifSegment(segment) && segment.data + 6 != kept)
        {
            copy.insert(copy.end(), bytes + from, bytes + segment.at);
            from = segment.at + segment.bytes;
        }
        end = segment.at + segment.bytes;
        return true;
    });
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
void CountOtherExifSegments(const unsigned char* bytes, size_t size, const unsigned char* read, gCameraCensus* census)
{
    gForEachJpegSegment(bytes, size, [&](const gJpegSegment& segment) {
        if (!gIsExifSegment(segment) || segment.data + 6 == read)
            return true;
        const gCameraCensus other = gTakeCameraCensus(segment.data + 6, segment.dataSize - 6);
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
        return true;
    });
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
    if (datasets.empty() || gIptcStructureSound(datasets.data(), datasets.size(), false))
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

// --- The blob handed between the processes ---------------------------------

constexpr uint32_t kBlobMagic = 0x324D505A; // "ZPM2"
// A directory holds no more entries.
constexpr uint32_t kMostCensusTags = 0xFFFF;
// The flags word: bit 0 hasExifResolution, bit 1 resolutionOnlyInExif, then leftOut.
constexpr unsigned kLeftOutShift = 2;

void PutU32(std::vector<unsigned char>* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutF64(std::vector<unsigned char>* out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, static_cast<uint32_t>(bits));
    PutU32(out, static_cast<uint32_t>(bits >> 32));
}

void PutPart(std::vector<unsigned char>* out, const unsigned char* data, size_t size)
{
    PutU32(out, static_cast<uint32_t>(size));
    out->insert(out->end(), data, data + size);
}

class gBlobReader
{
public:
    gBlobReader(const unsigned char* bytes, size_t size) : m_bytes(bytes), m_left(bytes ? size : 0)
    {
    }
    bool U32(uint32_t* value)
    {
        if (m_left < 4)
            return false;
        *value = 0;
        for (int i = 0; i < 4; ++i)
            *value |= uint32_t(m_bytes[i]) << (8 * i);
        Skip(4);
        return true;
    }
    bool F64(double* value)
    {
        uint32_t low, high;
        if (!U32(&low) || !U32(&high))
            return false;
        const uint64_t bits = (uint64_t(high) << 32) | low;
        std::memcpy(value, &bits, sizeof bits);
        return true;
    }
    // Numbers of 16 bits, each sent in 32: their count first.
    bool Tags(std::vector<uint16_t>* tags)
    {
        uint32_t count;
        if (!U32(&count) || count > kMostCensusTags || count > m_left / 4)
            return false;
        tags->resize(count);
        for (uint16_t& tag : *tags)
        {
            uint32_t value;
            if (!U32(&value) || value > 0xFFFF)
                return false;
            tag = static_cast<uint16_t>(value);
        }
        return true;
    }
    // A part larger than `bound` is passed over without a byte of it
    // copied, and `tooLarge` goes into `leftOut`.
    template <class Container> bool Part(Container* part, size_t bound, unsigned tooLarge, unsigned* leftOut)
    {
        uint32_t size;
        if (!U32(&size) || size > m_left)
            return false;
        if (size > bound)
            *leftOut |= tooLarge;
        else
            part->assign(m_bytes, m_bytes + size);
        Skip(size);
        return true;
    }
    bool AtEnd() const
    {
        return m_left == 0;
    }

private:
    void Skip(size_t n)
    {
        m_bytes += n;
        m_left -= n;
    }
    const unsigned char* m_bytes;
    size_t m_left;
};

// --- Writing ----------------------------------------------------------------

template <class Data, class Key> void EraseKey(Data* data, const char* name)
{
    typename Data::iterator found = data->findKey(Key(name));
    while (found != data->end())
    {
        data->erase(found);
        found = data->findKey(Key(name));
    }
}

// --- Makers' notes moved whole ----------------------------------------------

// A makers' note written as the bytes it is: where it stood before the
// write, for re-basing its offsets if they count from the TIFF header.
struct gNoteAsBytes
{
    bool carried = false;
    gPlacedMakerNote from;
};

// Exiv2 writes a note whose tags it read anew, laid out by itself, keeping
// only what it reads as tags: the sub-directories of an Olympus note, read
// as plain values, keep offsets that point at the old place, and some notes
// it writes it cannot read back. A note it read nothing of it moves whole,
// with its old offsets. So a note is written as its bytes (the tags Exiv2
// read of it are taken away), and re-based once written if it counts from
// the TIFF header, whenever its bytes read right in the written file: in
// that file's order (Exiv2 reads a note in the order of the block around
// it, whatever its mark), or when Exiv2 read nothing of it anyway.
// Otherwise Exiv2 writes it anew in the file's order. `from` is the TIFF
// structure `exif` was read from; the note is carried only when it is that
// structure's note byte for byte. A note Exiv2 read nothing of whose values
// cannot be re-based is left out.
gNoteAsBytes CarryMakerNoteAsBytes(Exiv2::ExifData* exif, const unsigned char* from, size_t fromSize,
                                   bool writtenLittle)
{
    gPlacedMakerNote note;
    if (!from || !gFindPlacedMakerNote(from, fromSize, &note))
        return gNoteAsBytes();
    // (Where Exiv2 found the note, and in which order, is no tag of it.)
    bool read = false;
    for (const Exiv2::Exifdatum& tag : *exif)
        read = read || (Exiv2::ExifTags::isMakerGroup(tag.groupName()) && tag.groupName() != "MakerNote");
    Exiv2::ExifData::const_iterator datum = exif->findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    // Exiv2 keeps no bytes of a note whose directory it found too large to
    // read in the block's order (a note left in its camera's order).
    if (datum == exif->end() && !read)
    {
        Exiv2::DataValue value(Exiv2::undefined);
        value.read(from + note.at, static_cast<long>(note.size));
        exif->add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &value);
        datum = exif->findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    }
    if (datum == exif->end() || static_cast<size_t>(datum->size()) != note.size)
        return gNoteAsBytes();
    std::vector<Exiv2::byte> bytes(note.size);
    datum->copy(bytes.data(), Exiv2::littleEndian);
    if (!std::equal(bytes.begin(), bytes.end(), from + note.at))
        return gNoteAsBytes();
    // Exiv2 takes a value outside the note from the block around it. A
    // directory that does not fit the note shows no reader a value of it
    // where it stands: the note goes as it came.
    const bool countsFromHeader = gMakerNoteCountsFromHeader(note.layout);
    if (countsFromHeader && !gMakerNoteCanBeRebased(from + note.at, note))
    {
        if (!read && gMakerNoteDirectoryFits(from + note.at, note))
            EraseKey<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Photo.MakerNote");
        return gNoteAsBytes();
    }
    if (read && note.little != writtenLittle)
        return gNoteAsBytes();
    for (Exiv2::ExifData::iterator tag = exif->begin(); tag != exif->end();)
    {
        const std::string group = tag->groupName();
        tag = Exiv2::ExifTags::isMakerGroup(group) || group == "MakerNote" ? exif->erase(tag) : std::next(tag);
    }
    gNoteAsBytes carried;
    carried.carried = true;
    carried.from = note;
    return carried;
}

// False when the note carried as its bytes is not found whole in `written`
// or cannot be re-based there.
bool RebaseCarriedMakerNote(const gNoteAsBytes& note, unsigned char* written, size_t size)
{
    if (!note.carried)
        return true;
    gPlacedMakerNote now;
    return written && gFindPlacedMakerNote(written, size, &now) && now.size == note.from.size &&
           (!gMakerNoteCountsFromHeader(note.from.layout) || gRebaseMakerNote(written, size, note.from, now.at));
}

// The EXIF of the file `file`, encoded as EncodedExif does, with its makers'
// note carried as its bytes where it can be, re-based for its place in the
// encoding. A note that cannot be re-based is left out (the save names it).
std::vector<unsigned char> EncodedExifWithItsNote(Exiv2::ExifData exif, Exiv2::ByteOrder order,
                                                  const unsigned char* file, size_t size)
{
    const unsigned char* block = nullptr;
    size_t blockSize = 0;
    if (!gFindExifBlock(file, size, &block, &blockSize))
        block = nullptr;
    const gNoteAsBytes note = CarryMakerNoteAsBytes(&exif, block, blockSize, order != Exiv2::bigEndian);
    std::vector<unsigned char> encoded = EncodedExif(exif, order);
    if (RebaseCarriedMakerNote(note, encoded.data(), encoded.size()))
        return encoded;
    EraseKey<Exiv2::ExifData, Exiv2::ExifKey>(&exif, "Exif.Photo.MakerNote");
    return EncodedExif(exif, order);
}

// EXIF as it must read for the saved pixels: upright, their size, no longer
// the camera's colour space (the file embeds its own profile), nothing about
// the camera's compression.
void CorrectExif(Exiv2::ExifData* exif, int width, int height)
{
    Exiv2::ExifThumb(*exif).erase();
    (*exif)["Exif.Image.Orientation"] = uint16_t(1);
    if (exif->findKey(Exiv2::ExifKey("Exif.Photo.ExifVersion")) != exif->end() ||
        exif->findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif->end())
    {
        (*exif)["Exif.Photo.PixelXDimension"] = uint32_t(width);
        (*exif)["Exif.Photo.PixelYDimension"] = uint32_t(height);
        (*exif)["Exif.Photo.ColorSpace"] = uint16_t(0xFFFF); // uncalibrated
    }
    EraseKey<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Photo.ComponentsConfiguration");
    EraseKey<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Photo.CompressedBitsPerPixel");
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
        EraseKey<Exiv2::XmpData, Exiv2::XmpKey>(xmp, stale);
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

// Exiv2 reads whatever metadata the file already holds (the save's own TIFF
// holds none, but a caller may hand any): they are checked as the
// photograph's own metadata are.
bool WrittenMetadataWithinBounds(const unsigned char* tiff, size_t size)
{
    return gTiffStructureSound(tiff, size, [](const gTiffFirstDirectoryEntry& entry) {
        if (entry.tag == TIFFTAG_XMLPACKET)
            return entry.bytes <= kMaxCarriedXmpBytes &&
                   XmpTextWithinBounds(std::string(reinterpret_cast<const char*>(entry.value), entry.bytes));
        // FreeImage writes the IPTC datasets cut to a quarter of their
        // length (Exiv2 reads the whole datasets among them).
        if (entry.tag == TIFFTAG_RICHTIFFIPTC)
        {
            size_t datasets = 0;
            return entry.bytes <= kMaxCarriedIptcBytes &&
                   gIptcStructureSound(entry.value, entry.bytes, true, &datasets) &&
                   datasets <= kMaxCarriedIptcDatasets;
        }
        if (entry.tag == TIFFTAG_PHOTOSHOP)
            return gPhotoshopIptcSound(entry.value, entry.bytes);
        return true;
    });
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
gPhotoMetadataWrite WriteOnce(unsigned char* tiff, size_t size, const gPhotoMetadata& metadata, int width, int height,
                              gWithout without,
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
    const gNoteAsBytes note =
        without < gWithout::MakerNote
            ? CarryMakerNoteAsBytes(&exif, metadata.exif.data(), metadata.exif.size(), gTiffBytes(tiff, size).Little())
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
    if (!RebaseCarriedMakerNote(note, bytes, static_cast<size_t>(written)))
        return failed;
    return finished(bytes, static_cast<size_t>(written), xmpLeftOut);
}

// Exiv2 works on the file in memory (changing it in place, or building the
// whole file anew in a buffer of its own); the finished file is handed to
// `write` from there. A part Exiv2 cannot write is left out, and the write
// tried again: never once the file was handed on.
gPhotoMetadataWrite WriteWithExiv2(unsigned char* tiff, size_t size, const gPhotoMetadata& metadata, int width,
                                   int height, const std::function<bool(const unsigned char*, size_t)>& write,
                                   std::vector<gCameraGroupLoss>* lost)
{
    if (!WrittenMetadataWithinBounds(tiff, size))
        return gPhotoMetadataWrite::MetadataNotWritten;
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
                WriteOnce(tiff, size, metadata, width, height, static_cast<gWithout>(without), finished);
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

void gPreparePhotoMetadata()
{
    try
    {
        QuietExiv2();
    }
    catch (...)
    {
        // The first read tries again, and fails there with its reason.
    }
}

namespace
{

// One read of the file by Exiv2, which is given `exiv2Bytes`: the file's own
// bytes, or a JPEG's with some of its EXIF segments taken out. What else is
// read (the tags the photograph had, the JFIF density) is read from the
// file. False when Exiv2 knows no such file; Exiv2's exceptions pass.
bool ReadOnce(const unsigned char* bytes, size_t size, const std::vector<unsigned char>* exiv2Bytes,
              gPhotoMetadata* read)
{
    Exiv2::Image::AutoPtr image =
        exiv2Bytes ? Exiv2::ImageFactory::open(exiv2Bytes->data(), static_cast<long>(exiv2Bytes->size()))
                   : Exiv2::ImageFactory::open(bytes, static_cast<long>(size));
    if (!image.get())
        return false;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    std::vector<gCameraTag> valueless;
    read->census = SourceCensus(bytes, size, exif, &valueless);
    read->exif = EncodedExifWithItsNote(WithValues(exif, std::move(valueless)), image->byteOrder(), bytes, size);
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
    // The receiving process checks the structure of both before Exiv2
    // reads them: what it would refuse is left out here, the rest sent.
    LeaveOutBrokenExif(read);
    if (const unsigned iptcLeftOut = IptcLeftOut(read->iptc))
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

} // namespace

bool gReadPhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out)
{
    *out = gPhotoMetadata();
    if (!bytes || size == 0 || size > 0x7FFFFFFFu)
        return false;
    gPhotoMetadata read;
    size_t exifSegments = 0;
    try
    {
        QuietExiv2();
        // Of a JPEG's EXIF segments, Exiv2 reads the one the tags the
        // photograph had are counted from.
        exifSegments = ExifSegments(bytes, size);
        const unsigned char* block = nullptr;
        size_t blockSize = 0;
        if (exifSegments > 1 && gFindExifBlock(bytes, size, &block, &blockSize))
        {
            const std::vector<unsigned char> oneExif = JpegWithOnlyExif(bytes, size, block);
            if (!ReadOnce(bytes, size, &oneExif, &read))
                return false;
            CountOtherExifSegments(bytes, size, block, &read.census);
        }
        else if (!ReadOnce(bytes, size, nullptr, &read))
            return false;
    }
    catch (...)
    {
        // Exiv2 throws on damaged files (and can throw std::bad_alloc and
        // others on hostile ones). A JPEG's EXIF that Exiv2 cannot read
        // costs only itself: the rest is read without it. Otherwise the
        // picture loads without metadata.
        if (exifSegments == 0)
            return false;
        try
        {
            read = gPhotoMetadata();
            const std::vector<unsigned char> withoutExif = JpegWithOnlyExif(bytes, size, nullptr);
            if (!ReadOnce(bytes, size, &withoutExif, &read))
                return false;
            read.leftOut |= kLeftOutExifDamaged;
        }
        catch (...)
        {
            return false;
        }
    }
    *out = std::move(read);
    return true;
}

std::vector<unsigned char> gSerialisePhotoMetadata(const gPhotoMetadata& metadata)
{
    std::vector<unsigned char> out;
    try
    {
        PutU32(&out, kBlobMagic);
        PutU32(&out, static_cast<uint32_t>(metadata.orientation));
        PutU32(&out, (metadata.hasExifResolution ? 1u : 0u) | (metadata.resolutionOnlyInExif ? 2u : 0u) |
                         (metadata.leftOut << kLeftOutShift));
        PutF64(&out, metadata.xResolution);
        PutF64(&out, metadata.yResolution);
        PutU32(&out, static_cast<uint32_t>(metadata.resolutionUnit));
        PutPart(&out, metadata.exif.data(), metadata.exif.size());
        PutPart(&out, metadata.iptc.data(), metadata.iptc.size());
        PutPart(&out, reinterpret_cast<const unsigned char*>(metadata.xmp.data()), metadata.xmp.size());
        for (const std::vector<uint16_t>& tags : metadata.census.tags)
        {
            PutU32(&out, static_cast<uint32_t>(std::min<size_t>(tags.size(), kMostCensusTags)));
            for (size_t i = 0; i < tags.size() && i < kMostCensusTags; ++i)
                PutU32(&out, tags[i]);
        }
    }
    catch (...)
    {
        // No memory for it: the photograph travels without its metadata.
        out.clear();
    }
    return out;
}

namespace
{

// The blob's frame: false when it is not exactly one well-formed record.
bool ReadFrame(const unsigned char* bytes, size_t size, gPhotoMetadata* read)
{
    gBlobReader reader(bytes, size);
    uint32_t magic, orientation, flags, unit;
    unsigned tooLarge = 0;
    if (!reader.U32(&magic) || magic != kBlobMagic || !reader.U32(&orientation) || !reader.U32(&flags) ||
        !reader.F64(&read->xResolution) || !reader.F64(&read->yResolution) || !reader.U32(&unit) ||
        !reader.Part(&read->exif, kMaxCarriedExifBytes, kLeftOutExifTooLarge, &tooLarge) ||
        !reader.Part(&read->iptc, kMaxCarriedIptcBytes, kLeftOutIptcTooLarge, &tooLarge) ||
        !reader.Part(&read->xmp, kMaxCarriedXmpBytes, kLeftOutXmpTooLarge, &tooLarge))
        return false;
    for (std::vector<uint16_t>& tags : read->census.tags)
        if (!reader.Tags(&tags))
            return false;
    if (!reader.AtEnd())
        return false;
    if (orientation < 1 || orientation > 8 || (flags >> kLeftOutShift) > kLeftOutAll || (unit != 2 && unit != 3))
        return false;
    read->orientation = static_cast<int>(orientation);
    read->hasExifResolution = (flags & 1) != 0;
    read->resolutionOnlyInExif = (flags & 2) != 0;
    read->leftOut = (flags >> kLeftOutShift) | tooLarge;
    read->resolutionUnit = static_cast<int>(unit);
    if (read->resolutionOnlyInExif && !read->hasExifResolution)
        return false;
    return !read->hasExifResolution || (std::isfinite(read->xResolution) && std::isfinite(read->yResolution) &&
                                        read->xResolution > 0 && read->yResolution > 0);
}

// A part over its bound, or sent although named as left out, is left out.
void LeaveOutWhatBreaksItsBound(gPhotoMetadata* read)
{
    const unsigned xmpLeftOut = kLeftOutXmpUnreadable | kLeftOutXmpTooLarge | kLeftOutXmpTooManyProperties;
    if (read->exif.size() > kMaxCarriedExifBytes || (read->leftOut & kLeftOutExifTooLarge))
    {
        if (!read->exif.empty())
            read->leftOut |= kLeftOutExifTooLarge;
        read->exif.clear();
    }
    if (read->iptc.size() > kMaxCarriedIptcBytes || (read->leftOut & kLeftOutIptcTooLarge))
    {
        if (!read->iptc.empty())
            read->leftOut |= kLeftOutIptcTooLarge;
        read->iptc.clear();
    }
    if (read->xmp.size() > kMaxCarriedXmpBytes)
        read->leftOut |= kLeftOutXmpTooLarge;
    if (read->leftOut & xmpLeftOut)
        read->xmp.clear();
    if (read->leftOut & kLeftOutExifDamaged)
        read->exif.clear();
    if (read->leftOut & (kLeftOutIptcDamaged | kLeftOutIptcTooManyDatasets))
        read->iptc.clear();
}

} // namespace

bool gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out)
{
    try
    {
        gPhotoMetadata read;
        if (!ReadFrame(bytes, size, &read))
            return false;
        // Every bound the decoding process holds, checked again before
        // Exiv2 reads the parts in this process: a part that breaks one is
        // left out, the rest kept.
        LeaveOutWhatBreaksItsBound(&read);
        LeaveOutWhatFails(&read);
        *out = std::move(read);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

gPhotoMetadataWrite gWritePhotoMetadata(unsigned char* tiff, size_t size, const gPhotoMetadata& metadata, int width,
                                        int height, const std::function<bool(const unsigned char*, size_t)>& write,
                                        std::vector<gCameraGroupLoss>* lost)
{
    if (!tiff || size == 0 || size > 0x7FFFFFFFu || width <= 0 || height <= 0)
        return gPhotoMetadataWrite::MetadataNotWritten;
    // The write runs inside: its failure is no exception, and an exception
    // (of Exiv2's, or a refused allocation) comes before anything was written.
    try
    {
        if (!ExifAndIptcSound(metadata) || (!metadata.xmp.empty() && !XmpTextWithinBounds(metadata.xmp)))
            return gPhotoMetadataWrite::MetadataNotWritten;
        if (metadata.resolutionOnlyInExif && metadata.hasExifResolution && !SetTiffResolution(tiff, size, metadata))
            return gPhotoMetadataWrite::MetadataNotWritten;
        QuietExiv2();
        return WriteWithExiv2(tiff, size, metadata, width, height, write, lost);
    }
    catch (...)
    {
        return gPhotoMetadataWrite::MetadataNotWritten;
    }
}
