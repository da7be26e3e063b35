// What the loader takes from a decoding process's result: only the failures
// a decoder may report, the sides as they were sent, and no profile past
// its bound.

#include <gtest/gtest.h>

#include "image/decode_result.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

// A result of a 2 x 2 grey picture, with `iccBytes` of profile after its pixels.
gBytes PictureResult(uint64_t iccBytes, uint64_t iccBytesLeftOut = 0)
{
    gDecodeResultHeader header{};
    header.magic = kDecodeResultMagic;
    header.headerBytes = sizeof header;
    header.width = header.height = 2;
    header.bytesPerPixel = 1;
    header.pixelOffset = kDecodedPixelsAlignment;
    header.pixelBytes = gDecodedRowBytes(2, 1) * 2;
    header.iccOffset = header.pixelOffset + header.pixelBytes;
    header.iccBytes = iccBytes;
    header.iccBytesLeftOut = iccBytesLeftOut;
    header.photoMetadataOffset = header.messagesOffset = header.iccOffset + iccBytes;
    gBytes bytes(static_cast<size_t>(header.messagesOffset), 0);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

gBytes FailureResult(int32_t failure, uint32_t width = 0, uint32_t height = 0)
{
    gDecodeResultHeader header{};
    header.magic = kDecodeResultMagic;
    header.headerBytes = sizeof header;
    header.failure = failure;
    header.width = width;
    header.height = height;
    header.messagesOffset = sizeof header;
    gBytes bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

TEST(DecodeResultReading, OnlyFailuresADecoderReportsAreTaken)
{
    // What the decoder reports; the rest the loader alone decides: a decoder
    // that reports one (that the file does not exist, say) failed.
    const gLoadFailure sent[] = {
        gLoadFailure::Unreadable,  gLoadFailure::NotAnImage,    gLoadFailure::Damaged,
        gLoadFailure::CameraRaw,   gLoadFailure::TooLarge,      gLoadFailure::TooLargeForMemory,
        gLoadFailure::Unsupported, gLoadFailure::DecoderFailed, gLoadFailure::FileSizeLimit,
        gLoadFailure::Unconfined,  gLoadFailure::CallRefused,
    };
    const gLoadFailure loaderOnly[] = {
        gLoadFailure::Missing,        gLoadFailure::TooSlow,     gLoadFailure::Cancelled,
        gLoadFailure::NoDecoder,      gLoadFailure::OutOfMemory, gLoadFailure::TooManyOpenFiles,
        gLoadFailure::DecoderCrashed, gLoadFailure::Count,
    };
    EXPECT_EQ(std::size(sent) + std::size(loaderOnly), static_cast<size_t>(gLoadFailure::Count));
    gDecodeResult result;
    for (gLoadFailure failure : sent)
    {
        SCOPED_TRACE(static_cast<int>(failure));
        const gBytes bytes = FailureResult(static_cast<int32_t>(failure));
        ASSERT_TRUE(gReadDecodeResult(bytes.data(), bytes.size(), &result));
        EXPECT_EQ(result.failure, failure);
    }
    for (int32_t failure : {-1, 99})
    {
        const gBytes bytes = FailureResult(failure);
        EXPECT_FALSE(gReadDecodeResult(bytes.data(), bytes.size(), &result)) << failure;
    }
    for (gLoadFailure failure : loaderOnly)
    {
        SCOPED_TRACE(static_cast<int>(failure));
        const gBytes bytes = FailureResult(static_cast<int32_t>(failure));
        EXPECT_FALSE(gReadDecodeResult(bytes.data(), bytes.size(), &result));
    }
}

TEST(DecodeResultReading, AFailureKeepsTheSidesAsSent)
{
    const gBytes bytes = FailureResult(static_cast<int32_t>(gLoadFailure::TooLarge), 0x80000000u, 0xFFFFFFFFu);
    gDecodeResult result;
    ASSERT_TRUE(gReadDecodeResult(bytes.data(), bytes.size(), &result));
    EXPECT_EQ(result.sentWidth, 0x80000000u);
    EXPECT_EQ(result.sentHeight, 0xFFFFFFFFu);
    // No picture has such sides.
    EXPECT_EQ(result.width, 0);
    EXPECT_EQ(result.height, 0);
}

TEST(DecodeResultReading, AProfilePastItsBoundIsLeftOutAndTold)
{
    gDecodeResult result;
    const gBytes within = PictureResult(kMaxIccProfileBytes);
    ASSERT_TRUE(gReadDecodeResult(within.data(), within.size(), &result));
    EXPECT_EQ(result.icc, within.data() + kDecodedPixelsAlignment + gDecodedRowBytes(2, 1) * 2);
    EXPECT_EQ(result.iccBytes, kMaxIccProfileBytes);
    EXPECT_EQ(result.iccBytesLeftOut, 0u);

    const gBytes over = PictureResult(kMaxIccProfileBytes + 1);
    ASSERT_TRUE(gReadDecodeResult(over.data(), over.size(), &result));
    EXPECT_EQ(result.icc, nullptr);
    EXPECT_EQ(result.iccBytes, 0u);
    EXPECT_EQ(result.iccBytesLeftOut, kMaxIccProfileBytes + 1);

    // One the decoder left out is told as it told it, from just past the
    // bound to the most a profile's header can count.
    for (uint64_t size : {kMaxIccProfileBytes + 1, uint64_t(398) << 20, uint64_t(UINT32_MAX)})
    {
        SCOPED_TRACE(size);
        const gBytes leftOut = PictureResult(0, size);
        ASSERT_TRUE(gReadDecodeResult(leftOut.data(), leftOut.size(), &result));
        EXPECT_EQ(result.icc, nullptr);
        EXPECT_EQ(result.iccBytesLeftOut, size);
    }
}

// A left-out size no decoder sends: within the bound (the words would say
// "at 0.0 MB it is larger than any real profile"), past what a profile can
// count, or beside a profile sent.
TEST(DecodeResultReading, AnImpossibleLeftOutProfileIsAMalformedResult)
{
    gDecodeResult result;
    for (uint64_t size : {uint64_t(1), kMaxIccProfileBytes, uint64_t(UINT32_MAX) + 1})
    {
        SCOPED_TRACE(size);
        const gBytes bytes = PictureResult(0, size);
        EXPECT_FALSE(gReadDecodeResult(bytes.data(), bytes.size(), &result));
    }
    const gBytes beside = PictureResult(128, kMaxIccProfileBytes + 1);
    EXPECT_FALSE(gReadDecodeResult(beside.data(), beside.size(), &result));
}

} // namespace
