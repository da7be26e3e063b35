// The one check of what a decoding process sends: only the failures a
// decoder may report, the sides as they were sent, a picture no larger than
// announced, no profile past its bound, camera data and messages checked
// before the loader sees them, and every malformed result refused by the
// rule it breaks.

#include <gtest/gtest.h>

#include "image/decoder/decode_result_writer.h"
#include "image/decode_time/decode_time_limits.h"
#include "image/answer/file_bytes.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "tests/image/crafted_profiles.h"
#include "tests/image/fixture_files.h"

#include <FreeImage.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

const gAnnouncedPicture kAnnounced2x2{true, 2, 2};
// The size of the file decoded: larger than any camera data the results carry.
constexpr uint64_t kSourceBytes = uint64_t(1) << 20;

// A result of a 2 x 2 grey picture: its header, then room for its pixels
// (page-aligned, as the writer puts them), `iccBytes` of profile and
// `cameraData` after them.
struct gResultBytes
{
    gDecodeResultHeader header{};
    gBytes cameraData;

    explicit gResultBytes(uint64_t iccBytes = 0, uint64_t iccBytesLeftOut = 0, const gBytes& camera = {})
        : cameraData(camera)
    {
        header.magic = kDecodeResultMagic;
        header.headerBytes = sizeof header;
        header.width = header.height = 2;
        header.bytesPerPixel = 1;
        header.pixelOffset = kDecodedPixelsAlignment;
        header.pixelBytes = gDecodedRowBytes(2, 1) * 2;
        header.iccOffset = header.pixelOffset + header.pixelBytes;
        header.iccBytes = iccBytes;
        header.iccBytesLeftOut = iccBytesLeftOut;
        header.photoMetadataOffset = header.iccOffset + iccBytes;
        header.photoMetadataBytes = cameraData.size();
        header.messagesOffset = header.photoMetadataOffset + header.photoMetadataBytes;
    }
    // The bytes as sent, `extra` of them past the header's parts.
    gBytes Bytes(size_t extra = 0) const
    {
        gBytes bytes(static_cast<size_t>(header.messagesOffset + header.messagesBytes) + extra, 0);
        std::memcpy(bytes.data(), &header, sizeof header);
        // A profile of no tags, its header giving its size.
        for (size_t i = 0; header.iccBytes >= 132 && i < 4; ++i)
            bytes[static_cast<size_t>(header.iccOffset) + i] =
                static_cast<unsigned char>(header.iccBytes >> (24 - 8 * i));
        std::copy(cameraData.begin(), cameraData.end(), bytes.begin() + static_cast<long>(header.photoMetadataOffset));
        return bytes;
    }
};

// `size` bytes of zeros, `header` at their start, mapped without being
// backed until touched: a picture past the limits costs nothing to send,
// since the check reads no pixel.
class gSentBytes
{
public:
    gSentBytes(const gDecodeResultHeader& header, size_t size) : m_size(size)
    {
        void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping != MAP_FAILED)
        {
            m_data = static_cast<unsigned char*>(mapping);
            std::memcpy(m_data, &header, sizeof header);
        }
    }
    ~gSentBytes()
    {
        if (m_data)
            munmap(m_data, m_size);
    }
    gSentBytes(const gSentBytes&) = delete;
    gSentBytes& operator=(const gSentBytes&) = delete;
    const unsigned char* Data() const
    {
        return m_data;
    }
    size_t Size() const
    {
        return m_size;
    }

private:
    unsigned char* m_data = nullptr;
    size_t m_size;
};

// The end of the parts `header` lays out.
uint64_t EndOf(const gDecodeResultHeader& header)
{
    return header.messagesOffset + header.messagesBytes;
}

// `header` made a picture of `width` x `height`, its parts laid out after its pixels.
void Resized(gDecodeResultHeader& header, uint32_t width, uint32_t height)
{
    header.width = width;
    header.height = height;
    header.pixelBytes = gDecodedRowBytes(width, header.bytesPerPixel) * height;
    header.iccOffset = header.pixelOffset + header.pixelBytes;
    header.photoMetadataOffset = header.iccOffset + header.iccBytes;
    header.messagesOffset = header.photoMetadataOffset + header.photoMetadataBytes;
}

// The profile `result` found in the result at `bytes`.
gBytes ProfileIn(const unsigned char* bytes, const gDecodeResult& result)
{
    return gBytes(bytes + result.iccOffset, bytes + result.iccOffset + result.iccBytes);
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

// `h` made to send no profile but one of `bytes` bytes the decoder's check
// refused for `fault` with `figure`.
void LeftOutFor(gDecodeResultHeader& h, uint64_t bytes, gIccProfileFault fault, uint64_t figure)
{
    h.iccBytes = 0;
    h.iccBytesLeftOut = bytes;
    h.iccLeftOutFault = static_cast<uint32_t>(fault);
    h.iccLeftOutFigure = figure;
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
        ASSERT_TRUE(gReadDecodeResult(bytes.data(), bytes.size(), kAnnounced2x2, kSourceBytes, &result));
        EXPECT_EQ(result.failure, failure);
    }
    for (int32_t failure : {-1, 99})
    {
        const gBytes bytes = FailureResult(failure);
        EXPECT_FALSE(gReadDecodeResult(bytes.data(), bytes.size(), kAnnounced2x2, kSourceBytes, &result)) << failure;
    }
    for (gLoadFailure failure : loaderOnly)
    {
        SCOPED_TRACE(static_cast<int>(failure));
        const gBytes bytes = FailureResult(static_cast<int32_t>(failure));
        EXPECT_FALSE(gReadDecodeResult(bytes.data(), bytes.size(), kAnnounced2x2, kSourceBytes, &result));
    }
}

TEST(DecodeResultReading, AFailureKeepsTheSidesAsSent)
{
    const gBytes bytes = FailureResult(static_cast<int32_t>(gLoadFailure::TooLarge), 0x80000000u, 0xFFFFFFFFu);
    gDecodeResult result;
    ASSERT_TRUE(gReadDecodeResult(bytes.data(), bytes.size(), kAnnounced2x2, kSourceBytes, &result));
    EXPECT_EQ(result.sentWidth, 0x80000000u);
    EXPECT_EQ(result.sentHeight, 0xFFFFFFFFu);
    // No picture has such sides.
    EXPECT_EQ(result.width, 0);
    EXPECT_EQ(result.height, 0);
}

// What passed the check is handed on in the loader's own types: the profile
// copied, the camera data read back, the messages shown safely; camera data
// that fail their check are left out, and the picture still taken.
TEST(DecodeResultReading, AWellFormedResultIsHandedOnChecked)
{
    gPhotoMetadata sent;
    sent.xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
    const gBytes camera = gSerialisePhotoMetadata(sent);
    const gProfileBytes profile = gSrgbProfileWith({}, {});
    gResultBytes written(profile.size(), 0, camera);
    const std::string messages = "first\n\x1b[2Jsecond\n";
    written.header.messagesBytes = messages.size();
    written.header.hadCameraData = 1;
    gBytes bytes = written.Bytes();
    std::copy(profile.begin(), profile.end(), bytes.begin() + static_cast<long>(written.header.iccOffset));
    std::memcpy(bytes.data() + written.header.messagesOffset, messages.data(), messages.size());

    gDecodeResult result;
    ASSERT_TRUE(gReadDecodeResult(bytes.data(), bytes.size(), kAnnounced2x2, kSourceBytes, &result));
    EXPECT_EQ(result.failure, gLoadFailure::None);
    EXPECT_EQ(result.width, 2);
    EXPECT_EQ(result.pixelOffset, kDecodedPixelsAlignment);
    EXPECT_EQ(result.pixelBytes, gDecodedRowBytes(2, 1) * 2);
    EXPECT_EQ(ProfileIn(bytes.data(), result), profile);
    EXPECT_TRUE(result.carried.hadCameraData);
    ASSERT_NE(result.carried.photoMetadata, nullptr);
    EXPECT_EQ(result.carried.photoMetadata->Metadata().xmp, sent.xmp);
    EXPECT_FALSE(result.carried.photoMetadataLeftOut);
    EXPECT_EQ(result.messages, (std::vector<std::string>{"first", "\\x1b[2Jsecond"}));

    const gResultBytes damaged(0, 0, gBytes(40, 0xEE));
    const gBytes damagedBytes = damaged.Bytes();
    ASSERT_TRUE(gReadDecodeResult(damagedBytes.data(), damagedBytes.size(), kAnnounced2x2, kSourceBytes, &result));
    EXPECT_EQ(result.carried.photoMetadata, nullptr);
    EXPECT_TRUE(result.carried.photoMetadataLeftOut);
}

// A picture is taken as its announcement allows it: turned upright, or
// smaller; one of no announced size up to kUnknownSizePixels.
TEST(DecodeResultReading, APictureAsItsAnnouncementAllowsIsTaken)
{
    const struct
    {
        const char* name;
        uint32_t width, height;
        gAnnouncedPicture announced;
    } cases[] = {
        {"as announced", 2, 2, {true, 2, 2}},
        {"turned upright", 4, 1, {true, 1, 4}},
        {"smaller", 2, 2, {true, 4, 3}},
        {"unannounced, at the size of unknown size", 10000, 5000, {false, 0, 0}},
        {"announced as 0 x 0, at the size of unknown size", 5000, 10000, {true, 0, 0}},
    };
    ASSERT_EQ(kUnknownSizePixels, uint64_t(10000) * 5000);
    gDecodeResult result;
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gDecodeResultHeader header = gResultBytes().header;
        Resized(header, item.width, item.height);
        const gSentBytes bytes(header, static_cast<size_t>(EndOf(header)));
        ASSERT_NE(bytes.Data(), nullptr);
        EXPECT_TRUE(gReadDecodeResult(bytes.Data(), bytes.Size(), item.announced, kSourceBytes, &result));
    }
}

// Each row breaks one rule of the result and no other, and is refused
// whole. The bytes sent end where the well-formed result's parts end, or,
// for a row that lays out a picture of its own, where its parts end.
TEST(DecodeResultReading, EachMalformedResultIsRefusedByTheRuleItBreaks)
{
    using gSpoil = void (*)(gDecodeResultHeader&, gAnnouncedPicture&);
    const struct
    {
        const char* rule;
        gSpoil spoil;
        bool laidOut; // the bytes sent end where the spoilt header's parts end
    } cases[] = {
        {"the magic word is the result's", [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.magic ^= 1; }, false},
        {"the header is the loader's size", [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.headerBytes = 8; },
         false},
        {"the failure is a known one", [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.failure = 99; }, false},
        {"a pixel is 1, 2, 4 or 8 bytes",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             h.bytesPerPixel = 3;
             Resized(h, 2, 2);
         },
         true},
        {"the pixels' bytes are the rows'", [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.pixelBytes -= 1; },
         false},
        {"rows are padded to 8 bytes",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             Resized(h, 3, 2);
             h.pixelBytes = 3 * 2;
         },
         true},
        {"the pixels are as aligned as an allocation",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.pixelOffset -= 8; }, false},
        {"the pixels lie inside the result",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.pixelOffset += kDecodedPixelsAlignment; }, false},
        {"a picture has width", [](gDecodeResultHeader& h, gAnnouncedPicture&) { Resized(h, 0, 2); }, true},
        {"a picture has height", [](gDecodeResultHeader& h, gAnnouncedPicture&) { Resized(h, 2, 0); }, true},
        {"a picture is within the pixel limit",
         [](gDecodeResultHeader& h, gAnnouncedPicture& a) {
             Resized(h, 100000, 5001);
             a = gAnnouncedPicture{true, 100000, 5001};
         },
         true},
        {"a picture is no larger than announced",
         [](gDecodeResultHeader&, gAnnouncedPicture& a) {
             a = gAnnouncedPicture{true, 2, 1};
         },
         false},
        {"a picture of no announcement is no larger than a picture of unknown size",
         [](gDecodeResultHeader& h, gAnnouncedPicture& a) {
             Resized(h, 10000, 5001);
             a = gAnnouncedPicture{};
         },
         true},
        {"a picture announced as 0 x 0 is no larger than a picture of unknown size",
         [](gDecodeResultHeader& h, gAnnouncedPicture& a) {
             Resized(h, 5001, 10000);
             a = gAnnouncedPicture{true, 0, 0};
         },
         true},
        {"the profile lies inside the result",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.iccOffset = h.messagesOffset + 1; }, false},
        {"a profile left out within the bound comes with the check's reason",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             h.iccBytes = 0;
             h.iccBytesLeftOut = kMaxIccProfileBytes;
         },
         false},
        {"a reason is one the check gives",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             h.iccBytes = 0;
             h.iccBytesLeftOut = 1000;
             h.iccLeftOutFault = 9;
             h.iccLeftOutFigure = ~uint64_t(0);
         },
         false},
        {"a reason's figure is past its bound",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             h.iccBytes = 0;
             h.iccBytesLeftOut = 1000;
             h.iccLeftOutFault = static_cast<uint32_t>(gIccProfileFault::TooManyTags);
             h.iccLeftOutFigure = kMaxIccTags;
         },
         false},
        // Each figure past its bound, and no larger than the check counts
        // for a profile of 1000 bytes, from which a pipeline of 123 steps
        // fits and a curve of 83 segments.
        {"a too-many-steps figure is past its bound",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             LeftOutFor(h, 1000, gIccProfileFault::TooManySteps, kMaxIccPipelineSteps);
         },
         false},
        {"a bytes-read figure is past its bound",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             LeftOutFor(h, 1000, gIccProfileFault::TooManyBytesRead, kMaxIccTouchedBytes);
         },
         false},
        {"a work figure is past its bound",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             LeftOutFor(h, 1000, gIccProfileFault::TooMuchWork, kMaxIccWork);
         },
         false},
        {"a damaged profile's reason has no figure",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { LeftOutFor(h, 1000, gIccProfileFault::Damaged, 1); }, false},
        {"a count of tags is one a profile's header holds",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             LeftOutFor(h, 1000, gIccProfileFault::TooManyTags, uint64_t(UINT32_MAX) + 1);
         },
         false},
        {"a pipeline's steps fit in its profile",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             LeftOutFor(h, 1000, gIccProfileFault::TooManySteps, (1000 - 16) / 8 + 1);
         },
         false},
        {"the bytes read pass the bound by no more than one tag, or one curve and its step",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             LeftOutFor(h, 1000, gIccProfileFault::TooManyBytesRead,
                        kMaxIccTouchedBytes + 2 * 1000 + 83 * kIccBytesPerSegment + 1);
         },
         false},
        {"the work is within what the check can count",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             LeftOutFor(h, 1000, gIccProfileFault::TooMuchWork, (uint64_t(1) << 40) + 1);
         },
         false},
        {"a profile shorter than its header and count of tags is only damaged",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             LeftOutFor(h, 131, gIccProfileFault::TooManyTags, kMaxIccTags + 1);
         },
         false},
        {"a reason comes only with a profile left out within the bound",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             h.iccLeftOutFault = static_cast<uint32_t>(gIccProfileFault::Damaged);
         },
         false},
        {"a profile left out past the bound comes without a reason",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             h.iccBytes = 0;
             h.iccBytesLeftOut = kMaxIccProfileBytes + 1;
             h.iccLeftOutFault = static_cast<uint32_t>(gIccProfileFault::Damaged);
         },
         false},
        {"a profile left out is no larger than a profile can count",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             h.iccBytes = 0;
             h.iccBytesLeftOut = uint64_t(UINT32_MAX) + 1;
         },
         false},
        {"a profile left out is sent alone",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.iccBytesLeftOut = kMaxIccProfileBytes + 1; }, false},
        {"the camera data lie inside the result",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.photoMetadataBytes = 1 << 20; }, false},
        {"the camera data's offset does not wrap",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.photoMetadataOffset = ~uint64_t(0) - 8; }, false},
        {"the messages lie inside the result",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.messagesBytes = 1 << 20; }, false},
        // Each part ending one byte past the result, the others inside it.
        {"the pixels end inside the result",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) {
             h.iccBytes = h.photoMetadataBytes = h.messagesBytes = 0;
             h.iccOffset = h.photoMetadataOffset = h.messagesOffset = h.pixelOffset + h.pixelBytes - 1;
         },
         true},
        {"the profile ends inside the result", [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.iccBytes += 1; },
         false},
        {"the camera data end inside the result",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.photoMetadataBytes += 1; }, false},
        {"the messages end inside the result", [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.messagesBytes += 1; },
         false},
        {"whether there was camera data is 0 or 1",
         [](gDecodeResultHeader& h, gAnnouncedPicture&) { h.hadCameraData = 2; }, false},
    };
    gDecodeResult result;
    const gDecodeResultHeader written = gResultBytes(16).header;
    const gSentBytes good(written, EndOf(written));
    ASSERT_TRUE(gReadDecodeResult(good.Data(), good.Size(), kAnnounced2x2, kSourceBytes, &result));
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.rule);
        gDecodeResultHeader spoilt = written;
        gAnnouncedPicture announced = kAnnounced2x2;
        item.spoil(spoilt, announced);
        const gSentBytes bytes(spoilt, static_cast<size_t>(item.laidOut ? EndOf(spoilt) : EndOf(written)));
        ASSERT_NE(bytes.Data(), nullptr);
        EXPECT_FALSE(gReadDecodeResult(bytes.Data(), bytes.Size(), announced, kSourceBytes, &result));
    }
    EXPECT_FALSE(gReadDecodeResult(good.Data(), sizeof(gDecodeResultHeader) - 1, kAnnounced2x2, kSourceBytes, &result));
    EXPECT_FALSE(gReadDecodeResult(nullptr, 0, kAnnounced2x2, kSourceBytes, &result));
}

TEST(DecodeResultReading, AProfilePastItsBoundIsLeftOutAndTold)
{
    gDecodeResult result;
    const gBytes within = gResultBytes(kMaxIccProfileBytes).Bytes();
    ASSERT_TRUE(gReadDecodeResult(within.data(), within.size(), kAnnounced2x2, kSourceBytes, &result));
    EXPECT_EQ(result.iccBytes, kMaxIccProfileBytes);
    EXPECT_EQ(result.iccBytesLeftOut, 0u);

    const gBytes over = gResultBytes(kMaxIccProfileBytes + 1).Bytes();
    ASSERT_TRUE(gReadDecodeResult(over.data(), over.size(), kAnnounced2x2, kSourceBytes, &result));
    EXPECT_EQ(result.iccBytes, 0u);
    EXPECT_EQ(result.iccBytesLeftOut, kMaxIccProfileBytes + 1);

    // One the decoder left out is told as it told it, from just past the
    // bound to the most a profile's header can count.
    for (uint64_t size : {kMaxIccProfileBytes + 1, uint64_t(398) << 20, uint64_t(UINT32_MAX)})
    {
        SCOPED_TRACE(size);
        const gBytes leftOut = gResultBytes(0, size).Bytes();
        ASSERT_TRUE(gReadDecodeResult(leftOut.data(), leftOut.size(), kAnnounced2x2, kSourceBytes, &result));
        EXPECT_EQ(result.iccBytes, 0u);
        EXPECT_EQ(result.iccBytesLeftOut, size);
        EXPECT_EQ(result.iccCheck.fault, gIccProfileFault::None);
    }

    // So is one within the bound that the decoder's check refused (a PNG's,
    // which it inflates and checks), with the check's reason: its figure
    // from just past the fault's bound to the most the check counts for a
    // profile of 16 MB.
    const gIccProfileCheck refusals[] = {
        {gIccProfileFault::Damaged, 0},
        {gIccProfileFault::TooManyTags, kMaxIccTags + 1},
        {gIccProfileFault::TooManyTags, UINT32_MAX},
        {gIccProfileFault::TooManySteps, kMaxIccPipelineSteps + 1},
        {gIccProfileFault::TooManySteps, (kMaxIccProfileBytes - 16) / 8},
        {gIccProfileFault::TooManyBytesRead, kMaxIccTouchedBytes + 1},
        {gIccProfileFault::TooManyBytesRead, kMaxIccTouchedBytes + 5 * kMaxIccProfileBytes + 32},
        {gIccProfileFault::TooMuchWork, kMaxIccWork + 1},
        {gIccProfileFault::TooMuchWork, uint64_t(1) << 40}};
    for (const gIccProfileCheck& refusal : refusals)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(refusal.fault)) + ": " + std::to_string(refusal.figure));
        gResultBytes sent(0, kMaxIccProfileBytes);
        sent.header.iccLeftOutFault = static_cast<uint32_t>(refusal.fault);
        sent.header.iccLeftOutFigure = refusal.figure;
        const gBytes leftOut = sent.Bytes();
        ASSERT_TRUE(gReadDecodeResult(leftOut.data(), leftOut.size(), kAnnounced2x2, kSourceBytes, &result));
        EXPECT_EQ(result.iccBytes, 0u);
        EXPECT_EQ(result.iccBytesLeftOut, kMaxIccProfileBytes);
        EXPECT_EQ(result.iccCheck.fault, refusal.fault);
        EXPECT_EQ(result.iccCheck.figure, refusal.figure);
    }
}

// Whatever the decoder's check refuses a profile for, with whatever figure,
// is taken: the profiles here bring each figure close to the most the check
// counts for a profile of their size.
TEST(DecodeResultReading, EveryRefusalOfTheCheckIsTaken)
{
    const gProfileBytes srgb = gSrgbProfileWith({}, {});
    // A colour table that all five parts of a lutAtoB name, named by six
    // tags: the first five read just under the bound, the sixth five times
    // the table more.
    std::vector<gCraftedTag> sixNames;
    for (const cmsTagSignature name :
         {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag})
        sixNames.push_back({name, 0});
    // A text that claims four billion records.
    gProfileBytes text = gWithWord(gProfileBytes(16, 0), 0, cmsSigMultiLocalizedUnicodeType);
    text = gWithWord(text, 8, UINT32_MAX);
    // An 8-bit colour table of 8 MB that all five parts of a lutAtoB name,
    // read after 85 tags that name one block of zeros and take the bytes
    // read to nearly the bound: four parts count the table's bytes again,
    // the colour table twice over.
    const gProfileBytes lastTable = gLutAtoB(139, true, true);
    const uint64_t zeros = (kMaxIccTouchedBytes - (uint64_t(64) << 10)) / 85 / 4 * 4;
    std::vector<gCraftedTag> nearlyBound;
    for (uint32_t i = 0; i < 85; ++i)
        nearlyBound.push_back({gSignature("priv") + i, 0});
    nearlyBound.push_back({cmsSigAToB0Tag, 1});
    // A colour table of 16 inputs and 255 outputs of one point each.
    gProfileBytes wide = gLutAtoB(2, false);
    wide[8] = 16;
    wide[9] = 255;
    const struct
    {
        const char* name;
        gProfileBytes profile;
        gIccProfileFault fault;
    } cases[] = {
        {"four billion tags", gWithWord(srgb, 128, UINT32_MAX), gIccProfileFault::TooManyTags},
        {"a pipeline of 100000 steps",
         gSrgbProfileWith({{cmsSigDToB0Tag, 0}}, {gPipelineNamingOneStep(100000, gMatrixStep())}),
         gIccProfileFault::TooManySteps},
        {"a colour table read five times by each of six tags", gSrgbProfileWith(sixNames, {gLutAtoB(76, true)}),
         gIccProfileFault::TooManyBytesRead},
        // Held at 16 bits: each of the five reads takes twice its bytes.
        {"a colour table of 8 bits read five times",
         gSrgbProfileWith({{cmsSigAToB0Tag, 0}}, {gLutAtoB(160, true, true)}), gIccProfileFault::TooManyBytesRead},
        {"a shared 8-bit colour table read after tags that take nearly the bound",
         gSrgbProfileWith(nearlyBound, {gProfileBytes(static_cast<size_t>(zeros), 0), lastTable}),
         gIccProfileFault::TooManyBytesRead},
        {"a text of four billion records", gSrgbProfileWith({{gSignature("priv"), 0}}, {text}),
         gIccProfileFault::TooMuchWork},
        {"a colour table of 16 inputs and 255 outputs", gSrgbProfileWith({{cmsSigAToB0Tag, 0}}, {wide}),
         gIccProfileFault::TooMuchWork},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gIccProfileCheck check = gCheckIccProfile(item.profile.data(), item.profile.size());
        ASSERT_EQ(check.fault, item.fault);
        gResultBytes sent(0, item.profile.size());
        sent.header.iccLeftOutFault = static_cast<uint32_t>(check.fault);
        sent.header.iccLeftOutFigure = check.figure;
        const gBytes bytes = sent.Bytes();
        gDecodeResult result;
        ASSERT_TRUE(gReadDecodeResult(bytes.data(), bytes.size(), kAnnounced2x2, kSourceBytes, &result))
            << check.figure << " for " << item.profile.size() << " bytes";
        EXPECT_EQ(result.iccCheck.figure, check.figure);
    }
}

// What the decoding process's writer writes, the check takes whole: the
// rows top first in the loader's layout, the profile, the camera data, and
// whether the file held camera data.
TEST(DecodeResultReading, WhatTheWriterWritesIsTakenWhole)
{
    gPhotoMetadata sent;
    sent.xmp =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
    const struct
    {
        const char* name;
        bool hadCameraData;
    } cases[] = {
        {"camera data found", true},
        {"none found", false},
    };
    const gProfileBytes profile = gSrgbProfileWith({}, {});
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        FIBITMAP* picture = MakeFixtureBitmap(FIT_BITMAP, 8, 3, 2);
        ASSERT_NE(picture, nullptr);
        const int file = memfd_create("result", MFD_CLOEXEC);
        ASSERT_GE(file, 0);
        gDecodeResultWriter writer(file);
        const gLoadFailure written =
            writer.WritePicture(picture, picture, gProfileToWrite{profile.data(), -1, 0, profile.size(), 0, {}, {}},
                                gSerialisePhotoMetadata(sent), item.hadCameraData);
        FreeImage_Unload(picture);
        EXPECT_EQ(written, gLoadFailure::None);

        const gFileBytes bytes(file);
        gDecodeResult result;
        ASSERT_TRUE(
            gReadDecodeResult(bytes.Data(), bytes.Size(), gAnnouncedPicture{true, 3, 2}, kSourceBytes, &result));
        close(file);
        EXPECT_EQ(result.width, 3);
        EXPECT_EQ(result.height, 2);
        EXPECT_EQ(result.bytesPerPixel, 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(bytes.Data()[result.pixelOffset + gDecodedRowBytes(3, 1) * y + x], FixtureRed(x, y))
                    << x << ", " << y;
        EXPECT_EQ(ProfileIn(bytes.Data(), result), profile);
        EXPECT_EQ(result.carried.hadCameraData, item.hadCameraData);
        ASSERT_NE(result.carried.photoMetadata, nullptr);
        EXPECT_EQ(result.carried.photoMetadata->Metadata().xmp, sent.xmp);
    }
}

// The writer's colour rows hold each pixel's alpha, red, green and blue at
// every width: a word at a time, and the last pixel, whose word would reach
// past the line, by bytes.
TEST(DecodeResultReading, ColourPixelsReachTheLoaderAtEveryWidth)
{
    for (const unsigned bpp : {24u, 32u})
        for (const unsigned width : {1u, 2u, 3u, 5u, 6u, 7u, 9u, 10u, 13u, 64u, 67u})
        {
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(width) + " pixels wide");
            const unsigned height = 3;
            FIBITMAP* picture =
                FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp));
            ASSERT_NE(picture, nullptr);
            const unsigned bytesPerPixel = bpp / 8;
            for (unsigned line = 0; line < height; ++line)
            {
                BYTE* bytes = FreeImage_GetScanLine(picture, static_cast<int>(line));
                for (unsigned i = 0; i < width * bytesPerPixel; ++i)
                    bytes[i] = static_cast<BYTE>(line * 89 + i * 7 + 1);
            }
            const int file = memfd_create("result", MFD_CLOEXEC);
            ASSERT_GE(file, 0);
            gDecodeResultWriter writer(file);
            EXPECT_EQ(writer.WritePicture(picture, picture, gProfileToWrite{}, {}, false), gLoadFailure::None);
            const gFileBytes written(file);
            gDecodeResult result;
            ASSERT_TRUE(gReadDecodeResult(written.Data(), written.Size(), gAnnouncedPicture{true, width, height},
                                          kSourceBytes, &result));
            close(file);
            ASSERT_EQ(result.bytesPerPixel, 4);
            for (unsigned y = 0; y < height; ++y)
            {
                // FreeImage keeps the bottom row first.
                const BYTE* line = FreeImage_GetScanLine(picture, static_cast<int>(height - 1 - y));
                const unsigned char* row = written.Data() + result.pixelOffset + gDecodedRowBytes(width, 4) * y;
                for (unsigned x = 0; x < width; ++x)
                {
                    const BYTE* in = line + x * bytesPerPixel;
                    const unsigned char expected[4] = {bpp == 32 ? in[FI_RGBA_ALPHA] : BYTE(255), in[FI_RGBA_RED],
                                                       in[FI_RGBA_GREEN], in[FI_RGBA_BLUE]};
                    ASSERT_EQ(std::memcmp(row + 4 * x, expected, 4), 0) << x << ", " << y;
                }
            }
            FreeImage_Unload(picture);
        }
}

} // namespace
