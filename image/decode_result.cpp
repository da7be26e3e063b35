#include "image/decode_result.h"

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

// [offset, offset + length) lies inside `size` bytes.
bool Inside(uint64_t offset, uint64_t length, size_t size)
{
    return offset <= size && length <= size - offset;
}

bool KnownFailure(int32_t failure)
{
    return failure >= 0 && failure < static_cast<int32_t>(gLoadFailure::Count);
}

bool KnownPixelSize(uint32_t bytesPerPixel)
{
    return bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4 || bytesPerPixel == 8;
}

struct gBitmapUnloader
{
    void operator()(FIBITMAP* bitmap) const
    {
        FreeImage_Unload(bitmap);
    }
};

struct gTagDeleter
{
    void operator()(FITAG* tag) const
    {
        FreeImage_DeleteTag(tag);
    }
};

// The size of one value of a metadata type, as FreeImage counts it; 0 for
// types it does not know.
unsigned ValueSize(uint32_t type)
{
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 4, 0, 8, 8, 8};
    return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
}

} // namespace

bool gReadDecodeResult(const unsigned char* bytes, size_t size, gDecodeResult* result)
{
    gDecodeResultHeader header;
    if (!bytes || size < sizeof header)
        return false;
    std::memcpy(&header, bytes, sizeof header);
    if (header.magic != kDecodeResultMagic || header.headerBytes != sizeof header || !KnownFailure(header.failure))
        return false;

    *result = gDecodeResult();
    result->failure = static_cast<gLoadFailure>(header.failure);
    result->width = static_cast<int>(header.width > 0x7FFFFFFF ? 0 : header.width);
    result->height = static_cast<int>(header.height > 0x7FFFFFFF ? 0 : header.height);
    if (!Inside(header.messagesOffset, header.messagesBytes, size))
        return false;
    result->messages = header.messagesBytes ? reinterpret_cast<const char*>(bytes + header.messagesOffset) : nullptr;
    result->messagesBytes = static_cast<size_t>(header.messagesBytes);
    if (result->failure != gLoadFailure::None)
        return true;

    const uint64_t pixels = uint64_t(header.width) * header.height;
    if (header.width == 0 || header.height == 0 || pixels > kMaxLoadPixels || !KnownPixelSize(header.bytesPerPixel))
        return false;
    if (header.pixelBytes != gDecodedRowBytes(header.width, header.bytesPerPixel) * header.height ||
        header.pixelOffset % kDecodedPixelsMinimumAlignment != 0 ||
        !Inside(header.pixelOffset, header.pixelBytes, size) || !Inside(header.iccOffset, header.iccBytes, size) ||
        !Inside(header.metadataOffset, header.metadataBytes, size) ||
        !Inside(header.photoMetadataOffset, header.photoMetadataBytes, size))
        return false;

    result->bytesPerPixel = static_cast<int>(header.bytesPerPixel);
    result->dotsPerMeterX = header.dotsPerMeterX;
    result->dotsPerMeterY = header.dotsPerMeterY;
    result->pixels = bytes + header.pixelOffset;
    result->pixelOffset = static_cast<size_t>(header.pixelOffset);
    result->pixelBytes = static_cast<size_t>(header.pixelBytes);
    result->icc = header.iccBytes ? bytes + header.iccOffset : nullptr;
    result->iccBytes = static_cast<size_t>(header.iccBytes);
    result->metadata = header.metadataBytes ? bytes + header.metadataOffset : nullptr;
    result->metadataBytes = static_cast<size_t>(header.metadataBytes);
    result->photoMetadata = header.photoMetadataBytes ? bytes + header.photoMetadataOffset : nullptr;
    result->photoMetadataBytes = static_cast<size_t>(header.photoMetadataBytes);
    return true;
}

FIBITMAP* gMetadataBitmap(const gDecodeResult& result)
{
    std::unique_ptr<FIBITMAP, gBitmapUnloader> bitmap(FreeImage_Allocate(1, 1, 8));
    if (!bitmap)
        return nullptr;
    FreeImage_SetDotsPerMeterX(bitmap.get(), result.dotsPerMeterX);
    FreeImage_SetDotsPerMeterY(bitmap.get(), result.dotsPerMeterY);

    size_t at = 0;
    while (at < result.metadataBytes)
    {
        gMetadataRecordHeader record;
        if (result.metadataBytes - at < sizeof record)
            return nullptr;
        std::memcpy(&record, result.metadata + at, sizeof record);
        at += sizeof record;
        const unsigned valueSize = ValueSize(record.type);
        if (record.model > FIMD_CUSTOM || valueSize == 0 || record.id > 0xFFFF || record.keyBytes == 0 ||
            record.keyBytes > result.metadataBytes - at ||
            record.valueBytes > result.metadataBytes - at - record.keyBytes)
            return nullptr;
        const std::string key(reinterpret_cast<const char*>(result.metadata + at), record.keyBytes);
        at += record.keyBytes;
        const unsigned char* value = result.metadata + at;
        at += record.valueBytes;
        if (key.find('\0') != std::string::npos)
            return nullptr;

        // A tag FreeImage itself refuses (its count and length disagree) is
        // left out; the others still travel with the picture.
        std::unique_ptr<FITAG, gTagDeleter> tag(FreeImage_CreateTag());
        if (!tag)
            return nullptr;
        if (!FreeImage_SetTagKey(tag.get(), key.c_str()) ||
            !FreeImage_SetTagID(tag.get(), static_cast<WORD>(record.id)) ||
            !FreeImage_SetTagType(tag.get(), static_cast<FREE_IMAGE_MDTYPE>(record.type)) ||
            !FreeImage_SetTagCount(tag.get(), record.count) || !FreeImage_SetTagLength(tag.get(), record.valueBytes) ||
            !FreeImage_SetTagValue(tag.get(), value))
            continue;
        FreeImage_SetMetadata(static_cast<FREE_IMAGE_MDMODEL>(record.model), bitmap.get(), key.c_str(), tag.get());
    }
    return bitmap.release();
}
