#include "image/answer/decode_result.h"

#include "image/camera_data/camera_data_blob.h"
#include "image/answer/decoder_messages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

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

// Whether a picture of `width` x `height` is one the decoding process could
// send after announcing `announced`: its pixels would otherwise be sized by
// the process alone (a picture announced as 64 x 48 and sent at ten thousand
// pixels square is 800 MB the loader maps). An honest result may be turned
// upright (a quarter turn swaps its sides) or a little smaller (a decoder of
// 4 x 4 blocks drops a partial one), never larger. One whose header told no
// size (fax pages and the like announce 0 x 0), or whose announcement the
// service did not see (a decode that ended between two looks), is held to
// the picture of unknown size that its time was set for.
bool AsAnnounced(uint32_t width, uint32_t height, const gAnnouncedPicture& announced)
{
    if (!announced.seen || (announced.width == 0 && announced.height == 0))
        return uint64_t(width) * height <= kUnknownSizePixels;
    return (width <= announced.width && height <= announced.height) ||
           (width <= announced.height && height <= announced.width);
}

// The photograph's camera data, checked; left out when they fail the check
// or find no memory, as a picture without them still loads.
void CheckCameraData(const unsigned char* bytes, size_t size, uint64_t sourceBytes, gCarriedFromSource* carried)
{
    if (size == 0)
        return;
    carried->photoMetadata = gDeserialisePhotoMetadata(bytes, size, sourceBytes);
    carried->photoMetadataLeftOut = !carried->photoMetadata;
}

bool IsACheckRefusal(const gIccProfileCheck& check, uint64_t bytes)
{
    const gIccFigures figures = gIccRefusalFigures(check.fault, bytes);
    return check.figure >= figures.least && check.figure <= figures.most;
}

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

gDecodeResult::gDecodeResult() = default;
gDecodeResult::~gDecodeResult() = default;
gDecodeResult::gDecodeResult(gDecodeResult&&) noexcept = default;
gDecodeResult& gDecodeResult::operator=(gDecodeResult&&) noexcept = default;

bool gReadDecodeResult(const unsigned char* bytes, size_t size, const gAnnouncedPicture& announced,
                       uint64_t sourceBytes, gDecodeResult* result)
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
    // A failure's report is taken with its messages; a picture's, once the
    // whole of it passed.
    const auto messages = [&] {
        result->messages = gBoundedMessageLines(reinterpret_cast<const char*>(bytes + header.messagesOffset),
                                                static_cast<size_t>(header.messagesBytes));
        return true;
    };
    if (result->failure != gLoadFailure::None)
        return messages();

    const uint64_t pixels = uint64_t(header.width) * header.height;
    if (header.width == 0 || header.height == 0 || pixels > kMaxLoadPixels || !KnownPixelSize(header.bytesPerPixel) ||
        header.hadCameraData > 1 || !AsAnnounced(header.width, header.height, announced))
        return false;
    if (header.pixelBytes != gDecodedRowBytes(header.width, header.bytesPerPixel) * header.height ||
        header.pixelOffset % kDecodedPixelsMinimumAlignment != 0 ||
        !Inside(header.pixelOffset, header.pixelBytes, size) || !Inside(header.iccOffset, header.iccBytes, size) ||
        !Inside(header.photoMetadataOffset, header.photoMetadataBytes, size))
        return false;

    result->bytesPerPixel = static_cast<int>(header.bytesPerPixel);
    result->carried.dotsPerMeterX = header.dotsPerMeterX;
    result->carried.dotsPerMeterY = header.dotsPerMeterY;
    result->pixelOffset = static_cast<size_t>(header.pixelOffset);
    result->pixelBytes = static_cast<size_t>(header.pixelBytes);
    // A profile left out is one past the bound, or one within it that the
    // decoder's check refused for a reason that check gives, with a figure
    // it can give for a profile of that size; none was sent beside it. No profile passes 4 GB, the most its own header
    // can count; the file's size bounds nothing here, as a PNG's profile is stored compressed.
    const gIccProfileCheck leftOutCheck{static_cast<gIccProfileFault>(header.iccLeftOutFault), header.iccLeftOutFigure};
    const bool leftOut = header.iccBytesLeftOut != 0;
    if (leftOut && (header.iccBytes != 0 || header.iccBytesLeftOut > UINT32_MAX))
        return false;
    const bool leftOutWithinBound = leftOut && header.iccBytesLeftOut <= kMaxIccProfileBytes;
    const bool hasReason = header.iccLeftOutFault != 0 || header.iccLeftOutFigure != 0;
    if (leftOutWithinBound ? !IsACheckRefusal(leftOutCheck, header.iccBytesLeftOut) : hasReason)
        return false;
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
            result->iccOffset = static_cast<size_t>(header.iccOffset);
            result->iccBytes = static_cast<size_t>(header.iccBytes);
        }
    }
    else
    {
        result->iccBytesLeftOut = header.iccBytesLeftOut;
        result->iccCheck = leftOutCheck;
    }
    result->carried.hadCameraData = header.hadCameraData == 1;
    CheckCameraData(bytes + header.photoMetadataOffset, static_cast<size_t>(header.photoMetadataBytes), sourceBytes,
                    &result->carried);
    return messages();
}
