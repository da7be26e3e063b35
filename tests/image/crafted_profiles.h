#pragma once
// ICC profiles put together byte by byte, sound or not: the sRGB profile
// LittleCMS makes, with further tags whose data other tags, or their own
// position tables, may name many times over.

#include <cstddef>
#include <cstdint>
#include <vector>

using gProfileBytes = std::vector<unsigned char>;

// A tag of the table: its signature and the block of data it names. A size
// of 0 takes the block's own; another size names the block's first bytes
// (more names bytes past it).
struct gCraftedTag
{
    uint32_t signature;
    size_t block;
    uint64_t size = 0;
};

// The sRGB profile LittleCMS makes, its tags followed by `tags`, which name
// `blocks` (block 0 is the first of `blocks`). The header's size is the
// profile's own.
gProfileBytes gSrgbProfileWith(const std::vector<gCraftedTag>& tags, const std::vector<gProfileBytes>& blocks);

// A profile of `tags` alone, all naming one block of `blockBytes` zeros
// (each tag `sizes` bytes of it).
gProfileBytes gProfileOfSharedBlock(uint64_t blockBytes, const std::vector<uint64_t>& sizes);

uint32_t gSignature(const char (&name)[5]);

// The bytes of the LittleCMS profile `profile` (a cmsHPROFILE), which is closed.
gProfileBytes gSavedProfile(void* profile);

// Pipeline steps of three channels: the identity matrix, and a colour table
// of `sides` points a side.
gProfileBytes gMatrixStep();
gProfileBytes gColourTableStep(int sides);
// A curve-set step whose three channels name one curve of `samples` samples.
gProfileBytes gCurveSetStep(uint32_t samples);
// Where in gCurveSetStep's bytes its curve's sample count lies.
constexpr size_t kCurveSetSampleCountAt = 12 + 3 * 8 + 12 + 8;
// A multiProcessElements tag of three channels whose position table names
// `step` `references` times.
gProfileBytes gPipelineNamingOneStep(uint32_t references, const gProfileBytes& step);
// A lutAtoBType tag of three channels: identity curves, and a colour table of
// `sides` points a side in 16 bits. With `shared`, all five offsets name the
// colour table.
gProfileBytes gLutAtoB(int sides, bool shared);

// The profile with its 32-bit big-endian word at `at` set to `value`.
gProfileBytes gWithWord(gProfileBytes profile, size_t at, uint32_t value);
