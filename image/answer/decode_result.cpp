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
void CheckCameraData(const unsigned char* bytes, size_t size, gCarriedFromSource* carried)
{
    if (size == 0)
        return;
    carried->photoMetadata = gDeserialisePhotoMetadata(bytes, size);
    carried->photoMetadataLeftOut = !carried->photoMetadata;
}

// A profile's header and its count of tags: the check finds a profile of
// fewer bytes damaged, whatever they hold.
constexpr uint64_t kIccHeaderAndTagCountBytes = 132;

// The check's sums and products stop growing at 2^40 (past any table a
// profile within kMaxIccProfileBytes can hold): none of its figures is larger.
constexpr uint64_t kMostIccCheckCount = uint64_t(1) << 40;

// The segments of one segmented curve: its count is 16 bits, and each
// segment takes at least 12 bytes of its profile.
uint64_t MostCurveSegments(uint64_t profileBytes)
{
    return std::min<uint64_t>(UINT16_MAX, profileBytes / 12);
}

// The figures gCheckIccProfile can give when it refuses a profile of
// `bytes` bytes for `fault`, both ends included: past that fault's bound,
// and no larger than the check can count for a profile of that size.
// Damaged comes without a figure (0); a fault the check never gives (None
// among them), or never for a profile of that size, with none at all.
struct gFigures
{
    uint64_t least, most;
};
gFigures RefusalFigures(gIccProfileFault fault, uint64_t bytes)
{
    const gFigures none{1, 0};
    if (fault == gIccProfileFault::Damaged)
        return {0, 0};
    if (bytes < kIccHeaderAndTagCountBytes)
        return none;
    switch (fault)
    {
    case gIccProfileFault::TooManyTags:
        // The header's 32-bit count, taken before the table it counts.
        return {kMaxIccTags + 1, UINT32_MAX};
    case gIccProfileFault::TooManySteps:
        // Each step of a pipeline takes 8 bytes of its tag's position table,
        // after the tag's first 16; a table past the tag is damaged.
        return {kMaxIccPipelineSteps + 1, (bytes - 16) / 8};
    case gIccProfileFault::TooManyBytesRead:
        // The check stops once past its bound, before the next tag, step or
        // curve: what it counts past the bound is one tag (a lutAtoB's five
        // parts may each name all of the profile, and its header is 32
        // bytes), or one curve and the step that holds it (each within the
        // profile, and kIccBytesPerSegment for each of the curve's segments).
        return {kMaxIccTouchedBytes + 1,
                kMaxIccTouchedBytes +
                    std::max(5 * bytes + 32, 2 * bytes + MostCurveSegments(bytes) * kIccBytesPerSegment)};
    case gIccProfileFault::TooMuchWork:
        // A text may claim four billion records in a few bytes, and a colour
        // table of 16 inputs costs its 2^16 corners at each colour sampled:
        // only the check's own ceiling bounds the work it counts.
        return {kMaxIccWork + 1, kMostIccCheckCount};
    default:
        return none;
    }
}

bool IsACheckRefusal(const gIccProfileCheck& check, uint64_t bytes)
{
    const gFigures figures = RefusalFigures(check.fault, bytes);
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
                       gDecodeResult* result)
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
    CheckCameraData(bytes + header.photoMetadataOffset, static_cast<size_t>(header.photoMetadataBytes),
                    &result->carried);
    return messages();
}
