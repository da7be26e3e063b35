#include "image/camera_data/camera_data_blob.h"

#include "image/camera_data/camera_data_blob_layout.h"
#include "image/camera_data/camera_data_common.h"
#include "image/camera_data/maker_segments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

// The EXIF block's plan, which leaves out what breaks its structure by the
// smallest whole part; the block itself travels unchanged, at its own
// offsets. The EXIF is named as left out only when none of it can be kept.
void PlanExif(gPhotoMetadata* metadata, gCameraBlockPlan* plan)
{
    if (metadata->exif.empty() || gPlanCameraBlock(metadata->exif, metadata->exifHole, metadata->census, plan))
        return;
    metadata->exif.clear();
    metadata->exifHole = gTiffHole();
    *plan = gCameraBlockPlan();
    metadata->leftOut |= kLeftOutExifDamaged;
}

// Each part that breaks a structure or a bound the reading holds is left
// out alone, and named in `leftOut`; the others stay.
void LeaveOutWhatFails(gPhotoMetadata* metadata, gCameraBlockPlan* plan)
{
    PlanExif(metadata, plan);
    if (const unsigned iptcLeftOut = gIptcLeftOut(metadata->iptc))
    {
        metadata->iptc.clear();
        metadata->leftOut |= iptcLeftOut;
    }
    // A packet only as a sound decoding process sends it: text its XMP
    // parser wrote, within the bounds it holds, counted again here.
    if (const unsigned xmpLeftOut = metadata->xmp.empty() ? 0 : gXmpSentLeftOut(metadata->xmp))
    {
        metadata->xmp.clear();
        metadata->leftOut |= xmpLeftOut;
    }
}

// --- Reading the blob (camera_data_blob_layout.h) ---------------------------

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

// A hole lies past the block's header and has held bytes after it, the
// whole within a classic TIFF's offsets and within the source file, of
// `sourceBytes`, which held the block whole (the picture in the hole is the
// file's own); none is 0 bytes at 0. (A block too large to be taken takes
// its hole with it.)
bool SoundHole(size_t held, uint32_t at, uint32_t bytes, uint64_t sourceBytes, gTiffHole* hole)
{
    if (bytes == 0)
        return at == 0;
    if (held == 0)
        return true;
    const uint64_t whole = uint64_t(held) + bytes;
    if (at < 8 || at >= held || whole > 0xFFFFFFF0u || whole > sourceBytes)
        return false;
    hole->at = at;
    hole->bytes = bytes;
    return true;
}

bool ReadFrame(const unsigned char* bytes, size_t size, uint64_t sourceBytes, gPhotoMetadata* read)
{
    gBlobReader reader(bytes, size);
    uint32_t magic, orientation, flags, unit, makerSegments, holeAt, holeBytes;
    unsigned tooLarge = 0;
    if (!reader.U32(&magic) || magic != kBlobMagic || !reader.U32(&orientation) || !reader.U32(&flags) ||
        !reader.F64(&read->xResolution) || !reader.F64(&read->yResolution) || !reader.U32(&unit) ||
        !reader.Part(&read->exif, kMaxCarriedExifBytes, kLeftOutExifTooLarge, &tooLarge) || !reader.U32(&holeAt) ||
        !reader.U32(&holeBytes) || !SoundHole(read->exif.size(), holeAt, holeBytes, sourceBytes, &read->exifHole) ||
        !reader.Part(&read->iptc, kMaxCarriedIptcBytes, kLeftOutIptcTooLarge, &tooLarge) ||
        !reader.Part(&read->xmp, kMaxCarriedXmpBytes, kLeftOutXmpTooLarge, &tooLarge) || !reader.U32(&makerSegments))
        return false;
    for (std::vector<uint16_t>& tags : read->census.tags)
        if (!reader.Tags(&tags))
            return false;
    if (!reader.AtEnd())
        return false;
    // Only the kinds a decoder knows: each is named once, whatever is sent.
    if (orientation < 1 || orientation > 8 || (flags >> kLeftOutShift) > kLeftOutAll || (unit != 2 && unit != 3) ||
        (makerSegments & ~uint32_t(kMakerSegmentsAll)) != 0)
        return false;
    read->makerSegments = makerSegments;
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

// A part sent although named as left out is left out. (One over its bound
// was never taken: ReadFrame named it as left out for that.)
void LeaveOutWhatIsNamedLeftOut(gPhotoMetadata* read)
{
    const unsigned xmpLeftOut =
        kLeftOutXmpUnreadable | kLeftOutXmpTooLarge | kLeftOutXmpTooManyProperties | kLeftOutXmpTooDeep;
    if (read->leftOut & kLeftOutExifTooLarge)
        read->exif.clear();
    if (read->leftOut & kLeftOutIptcTooLarge)
        read->iptc.clear();
    if (read->leftOut & xmpLeftOut)
        read->xmp.clear();
    if (read->leftOut & kLeftOutExifDamaged)
        read->exif.clear();
    if (read->exif.empty())
        read->exifHole = gTiffHole();
    if (read->leftOut & (kLeftOutIptcDamaged | kLeftOutIptcTooManyDatasets))
        read->iptc.clear();
    // A BigTIFF's camera data are not read at all.
    if (read->leftOut & kLeftOutBigTiff)
    {
        read->exif.clear();
        read->exifHole = gTiffHole();
        read->iptc.clear();
        read->xmp.clear();
    }
}

} // namespace

std::unique_ptr<gCheckedPhotoMetadata> gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size,
                                                                 uint64_t sourceBytes)
{
    try
    {
        gPhotoMetadata read;
        if (!ReadFrame(bytes, size, sourceBytes, &read))
            return nullptr;
        // Every bound and structure, checked here, once, before anything in
        // this process reads the parts: a part that breaks one is left out,
        // the rest kept. The save writes what is kept as this check took it,
        // laid out by its plan; no parser reads the parts again.
        LeaveOutWhatIsNamedLeftOut(&read);
        gCameraBlockPlan plan;
        LeaveOutWhatFails(&read, &plan);
        return std::unique_ptr<gCheckedPhotoMetadata>(new gCheckedPhotoMetadata(std::move(read), std::move(plan)));
    }
    catch (...)
    {
        return nullptr;
    }
}
