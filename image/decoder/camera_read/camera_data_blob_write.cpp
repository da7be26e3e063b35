/*
 * Flattens a photograph's metadata into one run of bytes by appending fields in a fixed order,
 * with no field names or offsets. A reader can find a field only by walking those before it, so a
 * change of order or width here must be matched in the shared layout and its reader.
 */
#include "image/decoder/camera_read/camera_data_blob_write.h"

#include "image/camera_data/camera_data_blob_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{

void PutU32(std::vector<unsigned char>* out, uint32_t value)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutF64(std::vector<unsigned char>* out, double value)
{
    // The bits are copied, not converted, so the exact double survives; its low half goes first,
    // and 1.0 ends in F0 3F.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, static_cast<uint32_t>(bits));
    PutU32(out, static_cast<uint32_t>(bits >> 32));
}

void PutPart(std::vector<unsigned char>* out, const unsigned char* data, size_t size)
{
    // The length comes first, so an empty part is still four zero bytes and later fields keep
    // their place.
    PutU32(out, static_cast<uint32_t>(size));
    out->insert(out->end(), data, data + size);
}

} // namespace

std::vector<unsigned char> gSerialisePhotoMetadata(const gPhotoMetadata& metadata)
{
    std::vector<unsigned char> out;
    try
    {
        PutU32(&out, kBlobMagic);
        PutU32(&out, static_cast<uint32_t>(metadata.orientation));
        // Bits 0 and 1 hold the two resolution flags, so both set with nothing left out gives 3.
        PutU32(&out, (metadata.hasExifResolution ? 1u : 0u) | (metadata.resolutionOnlyInExif ? 2u : 0u) |
                         (metadata.leftOut << kLeftOutShift));
        PutF64(&out, metadata.xResolution);
        PutF64(&out, metadata.yResolution);
        PutU32(&out, static_cast<uint32_t>(metadata.resolutionUnit));
        PutPart(&out, metadata.exif.data(), metadata.exif.size());
        // The EXIF bytes above lack this stretch; its place and length let offsets beyond it still
        // be resolved.
        PutU32(&out, static_cast<uint32_t>(metadata.exifHole.at));
        PutU32(&out, static_cast<uint32_t>(metadata.exifHole.bytes));
        PutPart(&out, metadata.iptc.data(), metadata.iptc.size());
        PutPart(&out, reinterpret_cast<const unsigned char*>(metadata.xmp.data()), metadata.xmp.size());
        PutU32(&out, metadata.makerSegments);
        for (const std::vector<uint16_t>& tags : metadata.census.tags)
        {
            // The count is capped exactly as the loop below is, so it equals the number of tags
            // that follow.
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
