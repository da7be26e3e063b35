/*
 * Turns the bytes a decoding process left behind into a gDecodeResult, believing nothing in them
 * until it is checked. The header comes first, then the messages, and only for a picture without
 * failure its pixels, colour profile and camera metadata. Each block is given by offset and length
 * and must lie inside the buffer. Nothing but the header is copied: the result points into the
 * caller's bytes, which must outlive it.
 */
#include "image/decode_result.h"

#include <cstring>

namespace
{

// [offset, offset + length) lies inside `size` bytes.
bool Inside(uint64_t offset, uint64_t length, size_t size)
{
    // Subtracting after the first test cannot wrap, while offset + length could. With size 100,
    // offset 90 and length 20, 20 <= 10 fails.
    return offset <= size && length <= size - offset;
}

bool KnownPixelSize(uint32_t bytesPerPixel)
{
    return bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4 || bytesPerPixel == 8;
}

} // namespace

// Takes the raw number, so values outside the enumeration are refused like those not listed.
// TooSlow, Cancelled and NoDecoder, which gRunDecoder returns itself, fall to the default.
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

// On false, `*result` may be untouched or partly filled, and must not be used.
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
    // A refusal's size is not checked further, so one too large for int becomes 0 here: 3000000000
    // gives width 0, and sentWidth keeps the number.
    result->width = static_cast<int>(header.width > 0x7FFFFFFF ? 0 : header.width);
    result->height = static_cast<int>(header.height > 0x7FFFFFFF ? 0 : header.height);
    result->sentWidth = header.width;
    result->sentHeight = header.height;
    if (!Inside(header.messagesOffset, header.messagesBytes, size))
        return false;
    result->messages = header.messagesBytes ? reinterpret_cast<const char*>(bytes + header.messagesOffset) : nullptr;
    result->messagesBytes = static_cast<size_t>(header.messagesBytes);
    // A refusal is a valid answer, with its messages but no picture.
    if (result->failure != gLoadFailure::None)
        return true;

    // Widened before multiplying: 65536 by 65536 would be 0 in 32 bits and pass the bound.
    const uint64_t pixels = uint64_t(header.width) * header.height;
    if (header.width == 0 || header.height == 0 || pixels > kMaxLoadPixels || !KnownPixelSize(header.bytesPerPixel) ||
        header.hadCameraData > 1)
        return false;
    // The alignment is checked on the offset alone, so it holds in memory only if `bytes` is
    // aligned as well.
    if (header.pixelBytes != gDecodedRowBytes(header.width, header.bytesPerPixel) * header.height ||
        header.pixelOffset % kDecodedPixelsMinimumAlignment != 0 ||
        !Inside(header.pixelOffset, header.pixelBytes, size) || !Inside(header.iccOffset, header.iccBytes, size) ||
        !Inside(header.photoMetadataOffset, header.photoMetadataBytes, size))
        return false;

    result->bytesPerPixel = static_cast<int>(header.bytesPerPixel);
    result->dotsPerMeterX = header.dotsPerMeterX;
    result->dotsPerMeterY = header.dotsPerMeterY;
    result->pixels = bytes + header.pixelOffset;
    result->pixelOffset = static_cast<size_t>(header.pixelOffset);
    result->pixelBytes = static_cast<size_t>(header.pixelBytes);
    // A profile left out is one past the bound, and none was sent beside it.
    // No profile passes 4 GB, the most its own header can count; the file's
    // size bounds nothing here, as a PNG's profile is stored compressed.
    if (header.iccBytesLeftOut != 0 &&
        (header.iccBytes != 0 || header.iccBytesLeftOut <= kMaxIccProfileBytes || header.iccBytesLeftOut > UINT32_MAX))
        return false;
    // A profile past the bound is left out unread, as one the decoder left out is.
    if (header.iccBytes > kMaxIccProfileBytes)
        result->iccBytesLeftOut = header.iccBytes;
    else if (header.iccBytes > 0)
    {
        result->icc = bytes + header.iccOffset;
        result->iccBytes = static_cast<size_t>(header.iccBytes);
    }
    else
        result->iccBytesLeftOut = header.iccBytesLeftOut;
    result->hadCameraData = header.hadCameraData == 1;
    result->photoMetadata = header.photoMetadataBytes ? bytes + header.photoMetadataOffset : nullptr;
    result->photoMetadataBytes = static_cast<size_t>(header.photoMetadataBytes);
    return true;
}
