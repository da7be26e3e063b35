#include "tests/image/crafted_profiles.h"

#include <lcms2.h>

#include <cstring>
#include <map>

namespace
{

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

void PutFloat(gProfileBytes* bytes, float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    Put32(bytes, word);
}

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
    size_t next = bytes.size() + 12 * tags.size();
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        at[i] = next;
        next += (blocks[i].size() + 3) / 4 * 4;
    }
    for (const gCraftedTag& tag : tags)
    {
        Put32(&bytes, tag.signature);
        Put32(&bytes, static_cast<uint32_t>(at[tag.block]));
        Put32(&bytes, static_cast<uint32_t>(tag.size ? tag.size : blocks[tag.block].size()));
    }
    for (const gProfileBytes& block : blocks)
    {
        bytes.insert(bytes.end(), block.begin(), block.end());
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    }
    return gWithWord(bytes, 0, static_cast<uint32_t>(bytes.size()));
}

} // namespace

uint32_t gSignature(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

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
        tag.block += first;
        tags.push_back(tag);
    }
    blocks.insert(blocks.end(), extraBlocks.begin(), extraBlocks.end());
    return Assemble(srgb, tags, blocks);
}

gProfileBytes gProfileOfSharedBlock(uint64_t blockBytes, const std::vector<uint64_t>& sizes)
{
    std::vector<gCraftedTag> tags;
    for (size_t i = 0; i < sizes.size(); ++i)
        tags.push_back({gSignature("priv") + static_cast<uint32_t>(i), 0, sizes[i]});
    return Assemble(SrgbBytes(), tags, {gProfileBytes(static_cast<size_t>(blockBytes), 0)});
}

gProfileBytes gMatrixStep()
{
    gProfileBytes step;
    Put32(&step, gSignature("matf"));
    Put32(&step, 0);
    Put16(&step, 3);
    Put16(&step, 3);
    for (int i = 0; i < 9; ++i)
        PutFloat(&step, i % 4 == 0 ? 1.0f : 0.0f);
    for (int i = 0; i < 3; ++i)
        PutFloat(&step, 0.0f);
    return step;
}

gProfileBytes gColourTableStep(int sides)
{
    gProfileBytes step;
    Put32(&step, gSignature("clut"));
    Put32(&step, 0);
    Put16(&step, 3);
    Put16(&step, 3);
    for (int i = 0; i < 16; ++i)
        step.push_back(static_cast<unsigned char>(i < 3 ? sides : 0));
    for (int r = 0; r < sides; ++r)
        for (int g = 0; g < sides; ++g)
            for (int b = 0; b < sides; ++b)
                for (const int v : {r, g, b})
                    PutFloat(&step, static_cast<float>(v) / static_cast<float>(sides - 1));
    return step;
}

gProfileBytes gCurveSetStep(uint32_t samples)
{
    gProfileBytes curve;
    Put32(&curve, gSignature("sngf"));
    Put32(&curve, 0);
    Put16(&curve, 1); // one segment, so no break points
    Put16(&curve, 0);
    Put32(&curve, gSignature("sf32"));
    Put32(&curve, 0);
    Put32(&curve, samples);
    for (uint32_t i = 0; i < samples; ++i)
        PutFloat(&curve, static_cast<float>(i + 1) / static_cast<float>(samples));

    gProfileBytes step;
    Put32(&step, gSignature("cvst"));
    Put32(&step, 0);
    Put16(&step, 3);
    Put16(&step, 3);
    for (int i = 0; i < 3; ++i)
    {
        Put32(&step, 12 + 3 * 8);
        Put32(&step, static_cast<uint32_t>(curve.size()));
    }
    step.insert(step.end(), curve.begin(), curve.end());
    return step;
}

gProfileBytes gPipelineNamingOneStep(uint32_t references, const gProfileBytes& step)
{
    gProfileBytes tag;
    Put32(&tag, gSignature("mpet"));
    Put32(&tag, 0);
    Put16(&tag, 3);
    Put16(&tag, 3);
    Put32(&tag, references);
    const uint32_t stepAt = 16 + 8 * references;
    for (uint32_t i = 0; i < references; ++i)
    {
        Put32(&tag, stepAt);
        Put32(&tag, static_cast<uint32_t>(step.size()));
    }
    tag.insert(tag.end(), step.begin(), step.end());
    return tag;
}

gProfileBytes gLutAtoB(int sides, bool shared)
{
    gProfileBytes curves; // three identity curves ('curv' of no entries)
    for (int i = 0; i < 3; ++i)
    {
        Put32(&curves, gSignature("curv"));
        Put32(&curves, 0);
        Put32(&curves, 0);
    }
    gProfileBytes table;
    for (int i = 0; i < 16; ++i)
        table.push_back(static_cast<unsigned char>(i < 3 ? sides : 0));
    table.push_back(2);
    table.resize(20, 0);
    for (int r = 0; r < sides; ++r)
        for (int g = 0; g < sides; ++g)
            for (int b = 0; b < sides; ++b)
                for (const int v : {r, g, b})
                    Put16(&table, static_cast<uint32_t>(v * 65535 / (sides - 1)));
    table.resize((table.size() + 3) / 4 * 4, 0);

    const uint32_t curvesAt = 32;
    const uint32_t tableAt = curvesAt + static_cast<uint32_t>(curves.size());
    const uint32_t aCurvesAt = tableAt + static_cast<uint32_t>(table.size());
    gProfileBytes tag;
    Put32(&tag, gSignature("mAB "));
    Put32(&tag, 0);
    tag.push_back(3);
    tag.push_back(3);
    Put16(&tag, 0);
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

gProfileBytes gSavedProfile(void* profile)
{
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(profile, nullptr, &length);
    gProfileBytes bytes(length);
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    return bytes;
}
