/*
 * Tests gCheckIccProfile, which passes an ICC profile or names its fault, with profiles crafted to
 * lie on both sides of its bounds. The helpers build profiles with LittleCMS or from raw blocks,
 * then alter single fields or pad them to an exact size. Two of the tests run tables of gCase:
 * each profile goes through the check, the fault is compared, and what passes is opened with
 * LittleCMS as well. Another asks the installed LittleCMS which tags it links, and works out from
 * the answer how large a block may be.
 */
#include "image/colour_profile/icc_profile_check.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "image/answer/decode_result.h"
#include "tests/image/crafted_profiles.h"

namespace
{

// A device link from sRGB to Lab: LittleCMS writes its table as a lutAtoBType
// (version 4) or a lut16Type (version 2).
gProfileBytes DeviceLink(double version)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
    // The link is sampled from the transform, so the transform must live until this call returns.
    // The two source profiles are needed only while the transform is created. The version given
    // here decides how the table is stored when the link is saved.
    cmsHPROFILE link = cmsTransform2DeviceLink(transform, version, 0);
    cmsDeleteTransform(transform);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return gSavedProfile(link);
}

gProfileBytes GreyProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // Creating the profile stores a copy of the curve in it, so the curve can be freed before the
    // profile is saved.
    cmsFreeToneCurve(curve);
    return gSavedProfile(grey);
}

gProfileBytes WithPipeline(const gProfileBytes& pipeline)
{
    // The 0 is an index into the list of blocks: the tag D2B0 names the pipeline, which is the
    // only block added.
    return gSrgbProfileWith({{gSignature("D2B0"), 0}}, {pipeline});
}

// The sRGB profile with `count` further tags, all naming one small block.
gProfileBytes WithTags(uint32_t count)
{
    // A textType of 10 bytes: its signature, four reserved zero bytes, one letter and the
    // terminating zero.
    gProfileBytes text = {'t', 'e', 'x', 't', 0, 0, 0, 0, 'a', 0};
    std::vector<gCraftedTag> tags;
    // Adding i to the signature gives each tag a number of its own, such as 'priv', 'priw' and
    // 'prix', while index 0 keeps them all on the one text block. The profile therefore grows by
    // little more than a table entry for each tag.
    for (uint32_t i = 0; i < count; ++i)
        tags.push_back({gSignature("priv") + i, 0});
    return gSrgbProfileWith(tags, {text});
}

uint32_t TagsOfSrgb()
{
    // The tag count is a big-endian word at offset 128, so byte 131 is its lowest byte, which is
    // the whole count as long as there are fewer than 256 tags. Callers subtract it from
    // kMaxIccTags so that the profile's own tags and the added ones together meet the bound
    // exactly.
    return static_cast<uint32_t>(gSrgbProfileWith({}, {})[131]);
}

// The offset in the profile of the data of its tag `signature`.
size_t TagAt(const gProfileBytes& profile, uint32_t signature)
{
    // Reads a big-endian word, as ICC files store them. The casts come before the shifts because a
    // byte of 0x80 or more, promoted to int, does not fit a signed 32-bit value once it is shifted
    // by 24.
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(profile[at]) << 24 | static_cast<uint32_t>(profile[at + 1]) << 16 |
               static_cast<uint32_t>(profile[at + 2]) << 8 | profile[at + 3];
    };
    // The tag table starts at 132, after the 128-byte header and the 4-byte count. An entry takes
    // 12 bytes: signature, offset and size, 4 bytes each. Widening the count to size_t keeps the
    // multiplication from wrapping at 32 bits.
    for (size_t entry = 132; entry < 132 + 12 * size_t(word(128)); entry += 12)
    {
        if (word(entry) == signature)
            return word(entry + 4);
    }
    // Marks the running test as failed without ending it; the 0 only gives the caller something to
    // go on with.
    ADD_FAILURE() << "no such tag";
    return 0;
}

// The data of the profile's tag `signature`.
gProfileBytes TagData(const gProfileBytes& profile, uint32_t signature)
{
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(profile[at]) << 24 | static_cast<uint32_t>(profile[at + 1]) << 16 |
               static_cast<uint32_t>(profile[at + 2]) << 8 | profile[at + 3];
    };
    // The same walk over the table as in TagAt, but here the size at entry + 8 is used too, so
    // that exactly the tag's bytes are copied out. They can then be placed in another profile as a
    // block, as NamedOnceIn does.
    for (size_t entry = 132; entry < 132 + 12 * size_t(word(128)); entry += 12)
    {
        if (word(entry) == signature)
            return gProfileBytes(profile.begin() + word(entry + 4),
                                 profile.begin() + word(entry + 4) + word(entry + 8));
    }
    ADD_FAILURE() << "no such tag";
    return {};
}

// A lut8Type of 3 channels and `sides` points a side, as LittleCMS writes it.
gProfileBytes Lut8(uint32_t sides)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // LittleCMS picks the type of an A2B0 tag when the tag is written, from the profile's version
    // and the 8-bit flag. Both therefore have to be set before cmsWriteTag: at version 4 it would
    // write a lutAtoBType, and without the flag a lut16Type.
    cmsSetProfileVersion(srgb, 2.1);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    // Without curves LittleCMS writes a lut8Type without its input and output
    // tables.
    cmsPipelineInsertStage(pipeline, cmsAT_END, gIdentityCurvesStage(3));
    cmsPipelineInsertStage(pipeline, cmsAT_END, gColourTableStage(3, 3, sides, true));
    cmsPipelineInsertStage(pipeline, cmsAT_END, gIdentityCurvesStage(3));
    cmsPipelineSetSaveAs8bitsFlag(pipeline, TRUE);
    // The profile keeps a copy of the pipeline, so the pipeline is freed here although the profile
    // is saved only afterwards.
    cmsWriteTag(srgb, cmsSigAToB0Tag, pipeline);
    cmsPipelineFree(pipeline);
    return TagData(gSavedProfile(srgb), cmsSigAToB0Tag);
}

// The sRGB profile as version 2, with a lut8Type of 3 channels and `sides`
// points a side named by A2B0 and by A2B1, the second naming 4 bytes more:
// not the same bytes, so LittleCMS reads it anew.
gProfileBytes Lut8NamedTwice(uint32_t sides)
{
    gProfileBytes lut = Lut8(sides);
    // The block grows by 4 zero bytes. A2B0 then names the original length and A2B1 the whole
    // block, both from the same offset. With 135 points a side the table alone is 135 * 135 * 135
    // * 3 = 7,381,125 bytes, and twice that once its entries are held at 16 bits.
    lut.resize(lut.size() + 4, 0);
    return gSrgbProfileWith({{cmsSigAToB0Tag, 0, lut.size() - 4}, {cmsSigAToB1Tag, 0}}, {lut});
}

// The sRGB profile with the tag whose data end last made to end `past` bytes
// past the size its header gives, the file's bytes going on beyond.
gProfileBytes TagEndingPastTheHeadersSize(gProfileBytes profile, uint32_t past)
{
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(profile[at]) << 24 | static_cast<uint32_t>(profile[at + 1]) << 16 |
               static_cast<uint32_t>(profile[at + 2]) << 8 | profile[at + 3];
    };
    // Looks for the entry with the greatest offset plus size, starting from the first one. Of
    // several tags with the same end, the strict comparison keeps the one listed first.
    size_t last = 132;
    for (size_t entry = 132; entry < 132 + 12 * size_t(word(128)); entry += 12)
    {
        if (word(entry + 4) + word(entry + 8) > word(last + 4) + word(last + 8))
            last = entry;
    }
    const uint32_t declared = word(0);
    // The 64 extra bytes keep the lengthened tag inside the buffer, for a `past` of up to 64. Only
    // the header's size is then exceeded, so a check that compared tags with the buffer's length
    // alone would miss the fault.
    profile.resize(profile.size() + 64, 0);
    // Offset plus the new size comes to declared + past. If the header gives 3000 bytes, the tag
    // starts at 2960 and `past` is 1, the size becomes 41 and the tag ends at 3001. With `past` 0
    // it ends at 3000, which is still allowed.
    return gWithWord(profile, last + 8, declared + past - word(last + 4));
}

// The sRGB profile with `table` named once, as `signature`, and a private
// tag of zeros that makes it `total` bytes (a multiple of 4).
gProfileBytes NamedOnceIn(uint64_t total, uint32_t signature, const gProfileBytes& table)
{
    // The profile is built once without the filler to learn its size, which depends on how the
    // blocks are laid out.
    const size_t without = gSrgbProfileWith({{signature, 0}}, {table}).size();
    // The 12 bytes are the private tag's own table entry, which the first build lacks. If that
    // build has 1000 bytes and 2000 are wanted, the filler is 988. The subtraction is unsigned, so
    // `total` must be at least `without` + 12.
    const size_t filler = static_cast<size_t>(total) - without - 12;
    const gProfileBytes profile =
        gSrgbProfileWith({{signature, 0}, {gSignature("priv"), 1}}, {table, gProfileBytes(filler, 0)});
    // Fails the test if the sum above no longer matches the layout, since the case would then not
    // lie where its name says.
    EXPECT_EQ(profile.size(), total);
    return profile;
}

// A version 2 RGB profile as LittleCMS writes it, whose three colours share
// one tone curve of 4096 entries (their tags name its bytes alike), with a
// private tag of zeros that makes it `total` bytes (a multiple of 4).
gProfileBytes SharedCurvesIn(uint64_t total)
{
    const auto make = [](uint32_t filler) {
        std::vector<cmsUInt16Number> entries(4096);
        // The last entry is 4095 * 16 = 65520, which still fits in 16 bits, so the curve rises all
        // the way without wrapping.
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = static_cast<cmsUInt16Number>(i * 16);
        cmsToneCurve* curve =
            cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(entries.size()), entries.data());
        // Passing the same pointer three times is what makes LittleCMS link the green and blue
        // curve tags to the red one. Three equal curves at different addresses would be written as
        // tags of their own.
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
        cmsHPROFILE profile = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
        cmsFreeToneCurve(curve);
        cmsSetProfileVersion(profile, 2.1);
        const std::vector<unsigned char> zeros(filler, 0);
        cmsWriteRawTag(profile, static_cast<cmsTagSignature>(gSignature("priv")), zeros.data(), filler);
        return gSavedProfile(profile);
    };
    // Measures everything but the filler. The trial profile already has the private tag, so its
    // 12-byte table entry is counted here and is not subtracted separately as in NamedOnceIn. A
    // trial filler of 4 bytes needs no padding, so taking 4 off again is exact.
    const size_t without = make(4).size() - 4;
    const gProfileBytes profile = make(static_cast<uint32_t>(total - without));
    EXPECT_EQ(profile.size(), total);
    return profile;
}

// One row of a test table; the name appears in the failure message through SCOPED_TRACE.
struct gCase
{
    std::string name;
    gProfileBytes profile;
    gIccProfileFault fault;
    // The number expected beside the fault, such as the count of tags or steps. With 0 the first
    // test does not compare it, and the second test does not use it.
    uint64_t figure;
};

// The expected faults also fix which one is reported when several could apply. A pipeline claiming
// 0x1000000 steps in a tag without room for their positions is Damaged, whereas 10000 steps whose
// positions are really there are TooManySteps.
TEST(IccProfileCheck, SoundProfilesPassAndEveryFaultIsNamed)
{
    const gProfileBytes srgb = gSrgbProfileWith({}, {});
    const gProfileBytes table = gLutAtoB(17, false);
    // With 105 points a side, three channels and 16-bit entries the table has 105 * 105 * 105 * 6
    // = 6,945,750 bytes. Five names of it stand for about 34.7 million bytes, in a profile not
    // much larger than one table.
    const gProfileBytes sharedTable = gLutAtoB(105, true); // five names of a 6.9 MB table
    const gProfileBytes pipeline = WithPipeline(gPipelineNamingOneStep(3, gMatrixStep()));
    // Some cases alter the pipeline from this offset on: its step count is at + 12, and the
    // position table, whose first word is the first step's offset, begins at + 16.
    const size_t pipelineAt = TagAt(pipeline, gSignature("D2B0"));
    const gProfileBytes link4 = DeviceLink(4.3);
    const gProfileBytes link2 = DeviceLink(2.1);

    // Exactly at the bound of bytes read: a name of nearly all of it and one
    // of the rest, the header and tag table counted too.
    const uint64_t block = kMaxIccTouchedBytes - 4096;
    // The header and count take 132 bytes and the two table entries 24, so 4096 - 156 = 3940 bytes
    // remain for the second name. Block, rest and these 156 bytes add up to kMaxIccTouchedBytes
    // exactly, and for that reason the case with rest + 1 expects a figure of one more than the
    // bound.
    const uint64_t rest = kMaxIccTouchedBytes - block - (132 + 2 * 12);
    // A 12 MB table named by the three intents' tags: LittleCMS reads it once
    // when they name the same bytes, once for each when they do not.
    const gProfileBytes largeTable = gLutAtoB(126, false);
    // The tags get the sizes n, n - s and n - 2s, so with 12 all three differ and with 0 all three
    // agree. The table holds 126 * 126 * 126 * 6 = 12,002,256 bytes, so counting it three times
    // comes to about 36 million bytes, against 12 million when it is read once.
    const auto namedByIntents = [&](uint64_t shorter) {
        return gSrgbProfileWith({{cmsSigAToB0Tag, 0},
                                 {cmsSigAToB1Tag, 0, largeTable.size() - shorter},
                                 {cmsSigAToB2Tag, 0, largeTable.size() - 2 * shorter}},
                                {largeTable});
    };

    // Replacing the type's signature is enough, because a lutBtoAType keeps its five offsets in
    // the same places as a lutAtoBType.
    const gProfileBytes sharedBackTable = gWithWord(sharedTable, 0, cmsSigLutBtoAType);

    // Tables that LittleCMS holds in more than their bytes, each named once,
    // in a profile as large as any kept, but for 4 KB: curves of segments
    // around a 15 MB colour table, and tables of 8-bit entries held at 16.
    const uint64_t nearlyLargest = kMaxIccProfileBytes - 4096;
    // Only the tag's data are kept, so that NamedOnceIn can wrap them in a profile of the wanted
    // size. The colour table has 110 * 110 * 110 * 3 entries of 4 bytes, 15,972,000 bytes in all,
    // which leaves room for the curves and the profile's other tags.
    const gProfileBytes segmentsAroundTable =
        TagData(gSrgbProfileWithPipeline({gSegmentedCurvesStage(3, 3, 256), gMatrixStage(),
                                          gColourTableStage(3, 3, 110), gSegmentedCurvesStage(3, 3, 256)}),
                cmsSigDToB0Tag);

    // Sound profiles come first, then damaged ones, then those around the bounds. In the case that
    // wraps round, offset 0xFFFFFFF0 plus size 0x20 is 0x100000010; cut to 32 bits that is 0x10,
    // which would look like an end inside the profile, so the sum has to be made in a wider type.
    // A header giving 140 bytes ends within the first 12-byte table entry, which runs from 132 to
    // 144.
    std::vector<gCase> cases = {
        {"the sRGB profile", srgb, gIccProfileFault::None, 0},
        {"a grey profile", GreyProfile(), gIccProfileFault::None, 0},
        {"a version 4 device link (lutAtoBType)", link4, gIccProfileFault::None, 0},
        {"a version 2 device link (lut16Type)", link2, gIccProfileFault::None, 0},
        {"a lutAtoBType whose offsets name each part once", gSrgbProfileWith({{gSignature("A2B0"), 0}}, {table}),
         gIccProfileFault::None, 0},
        {"a pipeline of three steps naming one matrix", pipeline, gIccProfileFault::None, 0},
        {"a curve set of sampled curves", WithPipeline(gPipelineNamingOneStep(1, gCurveSetStep(256))),
         gIccProfileFault::None, 0},
        {"the version 4 Lab profile (lutAtoBType and lutBtoAType)", gSavedProfile(cmsCreateLab4Profile(nullptr)),
         gIccProfileFault::None, 0},
        {"a colour table read once", WithPipeline(gPipelineNamingOneStep(1, gColourTableStep(50))),
         gIccProfileFault::None, 0},
        {"trailing bytes after the size its header gives",
         [&] {
             // The size in the header stays as it was while the buffer grows. A buffer longer than
             // the header says is accepted; the reverse, a header giving one byte more than there
             // are, is Damaged.
             gProfileBytes padded = srgb;
             padded.resize(padded.size() + 100, 0);
             return padded;
         }(),
         gIccProfileFault::None, 0},

        {"a header giving more bytes than there are", gWithWord(srgb, 0, static_cast<uint32_t>(srgb.size() + 1)),
         gIccProfileFault::Damaged, 0},
        {"a header giving fewer bytes than its tag table", gWithWord(srgb, 0, 140), gIccProfileFault::Damaged, 0},
        {"fewer bytes than a header", gProfileBytes(srgb.begin(), srgb.begin() + 131), gIccProfileFault::Damaged, 0},
        {"a tag past the end", gWithWord(srgb, 132 + 8, static_cast<uint32_t>(srgb.size())), gIccProfileFault::Damaged,
         0},
        {"a tag whose end wraps round", gWithWord(gWithWord(srgb, 132 + 4, 0xFFFFFFF0u), 132 + 8, 0x20),
         gIccProfileFault::Damaged, 0},
        {"a tag ending one byte past the size its header gives", TagEndingPastTheHeadersSize(srgb, 1),
         gIccProfileFault::Damaged, 0},
        {"a tag ending at the size its header gives", TagEndingPastTheHeadersSize(srgb, 0), gIccProfileFault::None, 0},
        {"a pipeline step past its tag", gWithWord(pipeline, pipelineAt + 16, 0xFFFF), gIccProfileFault::Damaged, 0},
        {"a position table past its tag", gWithWord(pipeline, pipelineAt + 12, 0x1000000), gIccProfileFault::Damaged,
         0},
        {"a pipeline's colour table whose grid passes its step",
         WithPipeline(gPipelineNamingOneStep(1,
                                             [] {
                                                 gProfileBytes step = gColourTableStep(5);
                                                 // Byte 12 of the step is the number of points along
                                                 // the first input channel. The step holds 5 * 5 * 5
                                                 // * 3 entries of 4 bytes, 1500 bytes; with 200 in
                                                 // the first place it claims 200 * 5 * 5 * 3 * 4 =
                                                 // 60,000.
                                                 step[12] = 200;
                                                 return step;
                                             }())),
         gIccProfileFault::Damaged, 0},
        {"a sampled curve whose samples pass it",
         WithPipeline(gPipelineNamingOneStep(1,
                                             [] {
                                                 const gProfileBytes step = gCurveSetStep(256);
                                                 // Claims one sample more than the last curve holds.
                                                 // As that curve ends the step, the extra 4 bytes
                                                 // would be read from beyond it.
                                                 return gWithWord(step, gLastSampleCountAt(step), 257);
                                             }())),
         gIccProfileFault::Damaged, 0},
        {"a lutAtoBType offset past its tag",
         gSrgbProfileWith({{gSignature("A2B0"), 0}}, {gWithWord(table, 28, static_cast<uint32_t>(table.size()))}),
         gIccProfileFault::Damaged, 0},
        {"a lutAtoBType colour table whose grid passes its tag", gSrgbProfileWith({{gSignature("A2B0"), 0}}, {[&] {
                                                                                      gProfileBytes grown = table;
                                                                                      // Byte 68 of this block is the table's point count
                                                                                      // for the first channel. Raising it from 17 to 255
                                                                                      // makes the table claim 255 * 17 * 17 * 6 = 442,170
                                                                                      // bytes where 29,478 are present.
                                                                                      grown[32 + 36] = 255;
                                                                                      return grown;
                                                                                  }()}),
         gIccProfileFault::Damaged, 0},
        {"a lutBtoAType offset past its tag",
         gSrgbProfileWith({{cmsSigBToA0Tag, 0}},
                          {gWithWord(gWithWord(table, 0, cmsSigLutBtoAType), 28, static_cast<uint32_t>(table.size()))}),
         gIccProfileFault::Damaged, 0},
        {"a lutAtoBType colour table starting 8 bytes before its tag's end",
         gSrgbProfileWith({{gSignature("A2B0"), 0}}, {gWithWord(table, 24, static_cast<uint32_t>(table.size() - 8))}),
         gIccProfileFault::Damaged, 0},
        {"a lut16Type table whose grid passes its tag",
         [&] {
             gProfileBytes grown = link2;
             // A lut16Type has a single point count for all its channels, at byte 10. With 255 the
             // three channels claim 255 * 255 * 255 * 6 = 99,488,250 bytes, far more than the tag
             // has.
             grown[TagAt(link2, gSignature("A2B0")) + 10] = 255;
             return grown;
         }(),
         gIccProfileFault::Damaged, 0},

        {"as many tags as the bound", WithTags(kMaxIccTags - TagsOfSrgb()), gIccProfileFault::None, 0},
        {"one tag past the bound", WithTags(kMaxIccTags + 1 - TagsOfSrgb()), gIccProfileFault::TooManyTags,
         kMaxIccTags + 1},
        {"a pipeline of 16 steps naming one matrix", WithPipeline(gPipelineNamingOneStep(16, gMatrixStep())),
         gIccProfileFault::None, 0},
        {"as many steps as the bound, naming one matrix: within the steps, not the work",
         WithPipeline(gPipelineNamingOneStep(kMaxIccPipelineSteps, gMatrixStep())), gIccProfileFault::TooMuchWork, 0},
        {"one step past the bound", WithPipeline(gPipelineNamingOneStep(kMaxIccPipelineSteps + 1, gMatrixStep())),
         gIccProfileFault::TooManySteps, kMaxIccPipelineSteps + 1},
        {"10000 steps naming one matrix (90 KB)", WithPipeline(gPipelineNamingOneStep(10000, gMatrixStep())),
         gIccProfileFault::TooManySteps, 10000},
        {"tags naming one block, exactly the bytes of the bound", gProfileOfSharedBlock(block, {block, rest}),
         gIccProfileFault::None, 0},
        {"one byte past the bound", gProfileOfSharedBlock(block, {block, rest + 1}), gIccProfileFault::TooManyBytesRead,
         kMaxIccTouchedBytes + 1},
        {"a lutBtoAType whose five offsets name one 6.9 MB table",
         gSrgbProfileWith({{cmsSigBToA0Tag, 0}}, {sharedBackTable}), gIccProfileFault::TooManyBytesRead, 0},
        {"a 12 MB table the three intents' tags name alike", namedByIntents(0), gIccProfileFault::None, 0},
        {"a 12 MB table the three intents' tags name with different sizes", namedByIntents(12),
         gIccProfileFault::TooManyBytesRead, 0},
        {"a 12 MB table named alike by tags of other kinds, counted for each",
         gSrgbProfileWith({{cmsSigAToB0Tag, 0}, {cmsSigBToA0Tag, 0}, {cmsSigDToB0Tag, 0}}, {largeTable}),
         gIccProfileFault::TooManyBytesRead, 0},
        {"a lutAtoBType whose five offsets name one 2.9 MB table of 8-bit entries, held at 16",
         gSrgbProfileWith({{gSignature("A2B0"), 0}}, {gLutAtoB(100, true, true)}), gIccProfileFault::TooManyBytesRead,
         0},
        {"a 7 MB lut8Type named twice, held at 16 bits", Lut8NamedTwice(135), gIccProfileFault::TooManyBytesRead, 0},
        {"a 1.5 MB colour table named by as many steps as the bound",
         WithPipeline(gPipelineNamingOneStep(kMaxIccPipelineSteps, gColourTableStep(50))),
         gIccProfileFault::TooManyBytesRead, 0},
        {"a lutAtoBType whose five offsets name one 6.9 MB table",
         gSrgbProfileWith({{gSignature("A2B0"), 0}}, {sharedTable}), gIccProfileFault::TooManyBytesRead, 0},
        {"16 MB less 4 KB naming once curves of segments and a table",
         NamedOnceIn(nearlyLargest, cmsSigDToB0Tag, segmentsAroundTable), gIccProfileFault::None, 0},
        {"16 MB less 4 KB whose three tone curves share their bytes", SharedCurvesIn(nearlyLargest),
         gIccProfileFault::None, 0},
        {"16 MB less 4 KB naming once a lut8Type", NamedOnceIn(nearlyLargest, cmsSigAToB0Tag, Lut8(175)),
         gIccProfileFault::None, 0},
        {"16 MB less 4 KB naming once a lutAtoBType of 8-bit entries",
         NamedOnceIn(nearlyLargest, cmsSigAToB0Tag, gLutAtoB(175, false, true)), gIccProfileFault::None, 0},
    };
    // A formula segment of LittleCMS's types 7 and 8 (1 and 2 of the format)
    // has five parameters, of type 6 four: the sampled segment after it lies
    // past them.
    for (const int formula : {7, 8})
    {
        // LittleCMS leaves out the first point of a sampled segment when writing it, because the
        // format takes it from the segment before. The 257 points are therefore stored as 256, and
        // writing 257 into the last count below claims one sample too many.
        const gProfileBytes step = gStepBytes(gSegmentedCurvesStage(3, 2, 257, formula));
        const std::string name =
            "curves of a formula of LittleCMS's type " + std::to_string(formula) + ", then samples";
        // Each formula gives a pair of cases. If the check took the formula segment for shorter or
        // longer than it is, it would look for the sample count in the wrong place, and the two
        // cases could not both come out as expected.
        cases.push_back({name, WithPipeline(gPipelineNamingOneStep(1, step)), gIccProfileFault::None, 0});
        cases.push_back({name + " passing them",
                         WithPipeline(gPipelineNamingOneStep(1, gWithWord(step, gLastSampleCountAt(step), 257))),
                         gIccProfileFault::Damaged, 0});
    }
    for (const gCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const gIccProfileCheck check = gCheckIccProfile(test.profile.data(), test.profile.size());
        EXPECT_EQ(check.fault, test.fault);
        // Cases with a figure of 0 are judged by the fault alone.
        if (test.figure != 0)
        {
            EXPECT_EQ(check.figure, test.figure);
        }
        if (test.fault == gIccProfileFault::None)
        {
            // What passes is a profile LittleCMS opens.
            cmsHPROFILE opened =
                cmsOpenProfileFromMem(test.profile.data(), static_cast<cmsUInt32Number>(test.profile.size()));
            // An expectation, not an assertion, so that one profile LittleCMS refuses does not
            // keep the remaining cases from running. The handle is closed only if there is one.
            EXPECT_NE(opened, nullptr);
            if (opened)
                cmsCloseProfile(opened);
        }
    }
}

// What LittleCMS does with a profile it writes itself: it builds a table of
// every segmented curve and reads every record of a text as it reads them,
// and evaluates every step of a pipeline at each colour it samples for a
// transform. What passes, LittleCMS opens and builds the program's transform
// from.
TEST(IccProfileCheck, AProfileIsBoundedByTheWorkItCostsLittleCms)
{
    // A step of three curves with 1024 segments each. Below, 64 steps name these same bytes, so
    // the file stays small while the curves would have to be built for each step.
    const gProfileBytes step1024 = gStepBytes(gSegmentedCurvesStage(3, 1024, 2));
    // Some rows come in pairs of one shape on either side of the bound: 64 and 256 segments, four
    // and six channels, 1000 and a million languages. The table named 11 times has 44 * 44 * 44 *
    // 12 = 1,022,208 bytes, about 11.2 million in all. That is less than the nearly 16 MB profiles
    // that pass in the test above, so it is the work that stops it and not the bytes read.
    const std::vector<gCase> cases = {
        {"three curves of 64 segments", gSrgbProfileWithPipeline({gSegmentedCurvesStage(3, 64, 8)}),
         gIccProfileFault::None, 0},
        {"curves, matrix, table, curves",
         gSrgbProfileWithPipeline({gSegmentedCurvesStage(3, 3, 256), gMatrixStage(), gColourTableStage(3, 3, 33),
                                   gSegmentedCurvesStage(3, 3, 256)}),
         gIccProfileFault::None, 0},
        {"tables of four channels between three",
         gSrgbProfileWithPipeline({gColourTableStage(3, 4, 2), gColourTableStage(4, 4, 2), gColourTableStage(4, 3, 2)}),
         gIccProfileFault::None, 0},
        {"curves, a table and curves as a lutAtoBType",
         gSrgbProfileWithPipeline({gIdentityCurvesStage(3), gColourTableStage(3, 3, 17, true), gIdentityCurvesStage(3)},
                                  {cmsSigAToB0Tag}),
         gIccProfileFault::None, 0},
        {"three curves of 256 segments", gSrgbProfileWithPipeline({gSegmentedCurvesStage(3, 256, 2)}),
         gIccProfileFault::TooMuchWork, 0},
        {"tables of six channels between three",
         gSrgbProfileWithPipeline({gColourTableStage(3, 6, 2), gColourTableStage(6, 6, 2), gColourTableStage(6, 3, 2)}),
         gIccProfileFault::TooMuchWork, 0},
        {"64 steps naming three curves of 1024 segments", WithPipeline(gPipelineNamingOneStep(64, step1024)),
         gIccProfileFault::TooMuchWork, 0},
        {"a table of 15 channels of 2 points a side between three",
         gSrgbProfileWithPipeline(
             {gColourTableStage(3, 15, 2), gColourTableStage(15, 15, 2), gColourTableStage(15, 3, 2)}),
         gIccProfileFault::TooMuchWork, 0},
        {"a description of 1000 languages", gSrgbProfileDescribedIn(1000), gIccProfileFault::None, 0},
        {"a description of a million languages", gSrgbProfileDescribedIn(1000000), gIccProfileFault::TooMuchWork, 0},
        {"a 1 MB table named 11 times", WithPipeline(gPipelineNamingOneStep(11, gColourTableStep(44))),
         gIccProfileFault::TooMuchWork, 0},
    };
    for (const gCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        const gIccProfileCheck check = gCheckIccProfile(test.profile.data(), test.profile.size());
        EXPECT_EQ(check.fault, test.fault);
        // The exact cost is left open, so the way of estimating work can be tuned without changing
        // this table. What must hold is that the figure reported with the fault really exceeds the
        // bound.
        if (test.fault == gIccProfileFault::TooMuchWork)
        {
            EXPECT_GT(check.figure, kMaxIccWork);
        }
        // A profile that was refused is never handed to LittleCMS here, which spares the test the
        // very work the check is there to prevent.
        if (test.fault != gIccProfileFault::None)
            continue;
        cmsHPROFILE opened =
            cmsOpenProfileFromMem(test.profile.data(), static_cast<cmsUInt32Number>(test.profile.size()));
        // The transform below needs an open profile, so a failure here ends the whole test and not
        // just this case.
        ASSERT_NE(opened, nullptr);
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        // Opening reads little more than the header and the tag table; creating the transform is
        // what makes LittleCMS read the curves and tables and evaluate the pipeline.
        // cmsFLAGS_HIGHRESPRECALC asks for a finer grid of sampled colours, and so for more
        // evaluations.
        cmsHTRANSFORM transform = cmsCreateTransform(opened, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_PERCEPTUAL,
                                                     cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
        EXPECT_NE(transform, nullptr);
        if (transform)
            cmsDeleteTransform(transform);
        cmsCloseProfile(lab);
        cmsCloseProfile(opened);
    }
}

// Tags that name the same bytes are read once where LittleCMS links them,
// and once each where it does not (a private tag, a grey tone curve beside a
// colour's, tags of other kinds): every tag LittleCMS names, each naming one
// block, counted as the installed LittleCMS links them. At the bound, the
// profile passes; with one byte more a block, it does not.
TEST(IccProfileCheck, TagsThatLittleCmsLinksAreReadOnce)
{
    // No signature occurs twice, and the private tag at the end stands for those LittleCMS has no
    // type for. There are 70 entries, so the header and tag table built from them take 132 + 12 *
    // 70 = 972 bytes.
    const std::vector<uint32_t> signatures = {cmsSigAToB0Tag,
                                              cmsSigAToB1Tag,
                                              cmsSigAToB2Tag,
                                              cmsSigBlueColorantTag,
                                              cmsSigBlueTRCTag,
                                              cmsSigBToA0Tag,
                                              cmsSigBToA1Tag,
                                              cmsSigBToA2Tag,
                                              cmsSigCalibrationDateTimeTag,
                                              cmsSigCharTargetTag,
                                              cmsSigChromaticAdaptationTag,
                                              cmsSigChromaticityTag,
                                              cmsSigColorantOrderTag,
                                              cmsSigColorantTableTag,
                                              cmsSigColorantTableOutTag,
                                              cmsSigColorimetricIntentImageStateTag,
                                              cmsSigCopyrightTag,
                                              cmsSigCrdInfoTag,
                                              cmsSigDataTag,
                                              cmsSigDateTimeTag,
                                              cmsSigDeviceMfgDescTag,
                                              cmsSigDeviceModelDescTag,
                                              cmsSigDeviceSettingsTag,
                                              cmsSigDToB0Tag,
                                              cmsSigDToB1Tag,
                                              cmsSigDToB2Tag,
                                              cmsSigDToB3Tag,
                                              cmsSigBToD0Tag,
                                              cmsSigBToD1Tag,
                                              cmsSigBToD2Tag,
                                              cmsSigBToD3Tag,
                                              cmsSigGamutTag,
                                              cmsSigGrayTRCTag,
                                              cmsSigGreenColorantTag,
                                              cmsSigGreenTRCTag,
                                              cmsSigLuminanceTag,
                                              cmsSigMeasurementTag,
                                              cmsSigMediaBlackPointTag,
                                              cmsSigMediaWhitePointTag,
                                              cmsSigNamedColorTag,
                                              cmsSigNamedColor2Tag,
                                              cmsSigOutputResponseTag,
                                              cmsSigPerceptualRenderingIntentGamutTag,
                                              cmsSigPreview0Tag,
                                              cmsSigPreview1Tag,
                                              cmsSigPreview2Tag,
                                              cmsSigProfileDescriptionTag,
                                              cmsSigProfileDescriptionMLTag,
                                              cmsSigProfileSequenceDescTag,
                                              cmsSigProfileSequenceIdTag,
                                              cmsSigPs2CRD0Tag,
                                              cmsSigPs2CRD1Tag,
                                              cmsSigPs2CRD2Tag,
                                              cmsSigPs2CRD3Tag,
                                              cmsSigPs2CSATag,
                                              cmsSigPs2RenderingIntentTag,
                                              cmsSigRedColorantTag,
                                              cmsSigRedTRCTag,
                                              cmsSigSaturationRenderingIntentGamutTag,
                                              cmsSigScreeningDescTag,
                                              cmsSigScreeningTag,
                                              cmsSigTechnologyTag,
                                              cmsSigUcrBgTag,
                                              cmsSigViewingCondDescTag,
                                              cmsSigViewingConditionsTag,
                                              cmsSigVcgtTag,
                                              cmsSigMetaTag,
                                              cmsSigcicpTag,
                                              cmsSigArgyllArtsTag,
                                              gSignature("priv")};
    const gProfileBytes header = gSrgbProfileWith({}, {});
    // Builds a profile by hand in which every signature names the same offset and size. Only the
    // 128 header bytes come from the sRGB profile; the count, the table and the block are written
    // here, with the block directly after the table.
    const auto naming = [&](uint32_t blockBytes) {
        gProfileBytes profile(header.begin(), header.begin() + 128);
        // Appends a word with its highest byte first, the byte order in which the tag table is
        // read.
        const auto put = [&](uint32_t word) {
            for (int shift = 24; shift >= 0; shift -= 8)
                profile.push_back(static_cast<unsigned char>(word >> shift));
        };
        put(static_cast<uint32_t>(signatures.size()));
        const uint32_t block = static_cast<uint32_t>(132 + 12 * signatures.size());
        for (const uint32_t signature : signatures)
        {
            put(signature);
            put(block);
            put(blockBytes);
        }
        // At this point the profile is exactly `block` bytes long, so the resize adds just the
        // block, as zeros.
        profile.resize(block + blockBytes, 0);
        // The copied header still gives the sRGB profile's size, so it is replaced by the real
        // one. Otherwise the check would judge the tags against the wrong end.
        return gWithWord(profile, 0, static_cast<uint32_t>(profile.size()));
    };

    // The tags LittleCMS reads apart.
    const gProfileBytes small = naming(64);
    cmsHPROFILE opened = cmsOpenProfileFromMem(small.data(), static_cast<cmsUInt32Number>(small.size()));
    ASSERT_NE(opened, nullptr);
    // cmsTagLinkedTo gives 0 for a tag that is not linked to another. The sum is thus the number
    // of times the shared block is read: once for each group of linked tags and once for each tag
    // that stands alone.
    uint64_t readApart = 0;
    for (const uint32_t signature : signatures)
        readApart += cmsTagLinkedTo(opened, static_cast<cmsTagSignature>(signature)) == 0 ? 1 : 0;
    cmsCloseProfile(opened);
    // Groups of kinds, and the kinds that stand alone.
    EXPECT_GT(readApart, 20u);
    EXPECT_LT(readApart, signatures.size());

    const uint64_t tableBytes = 132 + 12 * signatures.size();
    // The division rounds down, so readApart blocks of this size still fit, and one byte more in
    // each passes the bound. With a bound of 1000, a table of 100 bytes and 40 reads, 900 / 40
    // gives 22: 100 + 40 * 22 = 980 fits, while 100 + 40 * 23 = 1020 does not.
    const uint32_t atBound = static_cast<uint32_t>((kMaxIccTouchedBytes - tableBytes) / readApart);
    const gProfileBytes passing = naming(atBound);
    const gProfileBytes past = naming(atBound + 1);
    EXPECT_EQ(gCheckIccProfile(passing.data(), passing.size()).fault, gIccProfileFault::None);
    EXPECT_EQ(gCheckIccProfile(past.data(), past.size()).fault, gIccProfileFault::TooManyBytesRead);
}

TEST(IccProfileCheck, NoBytesAreNoProfile)
{
    EXPECT_EQ(gCheckIccProfile(nullptr, 0).fault, gIccProfileFault::Damaged);
    const gProfileBytes srgb = gSrgbProfileWith({}, {});
    // A plausible size must not lead the check to read through a null pointer, so the pointer has
    // to be tested apart from the size.
    EXPECT_EQ(gCheckIccProfile(nullptr, srgb.size()).fault, gIccProfileFault::Damaged);
}

} // namespace
