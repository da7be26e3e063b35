/*
 * Builds ICC profiles as byte vectors, partly through LittleCMS and partly by writing tags by
 * hand, so that a tag table can share, repeat or misstate its data. Stage builders return
 * LittleCMS stages; gStepBytes passes a stage through a saved profile and cuts out its serialised
 * bytes, which gPipelineNaming can then name as often as wanted. Hand-made blocks go back into an
 * sRGB profile through gSrgbProfileWith, which unpacks the saved profile and lets Assemble lay it
 * out again. Numbers are written and read big-endian, as ICC stores them. Stages and profile
 * handles change owner on the way: gSrgbProfileWithPipeline consumes its stages, and gSavedProfile
 * closes the handle it is given.
 */
#include "tests/image/crafted_profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace
{

// High byte first; bits above the low 16 are dropped.
void Put16(gProfileBytes* bytes, uint32_t value)
{
    bytes->push_back(static_cast<unsigned char>(value >> 8));
    bytes->push_back(static_cast<unsigned char>(value));
}

void Put32(gProfileBytes* bytes, uint32_t value)
{
    Put16(bytes, value >> 16);
    Put16(bytes, value & 0xFFFF);
}

// Each byte is widened to unsigned before its shift, so a first byte of 0x80 or more does not run
// into an int's sign bit. The caller must leave four bytes from `at` on.
uint32_t Word(const gProfileBytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

gProfileBytes SrgbBytes()
{
    return gSavedProfile(cmsCreate_sRGBProfile());
}

// The header of `header` (128 bytes), then `tags` naming `blocks`, each block
// on a four-byte boundary.
gProfileBytes Assemble(const gProfileBytes& header, const std::vector<gCraftedTag>& tags,
                       const std::vector<gProfileBytes>& blocks)
{
    gProfileBytes bytes(header.begin(), header.begin() + 128);
    Put32(&bytes, static_cast<uint32_t>(tags.size()));
    std::vector<size_t> at(blocks.size());
    // The bytes so far are 132 (header and tag count), so data starts after 12 bytes per tag. With
    // two tags and blocks of 13 and 8 bytes, the blocks stand at 156 and 172 and the profile ends
    // at 180.
    size_t next = bytes.size() + 12 * tags.size();
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        at[i] = next;
        // Must round as the padding below does, or the offsets in the table would miss their
        // blocks.
        next += (blocks[i].size() + 3) / 4 * 4;
    }
    for (const gCraftedTag& tag : tags)
    {
        Put32(&bytes, tag.signature);
        Put32(&bytes, static_cast<uint32_t>(at[tag.block]));
        // A size of 0 stands for the block's own; another is written as given, even where it does
        // not match the block. Padding is not counted.
        Put32(&bytes, static_cast<uint32_t>(tag.size ? tag.size : blocks[tag.block].size()));
    }
    for (const gProfileBytes& block : blocks)
    {
        bytes.insert(bytes.end(), block.begin(), block.end());
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    }
    // The header copied in still holds the size of the profile it came from, so its first word is
    // set last, when the length is known.
    return gWithWord(bytes, 0, static_cast<uint32_t>(bytes.size()));
}

} // namespace

// The array of five takes exactly four letters and the closing zero, so a literal of another
// length does not compile. "D2B0" gives 0x44324230.
uint32_t gSignature(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

// Works on its own copy, so the caller's profile stays as it was. `at` + 4 must not pass the end,
// as nothing here grows the vector.
gProfileBytes gWithWord(gProfileBytes profile, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        profile[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
    return profile;
}

gProfileBytes gSrgbProfileWith(const std::vector<gCraftedTag>& extra, const std::vector<gProfileBytes>& extraBlocks)
{
    const gProfileBytes srgb = SrgbBytes();
    std::vector<gCraftedTag> tags;
    std::vector<gProfileBytes> blocks;
    std::map<uint32_t, size_t> blockAt; // tags that share data keep sharing it
    for (uint32_t i = 0; i < Word(srgb, 128); ++i)
    {
        const size_t entry = 132 + 12 * i;
        const uint32_t offset = Word(srgb, entry + 4);
        const uint32_t size = Word(srgb, entry + 8);
        // The first tag at an offset sets how many bytes are copied; later ones at that offset
        // reuse the block and keep their own size.
        if (!blockAt.count(offset))
        {
            blockAt[offset] = blocks.size();
            blocks.emplace_back(srgb.begin() + offset, srgb.begin() + offset + size);
        }
        tags.push_back({Word(srgb, entry), blockAt[offset], size});
    }
    const size_t first = blocks.size();
    for (gCraftedTag tag : extra)
    {
        // Extra tags count their blocks from 0 in `extraBlocks`, which are appended after the
        // profile's own: with 8 blocks taken from the profile, block 0 becomes 8.
        tag.block += first;
        tags.push_back(tag);
    }
    blocks.insert(blocks.end(), extraBlocks.begin(), extraBlocks.end());
    return Assemble(srgb, tags, blocks);
}

// Takes only the header from the sRGB profile. Its tags are "priv", "priw" and so on, one for each
// size, and they name the same block of zeros; a size may differ from the block's, and 0 stands
// for the whole block.
gProfileBytes gProfileOfSharedBlock(uint64_t blockBytes, const std::vector<uint64_t>& sizes)
{
    std::vector<gCraftedTag> tags;
    for (size_t i = 0; i < sizes.size(); ++i)
        tags.push_back({gSignature("priv") + static_cast<uint32_t>(i), 0, sizes[i]});
    return Assemble(SrgbBytes(), tags, {gProfileBytes(static_cast<size_t>(blockBytes), 0)});
}

cmsStage* gMatrixStage()
{
    const cmsFloat64Number identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return cmsStageAllocMatrix(nullptr, 3, 3, identity, nullptr);
}

// Given no curves, LittleCMS makes an identity curve for each channel.
cmsStage* gIdentityCurvesStage(uint32_t channels)
{
    return cmsStageAllocToneCurves(nullptr, channels, nullptr);
}

// The table has `sides` points along each input, so its size grows as a power: 3 inputs, 3 outputs
// and 50 sides make 50 x 50 x 50 x 3 = 375000 values. A failed allocation is returned as null.
cmsStage* gColourTableStage(uint32_t inputs, uint32_t outputs, uint32_t sides, bool sixteenBits)
{
    const std::vector<cmsUInt32Number> grid(inputs, sides);
    cmsStage* stage = sixteenBits ? cmsStageAllocCLut16bitGranular(nullptr, grid.data(), inputs, outputs, nullptr)
                                  : cmsStageAllocCLutFloatGranular(nullptr, grid.data(), inputs, outputs, nullptr);
    // Each output follows the input of its number (or the last), so that the
    // table is an identity where it can be.
    struct gFill
    {
        static cmsInt32Number Float(const cmsFloat32Number in[], cmsFloat32Number out[], void* cargo)
        {
            const uint32_t ins = static_cast<const uint32_t*>(cargo)[0];
            for (uint32_t i = 0; i < static_cast<const uint32_t*>(cargo)[1]; ++i)
                out[i] = in[std::min(i, ins - 1)];
            // A sampler that returns 0 stops LittleCMS before the table is filled.
            return 1;
        }
        static cmsInt32Number Words(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
        {
            const uint32_t ins = static_cast<const uint32_t*>(cargo)[0];
            for (uint32_t i = 0; i < static_cast<const uint32_t*>(cargo)[1]; ++i)
                out[i] = in[std::min(i, ins - 1)];
            return 1;
        }
    };
    uint32_t channels[2] = {inputs, outputs};
    if (stage && sixteenBits)
        cmsStageSampleCLut16bit(stage, gFill::Words, channels, 0);
    else if (stage)
        cmsStageSampleCLutFloat(stage, gFill::Float, channels, 0);
    return stage;
}

// `samples` must be at least 2 when there is more than one segment, as the spacing divides by
// `samples` - 1. With 3 segments of 3 samples, the formula runs up to 0, and the first sampled
// stretch goes from 0 to 0.5 with the values 0, 0.25 and 0.5.
cmsStage* gSegmentedCurvesStage(uint32_t channels, uint32_t segments, uint32_t samples, int formula)
{
    // Past either end the curve is a line; between, `segments` - 1 sampled
    // stretches of equal width.
    const uint32_t sampled = segments > 1 ? segments - 1 : 0;
    std::vector<cmsCurveSegment> parts(segments);
    // Sized once, before the segments take pointers into it; these buffers must live until the
    // curve is built.
    std::vector<std::vector<cmsFloat32Number>> points(segments);
    for (uint32_t i = 0; i < segments; ++i)
    {
        cmsCurveSegment& part = parts[i];
        // Zeroes the parameters too, so {1, 1} below means gamma 1, a 1, b 0 and c 0, which is Y =
        // X.
        part = cmsCurveSegment{};
        part.x0 = i == 0 ? -1e22f : static_cast<float>(i - 1) / static_cast<float>(sampled);
        // The last segment is tested first, so a single segment reaches 1e22 and never divides by
        // a `sampled` of 0.
        part.x1 = i + 1 == segments ? 1e22f : static_cast<float>(i) / static_cast<float>(sampled);
        if (i == 0)
        {
            // Each formula made 0 at 0: Y = (a X + b) ^ gamma + c; Y = a
            // log10(b X ^ gamma + c) + d; Y = a b ^ (c X + d) + e.
            part.Type = formula;
            const std::vector<double> params = formula == 7   ? std::vector<double>{1, 0, 0, 1, 0}
                                               : formula == 8 ? std::vector<double>{0, 1, 0, 0, 0}
                                                              : std::vector<double>{1, 1};
            std::copy(params.begin(), params.end(), part.Params);
            continue;
        }
        points[i].resize(samples);
        for (uint32_t j = 0; j < samples; ++j)
            points[i][j] =
                part.x0 + (static_cast<float>(j) / static_cast<float>(samples - 1)) / static_cast<float>(sampled);
        part.nGridPoints = samples;
        part.SampledPoints = points[i].data();
    }
    cmsToneCurve* curve = cmsBuildSegmentedToneCurve(nullptr, segments, parts.data());
    // The channels name one curve. The stage takes copies of it, so it is freed once, after the
    // stage is made.
    const std::vector<cmsToneCurve*> curves(channels, curve);
    cmsStage* stage = curve ? cmsStageAllocToneCurves(nullptr, channels, curves.data()) : nullptr;
    if (curve)
        cmsFreeToneCurve(curve);
    return stage;
}

// Stages run in the order given, and neighbours must agree on their channels. The pipeline owns
// them once inserted, so a caller must not free or reuse them.
gProfileBytes gSrgbProfileWithPipeline(const std::vector<cmsStage*>& stages, const std::vector<cmsTagSignature>& tags)
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    const cmsUInt32Number inputs = stages.empty() ? 3 : cmsStageInputChannels(stages.front());
    const cmsUInt32Number outputs = stages.empty() ? 3 : cmsStageOutputChannels(stages.back());
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
    for (cmsStage* stage : stages)
        cmsPipelineInsertStage(pipeline, cmsAT_END, stage);
    for (const cmsTagSignature tag : tags)
        cmsWriteTag(profile, tag, pipeline);
    // Writing a tag stores a copy of the pipeline, so one pipeline serves several tags and can be
    // freed before the profile is saved.
    cmsPipelineFree(pipeline);
    return gSavedProfile(profile);
}

// Consumes `stage`. Empty when the saved profile has no D2B0 tag.
gProfileBytes gStepBytes(cmsStage* stage)
{
    const gProfileBytes profile = gSrgbProfileWithPipeline({stage});
    for (uint32_t i = 0; i < Word(profile, 128); ++i)
    {
        const size_t entry = 132 + 12 * i;
        if (Word(profile, entry) != cmsSigDToB0Tag)
            continue;
        // The tag's position table names its one step, which reaches to the
        // tag's end (the size the table gives a matrix leaves out its offsets).
        const size_t tag = Word(profile, entry + 4);
        // The position table starts 16 bytes into the tag, and its offsets count from the tag's
        // start.
        const size_t at = tag + Word(profile, tag + 16);
        return gProfileBytes(profile.begin() + at, profile.begin() + tag + Word(profile, entry + 8));
    }
    return {};
}

gProfileBytes gMatrixStep()
{
    return gStepBytes(gMatrixStage());
}

gProfileBytes gColourTableStep(int sides)
{
    return gStepBytes(gColourTableStage(3, 3, static_cast<uint32_t>(sides)));
}

// One point more than asked for: the format leaves out a sampled segment's first point, so the
// step stores a count of `samples`.
gProfileBytes gCurveSetStep(uint32_t samples)
{
    return gStepBytes(gSegmentedCurvesStage(3, 2, samples + 1));
}

// The count follows the signature and four reserved bytes. The step must hold a sampled segment,
// or the result lies 8 bytes past its end.
size_t gLastSampleCountAt(const gProfileBytes& step)
{
    const unsigned char sampled[4] = {'s', 'a', 'm', 'f'};
    const auto found = std::find_end(step.begin(), step.end(), sampled, sampled + 4);
    return static_cast<size_t>(found - step.begin()) + 8;
}

// The step's bytes are stored once however many references there are; each reference adds only its
// 8 bytes in the position table.
gProfileBytes gPipelineNamingOneStep(uint32_t references, const gProfileBytes& step)
{
    return gPipelineNaming(3, 3, {step}, std::vector<size_t>(references, 0));
}

gProfileBytes gPipelineNaming(uint32_t inputs, uint32_t outputs, const std::vector<gProfileBytes>& steps,
                              const std::vector<size_t>& order)
{
    gProfileBytes tag;
    Put32(&tag, cmsSigMultiProcessElementType);
    Put32(&tag, 0);
    Put16(&tag, inputs);
    Put16(&tag, outputs);
    Put32(&tag, static_cast<uint32_t>(order.size()));
    std::vector<uint32_t> at(steps.size());
    // Offsets count from the tag's start, past 16 fixed bytes and 8 for each entry of `order`.
    // Three entries over steps of 60 and 20 bytes put the steps at 40 and 100. Steps are not
    // padded, so their sizes should be multiples of four.
    uint32_t next = 16 + 8 * static_cast<uint32_t>(order.size());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        at[i] = next;
        next += static_cast<uint32_t>(steps[i].size());
    }
    for (const size_t step : order)
    {
        Put32(&tag, at[step]);
        Put32(&tag, static_cast<uint32_t>(steps[step].size()));
    }
    for (const gProfileBytes& step : steps)
        tag.insert(tag.end(), step.begin(), step.end());
    return tag;
}

// `sides` must be from 2 to 255, as the values divide by `sides` - 1 and the count is stored in
// one byte.
gProfileBytes gLutAtoB(int sides, bool shared, bool eightBits)
{
    gProfileBytes curves; // three identity curves ('curv' of no entries)
    for (int i = 0; i < 3; ++i)
    {
        Put32(&curves, gSignature("curv"));
        Put32(&curves, 0);
        Put32(&curves, 0);
    }
    gProfileBytes table;
    // Sixteen bytes give the grid points per input, 0 for those not used; then come the bytes per
    // value and three of padding.
    for (int i = 0; i < 16; ++i)
        table.push_back(static_cast<unsigned char>(i < 3 ? sides : 0));
    table.push_back(eightBits ? 1 : 2);
    table.resize(20, 0);
    // The last input varies fastest, as the format orders its tables. With 3 sides the middle
    // point is 127 in eight bits or 32767 in sixteen.
    for (int r = 0; r < sides; ++r)
        for (int g = 0; g < sides; ++g)
            for (int b = 0; b < sides; ++b)
                for (const int v : {r, g, b})
                {
                    if (eightBits)
                        table.push_back(static_cast<unsigned char>(v * 255 / (sides - 1)));
                    else
                        Put16(&table, static_cast<uint32_t>(v * 65535 / (sides - 1)));
                }
    table.resize((table.size() + 3) / 4 * 4, 0);

    // The tag's fixed part: 12 bytes and five offsets of four.
    const uint32_t curvesAt = 32;
    const uint32_t tableAt = curvesAt + static_cast<uint32_t>(curves.size());
    const uint32_t aCurvesAt = tableAt + static_cast<uint32_t>(table.size());
    gProfileBytes tag;
    Put32(&tag, gSignature("mAB "));
    Put32(&tag, 0);
    tag.push_back(3);
    tag.push_back(3);
    Put16(&tag, 0);
    // The offsets are those of the B curves, matrix, M curves, table and A curves, and 0 marks a
    // part left out. Shared, the five point at the table, so its bytes are named as curves and
    // matrix too.
    if (shared)
        for (int i = 0; i < 5; ++i)
            Put32(&tag, tableAt);
    else
        for (const uint32_t offset : {curvesAt, 0u, 0u, tableAt, aCurvesAt})
            Put32(&tag, offset);
    tag.insert(tag.end(), curves.begin(), curves.end());
    tag.insert(tag.end(), table.begin(), table.end());
    tag.insert(tag.end(), curves.begin(), curves.end());
    return tag;
}

gProfileBytes gSrgbProfileDescribedIn(uint32_t records)
{
    gProfileBytes text;
    Put32(&text, cmsSigMultiLocalizedUnicodeType);
    Put32(&text, 0);
    Put32(&text, records);
    Put32(&text, 12); // the size of a record
    // The records name one string, which follows the last of them: with 2 records it stands at 40
    // and the text is 44 bytes long.
    const uint32_t string = 16 + 12 * records;
    for (uint32_t i = 0; i < records; ++i)
    {
        Put16(&text, uint32_t('e') << 8 | 'n');
        Put16(&text, uint32_t('U') << 8 | 'S');
        Put32(&text, 4);
        Put32(&text, string);
    }
    Put32(&text, 0x00410042); // "AB" in UTF-16
    gProfileBytes profile = gSrgbProfileWith({{cmsSigProfileDescriptionTag, 0}}, {text});
    // The sRGB profile's own description comes first: renamed, it is no
    // longer read.
    for (size_t entry = 132; entry < 132 + 12 * size_t(Word(profile, 128)); entry += 12)
    {
        // gSrgbProfileWith puts extra tags after the profile's own, so the first match is the old
        // description. Only its signature changes; its data stays in place.
        if (Word(profile, entry) == cmsSigProfileDescriptionTag)
            return gWithWord(profile, entry, gSignature("priv"));
    }
    return profile;
}

// Takes over `profile`, a LittleCMS handle, and closes it. The first save, with no buffer, only
// asks for the length that the second one fills.
gProfileBytes gSavedProfile(void* profile)
{
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(profile, nullptr, &length);
    gProfileBytes bytes(length);
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    return bytes;
}
