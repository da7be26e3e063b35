#include "image/decode_result.h"
#include "image/freeimage_bitmap.h"
#include "image/metadata_records.h"

// FreeImage after the toolkit: it defines _WINDOWS_, which the toolkit reads as Windows.
#include <FreeImage.h>

#include <algorithm>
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

bool KnownPixelSize(uint32_t bytesPerPixel)
{
    return bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4 || bytesPerPixel == 8;
}

struct gTagDeleter
{
    void operator()(FITAG* tag) const
    {
        FreeImage_DeleteTag(tag);
    }
};

} // namespace

bool gDecoderMaySend(int32_t failure)
{
    switch (static_cast<gLoadFailure>(failure))
    {
    case gLoadFailure::None:
    case gLoadFailure::Unreadable:
    case gLoadFailure::NotAnImage:
    case gLoadFailure::Damaged:
    case gLoadFailure::CameraRaw:
    case gLoadFailure::TooLarge:
    case gLoadFailure::TooLargeForMemory:
    case gLoadFailure::Unsupported:
    case gLoadFailure::DecoderFailed:
    case gLoadFailure::FileSizeLimit:
    case gLoadFailure::Unconfined:
    case gLoadFailure::CallRefused:
        return true;
    default:
        return false;
    }
}

bool gReadDecodeResult(const unsigned char* bytes, size_t size, gDecodeResult* result)
{
    gDecodeResultHeader header;
    if (!bytes || size < sizeof header)
        return false;
    std::memcpy(&header, bytes, sizeof header);
    if (header.magic != kDecodeResultMagic || header.headerBytes != sizeof header || !gDecoderMaySend(header.failure))
        return false;

    *result = gDecodeResult();
    result->failure = static_cast<gLoadFailure>(header.failure);
    result->width = static_cast<int>(header.width > 0x7FFFFFFF ? 0 : header.width);
    result->height = static_cast<int>(header.height > 0x7FFFFFFF ? 0 : header.height);
    result->sentWidth = header.width;
    result->sentHeight = header.height;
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
    // A profile past the bound is left out unread, as one the decoder left out is.
    if (header.iccBytes > kMaxIccProfileBytes)
        result->iccBytesLeftOut = header.iccBytes;
    else if (header.iccBytes > 0)
    {
        // Within the bound, a profile may still make LittleCMS read one of
        // its tables thousands of times: its structure decides before it opens.
        result->iccCheck = gCheckIccProfile(bytes + header.iccOffset, static_cast<size_t>(header.iccBytes));
        if (result->iccCheck.fault != gIccProfileFault::None)
            result->iccBytesLeftOut = header.iccBytes;
        else
        {
            result->icc = bytes + header.iccOffset;
            result->iccBytes = static_cast<size_t>(header.iccBytes);
        }
    }
    else
        result->iccBytesLeftOut = header.iccBytesLeftOut;
    result->metadata = header.metadataBytes ? bytes + header.metadataOffset : nullptr;
    result->metadataBytes = static_cast<size_t>(header.metadataBytes);
    result->photoMetadata = header.photoMetadataBytes ? bytes + header.photoMetadataOffset : nullptr;
    result->photoMetadataBytes = static_cast<size_t>(header.photoMetadataBytes);
    return true;
}

FIBITMAP* gMetadataBitmap(const gDecodeResult& result, gMetadataRecordsLeftOut* leftOut)
{
    gBitmap bitmap(FreeImage_Allocate(1, 1, 8));
    if (!bitmap)
        return nullptr;
    FreeImage_SetDotsPerMeterX(bitmap.get(), result.dotsPerMeterX);
    FreeImage_SetDotsPerMeterY(bitmap.get(), result.dotsPerMeterY);

    gMetadataRecordCheck check;
    size_t at = 0;
    while (at < result.metadataBytes)
    {
        // Past the bound of all records, the rest is counted, not read.
        if (check.Full())
        {
            leftOut->notRead = gMetadataRecordsFrom(result.metadata + at, result.metadataBytes - at);
            leftOut->records += leftOut->notRead;
            break;
        }
        gMetadataRecordHeader record;
        if (result.metadataBytes - at < sizeof record)
        {
            leftOut->Add(gRecordFault::Cut, kMetadataRecordLeftOut, nullptr, 0);
            break;
        }
        std::memcpy(&record, result.metadata + at, sizeof record);
        at += sizeof record;
        const char* key = reinterpret_cast<const char*>(result.metadata + at);
        if (record.keyBytes > result.metadataBytes - at ||
            record.valueBytes > result.metadataBytes - at - record.keyBytes)
        {
            leftOut->Add(gRecordFault::Cut, record.model, key,
                         std::min<size_t>(record.keyBytes, result.metadataBytes - at));
            break;
        }
        at += record.keyBytes;
        const unsigned char* value = result.metadata + at;
        at += record.valueBytes;
        const size_t shownKey = std::min<size_t>(record.keyBytes, kMaxMetadataKeyBytes);
        const gRecordFault fault = check.Check(record, key);
        if (fault != gRecordFault::None)
        {
            leftOut->Add(fault, record.model == kMetadataRecordLeftOut ? record.id : record.model, key, shownKey);
            continue;
        }
        const std::string name(key, record.keyBytes);
        // A tag FreeImage itself refuses is left out too.
        std::unique_ptr<FITAG, gTagDeleter> tag(FreeImage_CreateTag());
        if (!tag)
            return nullptr;
        if (!FreeImage_SetTagKey(tag.get(), name.c_str()) ||
            !FreeImage_SetTagID(tag.get(), static_cast<WORD>(record.id)) ||
            !FreeImage_SetTagType(tag.get(), static_cast<FREE_IMAGE_MDTYPE>(record.type)) ||
            !FreeImage_SetTagCount(tag.get(), record.count) || !FreeImage_SetTagLength(tag.get(), record.valueBytes) ||
            !FreeImage_SetTagValue(tag.get(), value) ||
            !FreeImage_SetMetadata(static_cast<FREE_IMAGE_MDMODEL>(record.model), bitmap.get(), name.c_str(),
                                   tag.get()))
            leftOut->Add(gRecordFault::UnknownType, record.model, key, shownKey);
    }
    return bitmap.release();
}
