// Built transforms kept for reuse: one is handed out again only where it
// converts exactly as a new one would, several threads asking at once share
// one build, a failure is not kept, what is kept stays within its bound in
// bytes and is given back when it goes, and the common ones prepared at start
// are those a photograph without a profile and the display then ask for.

#include "engine/colour_transform_cache.h"
#include "engine/colour_transforms.h"
#include "engine/platform_paths.h"
#include "image/colour_profile/held_profile.h"
#include "mapped_colour_tables.h"
#include "test_pipeline_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace enginetest;

namespace
{
// An RGB profile with the sRGB primaries and a plain gamma curve: a distinct
// gamma makes a profile no earlier test has asked for.
cmsHPROFILE GammaRgbProfile(double gamma)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

// The same profile as written, with other header bytes at `at`; `held`: opened
// as the loader opens a photograph's, on bytes shared with the cache.
cmsHPROFILE WithHeaderBytes(cmsHPROFILE profile, size_t at, const std::vector<unsigned char>& bytes, bool held = false)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> saved(size);
    cmsSaveProfileToMem(profile, saved.data(), &size);
    std::copy(bytes.begin(), bytes.end(), saved.begin() + static_cast<std::ptrdiff_t>(at));
    return held ? gOpenHeldProfile(saved.data(), size) : cmsOpenProfileFromMem(saved.data(), size);
}

// Every 8-bit ARGB colour on a coarse grid, or its 16-bit counterpart.
std::vector<unsigned char> Pixels(cmsUInt32Number format)
{
    std::vector<unsigned char> pixels;
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17)
                for (int channel : {255, r, g, b})
                {
                    if (T_BYTES(format) == 2)
                        pixels.push_back(static_cast<unsigned char>(channel));
                    pixels.push_back(static_cast<unsigned char>(channel));
                }
    return pixels;
}

// What `transform` makes of Pixels(format), in 16-bit Lab.
std::vector<cmsUInt16Number> ToLab(cmsHTRANSFORM transform, cmsUInt32Number format)
{
    const std::vector<unsigned char> pixels = Pixels(format);
    const size_t count = pixels.size() / (4 * T_BYTES(format));
    std::vector<cmsUInt16Number> lab(count * 3);
    cmsDoTransform(transform, pixels.data(), lab.data(), static_cast<cmsUInt32Number>(count));
    return lab;
}

struct Profiles
{
    cmsHPROFILE lab = gCreateLabProfile();
    std::vector<cmsHPROFILE> opened;

    cmsHPROFILE Keep(cmsHPROFILE profile)
    {
        opened.push_back(profile);
        return profile;
    }
    ~Profiles()
    {
        for (cmsHPROFILE profile : opened)
            cmsCloseProfile(profile);
        cmsCloseProfile(lab);
    }
};

// The same profile read back from what LittleCMS writes of it.
cmsHPROFILE ReadBack(cmsHPROFILE profile)
{
    return WithHeaderBytes(profile, 0, {});
}

// A profile made here, as another program wrote it and this one read it.
cmsHPROFILE ReadFromWhatItWrites(cmsHPROFILE made)
{
    cmsHPROFILE read = ReadBack(made);
    cmsCloseProfile(made);
    return read;
}

// The same, carrying a private tag of `bytes` bytes besides what converts.
cmsHPROFILE ReadWithPrivateTag(cmsHPROFILE made, size_t bytes)
{
    const std::vector<unsigned char> filler(bytes, 0x6D);
    const cmsTagSignature privateTag = static_cast<cmsTagSignature>(0x6D7A666CU); // 'mzfl'
    cmsWriteRawTag(made, privateTag, filler.data(), static_cast<cmsUInt32Number>(bytes));
    return ReadFromWhatItWrites(made);
}

std::vector<unsigned char> Written(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

uint32_t BigEndian32(const unsigned char* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// `written` (a matrix-shaper profile as LittleCMS writes it) with its
// colorant tags declaring only their type's 8 bytes, their numbers left in
// the 12 bytes just after; with red's and blue's numbers swapped if asked.
std::vector<unsigned char> WithShortColorants(std::vector<unsigned char> written, bool swapRedAndBlue)
{
    constexpr size_t kTagTableAt = 128;
    constexpr size_t kTagEntryBytes = 12;
    constexpr size_t kTypeBytes = 8;
    constexpr size_t kNumberBytes = 12;
    unsigned char* red = nullptr;
    unsigned char* blue = nullptr;
    const uint32_t tags = BigEndian32(&written[kTagTableAt]);
    for (uint32_t i = 0; i < tags; ++i)
    {
        unsigned char* entry = &written[kTagTableAt + 4 + i * kTagEntryBytes];
        const uint32_t signature = BigEndian32(entry);
        if (signature != cmsSigRedColorantTag && signature != cmsSigGreenColorantTag &&
            signature != cmsSigBlueColorantTag)
            continue;
        entry[8] = entry[9] = entry[10] = 0;
        entry[11] = kTypeBytes;
        unsigned char* numbers = &written[BigEndian32(entry + 4) + kTypeBytes];
        if (signature == cmsSigRedColorantTag)
            red = numbers;
        if (signature == cmsSigBlueColorantTag)
            blue = numbers;
    }
    if (swapRedAndBlue && red && blue)
        std::swap_ranges(red, red + kNumberBytes, blue);
    return written;
}

cmsHPROFILE Read(const std::vector<unsigned char>& bytes)
{
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

// Asks for the input transforms of `count` distinct small profiles read from
// bytes: afterwards the cache holds nothing it held before but the few of
// them it keeps.
void AskForManySmall(Profiles& profiles, double firstGamma, int count)
{
    for (int i = 0; i < count; ++i)
        ASSERT_NE(gSharedTransformFor(profiles.Keep(ReadFromWhatItWrites(GammaRgbProfile(firstGamma + i * 0.01))),
                                      TYPE_ARGB_8, profiles.lab, TYPE_Lab_16),
                  nullptr);
}

TEST(SharedTransforms, AreHandedOutAgainOnlyWhereTheyConvertAsANewOneWould)
{
    Profiles profiles;
    cmsHPROFILE built = profiles.Keep(GammaRgbProfile(1.91));
    cmsHPROFILE first = profiles.Keep(ReadBack(built));
    const gSharedTransform kept = gSharedTransformFor(first, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    ASSERT_NE(kept, nullptr);
    const gSharedTransform engineSrgb =
        gSharedTransformFor(profiles.Keep(gCreateDefaultProfile(TYPE_ARGB_8)), TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    ASSERT_NE(engineSrgb, nullptr);

    struct Case
    {
        const char* name;
        cmsHPROFILE input;
        cmsUInt32Number format;
        const gSharedTransform* sameAs; // null: built anew
    };
    const Case cases[] = {
        {"the same profile again", first, TYPE_ARGB_8, &kept},
        {"a copy read apart", profiles.Keep(ReadBack(built)), TYPE_ARGB_8, &kept},
        {"another creation date", profiles.Keep(WithHeaderBytes(first, 24, {7, 0xE5, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5})),
         TYPE_ARGB_8, &kept},
        {"a profile ID", profiles.Keep(WithHeaderBytes(first, 84, std::vector<unsigned char>(16, 0x5A))), TYPE_ARGB_8,
         &kept},
        {"a byte past the ID", profiles.Keep(WithHeaderBytes(first, 100, {1})), TYPE_ARGB_8, nullptr},
        // The header's fields between the date and the ID: the connection
        // space, then flags, maker, model, attributes, intent, illuminant
        // and creator.
        {"Lab as the connection space", profiles.Keep(WithHeaderBytes(first, 20, {'L', 'a', 'b', ' '})), TYPE_ARGB_8,
         nullptr},
        {"another rendering intent", profiles.Keep(WithHeaderBytes(first, 67, {1})), TYPE_ARGB_8, nullptr},
        {"another creator", profiles.Keep(WithHeaderBytes(first, 83, {'x'})), TYPE_ARGB_8, nullptr},
        {"the same bytes, held as a photograph's", profiles.Keep(WithHeaderBytes(built, 0, {}, true)), TYPE_ARGB_8,
         &kept},
        {"held, with another creation date", profiles.Keep(WithHeaderBytes(first, 30, {9, 9, 9, 9, 9, 9}, true)),
         TYPE_ARGB_8, &kept},
        {"held, a byte past the ID", profiles.Keep(WithHeaderBytes(first, 100, {1}, true)), TYPE_ARGB_8, nullptr},
        {"16-bit pixels", first, TYPE_ARGB_16, nullptr},
        {"another tone curve", profiles.Keep(ReadFromWhatItWrites(GammaRgbProfile(1.92))), TYPE_ARGB_8, nullptr},
        // Built, it holds its gamma and colorants in more precision than
        // the bytes it writes: it converts a little differently.
        {"the same profile built, not read", built, TYPE_ARGB_8, nullptr},
        {"the engine's sRGB again", profiles.Keep(gCreateDefaultProfile(TYPE_ARGB_8)), TYPE_ARGB_8, &engineSrgb},
        {"sRGB built elsewhere", profiles.Keep(cmsCreate_sRGBProfile()), TYPE_ARGB_8, nullptr},
        {"the engine's sRGB read back", profiles.Keep(ReadFromWhatItWrites(gCreateDefaultProfile(TYPE_ARGB_8))),
         TYPE_ARGB_8, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.input, nullptr);
        const gSharedTransform shared = gSharedTransformFor(c.input, c.format, profiles.lab, TYPE_Lab_16);
        ASSERT_NE(shared, nullptr);
        if (c.sameAs)
            EXPECT_EQ(shared, *c.sameAs);
        else
            EXPECT_TRUE(shared != kept && shared != engineSrgb);
        cmsHTRANSFORM fresh = gCreateTransform(c.input, c.format, profiles.lab, TYPE_Lab_16);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(ToLab(shared.get(), c.format), ToLab(fresh, c.format));
        cmsDeleteTransform(fresh);
    }
}

// LittleCMS writes back only a tag's declared bytes, but reads as many
// numbers as its type holds: two profiles that write the same bytes may
// convert differently, and neither may be handed the other's transform.
TEST(SharedTransforms, AreToldApartByTheBytesReadNotByThoseWritten)
{
    Profiles profiles;
    cmsHPROFILE made = GammaRgbProfile(1.83);
    const std::vector<unsigned char> written = Written(made);
    cmsCloseProfile(made);
    cmsHPROFILE first = profiles.Keep(Read(WithShortColorants(written, false)));
    cmsHPROFILE second = profiles.Keep(Read(WithShortColorants(written, true)));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Written before any tag is read: afterwards LittleCMS writes what it read.
    ASSERT_EQ(Written(first), Written(second));

    const gSharedTransform firstShared = gSharedTransformFor(first, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    const gSharedTransform secondShared = gSharedTransformFor(second, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    ASSERT_NE(firstShared, nullptr);
    ASSERT_NE(secondShared, nullptr);
    EXPECT_NE(secondShared, firstShared);

    cmsHTRANSFORM firstFresh = gCreateTransform(first, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    cmsHTRANSFORM secondFresh = gCreateTransform(second, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    ASSERT_NE(firstFresh, nullptr);
    ASSERT_NE(secondFresh, nullptr);
    EXPECT_NE(ToLab(firstFresh, TYPE_ARGB_8), ToLab(secondFresh, TYPE_ARGB_8));
    EXPECT_EQ(ToLab(secondShared.get(), TYPE_ARGB_8), ToLab(secondFresh, TYPE_ARGB_8));
    cmsDeleteTransform(firstFresh);
    cmsDeleteTransform(secondFresh);
}

TEST(SharedTransforms, ThreadsAskingAtOnceShareOneBuild)
{
    constexpr int kThreads = 8;
    std::vector<gSharedTransform> got(kThreads);
    std::mutex mutex;
    std::condition_variable go;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Profiles are not shared between threads: each has its own copy.
            Profiles profiles;
            cmsHPROFILE input = profiles.Keep(ReadFromWhatItWrites(GammaRgbProfile(2.03)));
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++ready;
                go.notify_all();
                go.wait(lock, [&] { return ready == kThreads; });
            }
            got[i] = gSharedTransformFor(input, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(got[0], nullptr);
    for (int i = 1; i < kThreads; ++i)
        EXPECT_EQ(got[i], got[0]) << "thread " << i;
}

TEST(SharedTransforms, AFailureIsNotKeptAndOnlyTheLatestFewAre)
{
    Profiles profiles;
    // A grey profile cannot take RGB pixels: null, each time it is asked,
    // also just after the engine's sRGB, built by the engine as its grey is.
    ASSERT_NE(
        gSharedTransformFor(profiles.Keep(gCreateDefaultProfile(TYPE_ARGB_8)), TYPE_ARGB_8, profiles.lab, TYPE_Lab_16),
        nullptr);
    cmsHPROFILE grey = profiles.Keep(gCreateDefaultProfile(TYPE_GRAY_8));
    EXPECT_EQ(gSharedTransformFor(grey, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16), nullptr);
    EXPECT_EQ(gSharedTransformFor(grey, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16), nullptr);

    // The first of many profiles asked for after it is built again: held
    // here meanwhile, the new one cannot take its place in memory.
    cmsHPROFILE first = profiles.Keep(ReadFromWhatItWrites(GammaRgbProfile(2.11)));
    const gSharedTransform held = gSharedTransformFor(first, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    ASSERT_NE(held, nullptr);
    AskForManySmall(profiles, 2.12, 40);
    EXPECT_NE(gSharedTransformFor(first, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16), held);

    // Only small ones are kept now. A failure whose profile is large would
    // show in the cache's account, were it kept.
    const size_t large = kSharedTransformBytes / 2;
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE largeGrey = profiles.Keep(ReadWithPrivateTag(cmsCreateGrayProfile(cmsD50_xyY(), curve), large));
    cmsFreeToneCurve(curve);
    EXPECT_EQ(gSharedTransformFor(largeGrey, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16), nullptr);
    EXPECT_LT(gSharedTransformBytes(), large);
}

TEST(SharedTransforms, HoldNoMoreThanTheirBoundInBytesAndGiveBackWhatTheyHeld)
{
    Profiles profiles;
    const size_t large = kSharedTransformBytes / 3;
    // Held by the cache alone: it goes when the cache lets it go.
    std::weak_ptr<void> first;
    for (int i = 0; i < 6; ++i)
    {
        cmsHPROFILE input = ReadWithPrivateTag(GammaRgbProfile(2.71 + i * 0.01), large);
        ASSERT_NE(input, nullptr);
        const gSharedTransform shared = gSharedTransformFor(input, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
        cmsCloseProfile(input);
        ASSERT_NE(shared, nullptr);
        if (i == 0)
            first = shared;
        // The one just asked for is kept, its profile's bytes counted.
        EXPECT_GE(gSharedTransformBytes(), large) << i;
        EXPECT_LE(gSharedTransformBytes(), kSharedTransformBytes) << i;
    }
    EXPECT_TRUE(first.expired());

    AskForManySmall(profiles, 2.81, 40);
    EXPECT_LT(gSharedTransformBytes(), large);
}

// A CMYK profile whose 4-input table (to Lab) has `points` a side, as
// LittleCMS writes it: a transform from it holds a precalculated table of
// 33 points a side, 7 MB, far more than the cache's small ones.
std::vector<unsigned char> CmykTableProfile(int points)
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(points), 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            out[0] = static_cast<cmsUInt16Number>(65535 - (in[0] + in[3]) / 2);
            out[1] = static_cast<cmsUInt16Number>(in[1] ^ 0x5A5A);
            out[2] = static_cast<cmsUInt16Number>(in[2]);
            return TRUE;
        },
        nullptr, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    const std::vector<unsigned char> bytes = Written(profile);
    cmsCloseProfile(profile);
    return bytes;
}

// What LittleCMS holds for the transform from `bytes` as `format` to the
// engine's Lab, built apart from the cache.
size_t TransformHolds(const std::vector<unsigned char>& bytes, cmsUInt32Number format, cmsHPROFILE lab)
{
    const auto account = std::make_shared<gColourMemoryAccount>();
    cmsHTRANSFORM transform = nullptr;
    {
        const gColourMemoryCharge charge(account);
        cmsHPROFILE profile = Read(bytes);
        transform = gCreateTransform(profile, format, lab, TYPE_Lab_16);
        cmsCloseProfile(profile);
    }
    EXPECT_NE(transform, nullptr);
    const size_t holds = account->Bytes();
    if (transform)
        cmsDeleteTransform(transform);
    return holds;
}

// A photograph's profile is shared with the cache, not copied: its bytes
// stay while the cache keeps its transforms after the photograph closed it,
// and count once however many transforms are built from it. Each transform
// is charged what LittleCMS holds for it, not what reading the profile took.
TEST(SharedTransforms, ShareAPhotographsProfileAndAreChargedWhatTheyHold)
{
    gMappedColourTablesInScope handler;
    ASSERT_TRUE(handler.mapped);
    Profiles profiles;
    const std::vector<unsigned char> bytes = CmykTableProfile(28);
    const size_t eightBits = TransformHolds(bytes, TYPE_CMYK_8, profiles.lab);
    const size_t sixteenBits = TransformHolds(bytes, TYPE_CMYK_16, profiles.lab);
    ASSERT_GT(eightBits, size_t(1) << 20);
    // The cache holds small transforms alone, each of which it may let go
    // of to make room.
    const std::vector<unsigned char> small = Written(profiles.Keep(GammaRgbProfile(3.3)));
    const size_t smallEntry = small.size() + TransformHolds(small, TYPE_ARGB_8, profiles.lab);
    AskForManySmall(profiles, 3.31, 8);

    cmsHPROFILE photograph = gOpenHeldProfile(bytes.data(), bytes.size());
    ASSERT_NE(photograph, nullptr);
    const std::weak_ptr<const gHeldProfileBytes> held = gHeldBytesOf(photograph);
    const size_t before = gSharedTransformBytes();
    const gSharedTransform first = gSharedTransformFor(photograph, TYPE_CMYK_8, profiles.lab, TYPE_Lab_16);
    const gSharedTransform second = gSharedTransformFor(photograph, TYPE_CMYK_16, profiles.lab, TYPE_Lab_16);
    const size_t added = gSharedTransformBytes() - before;
    cmsCloseProfile(photograph);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(held.expired());
    const size_t own = bytes.size() + eightBits + sixteenBits;
    EXPECT_LE(added, own);
    EXPECT_GE(added + 2 * smallEntry, own);
}

// A transform whose profile alone fits the bound, but not with what
// LittleCMS holds for it, is handed out and not kept: the one asked for
// just before it, which fits beside its profile, stays kept.
TEST(SharedTransforms, OneOverTheBoundOnlyWithWhatLittleCmsHoldsIsNotKept)
{
    gMappedColourTablesInScope handler;
    ASSERT_TRUE(handler.mapped);
    Profiles profiles;
    const std::vector<unsigned char> table = CmykTableProfile(28);
    const size_t holds = TransformHolds(table, TYPE_CMYK_16, profiles.lab);
    ASSERT_GT(holds, size_t(1) << 20);
    cmsHPROFILE large =
        profiles.Keep(ReadWithPrivateTag(Read(table), kSharedTransformBytes - table.size() - holds / 2));
    ASSERT_NE(large, nullptr);
    const size_t largeBytes = Written(large).size();
    ASSERT_LE(largeBytes, kSharedTransformBytes);
    ASSERT_GT(largeBytes + holds, kSharedTransformBytes);

    cmsHPROFILE small = profiles.Keep(ReadFromWhatItWrites(GammaRgbProfile(3.41)));
    const gSharedTransform kept = gSharedTransformFor(small, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    ASSERT_NE(kept, nullptr);

    std::weak_ptr<void> handedOut;
    {
        const gSharedTransform over = gSharedTransformFor(large, TYPE_CMYK_16, profiles.lab, TYPE_Lab_16);
        ASSERT_NE(over, nullptr);
        handedOut = over;
    }
    EXPECT_TRUE(handedOut.expired());
    EXPECT_LT(gSharedTransformBytes(), largeBytes);
    EXPECT_EQ(gSharedTransformFor(small, TYPE_ARGB_8, profiles.lab, TYPE_Lab_16), kept);
}

class CommonTransforms : public PipeLineFixture
{
};

TEST_F(CommonTransforms, AreTheOnesAPhotographWithoutAProfileAndTheDisplayAskFor)
{
    gPrepareCommonTransforms();
    Profiles profiles;
    const gSharedTransform input =
        gSharedTransformFor(profiles.Keep(gCreateDefaultProfile(TYPE_ARGB_8)), TYPE_ARGB_8, profiles.lab, TYPE_Lab_16);
    const gSharedTransform display = gCreateDisplayTransform(profiles.lab, profiles.Keep(gOpenDisplayProfile()));

    pipeLine->SetSourceImage(MakeColourImage(16, 8));
    EXPECT_EQ(pipeLine->GetInputTransform(), input.get());
    EXPECT_EQ(pipeLine->GetDisplayTransform(), display.get());
}
} // namespace
