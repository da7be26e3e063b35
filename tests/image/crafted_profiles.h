#pragma once
// ICC profiles put together byte by byte, sound or not: the sRGB profile
// LittleCMS makes, with further tags whose data other tags, or their own
// position tables, may name many times over.

#include <cstddef>
#include <cstdint>
#include <lcms2.h>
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

// Pipeline stages as LittleCMS makes them (the caller owns them until it
// hands them on): the identity matrix of three channels; a colour table of
// `sides` points a side, float values, `inputs` to `outputs` channels; curves
// on `channels` channels, each of `segments` segments (a formula segment up
// to 0, of LittleCMS's formula `formula` (6, 7 or 8: types 0, 1 and 2 of
// the format), then sampled segments of `samples` points each over 0..1);
// identity curves of a table's own kind (as a lutAtoBType holds).
cmsStage* gMatrixStage();
cmsStage* gColourTableStage(uint32_t inputs, uint32_t outputs, uint32_t sides, bool sixteenBits = false);
cmsStage* gSegmentedCurvesStage(uint32_t channels, uint32_t segments, uint32_t samples, int formula = 6);
cmsStage* gIdentityCurvesStage(uint32_t channels);

// The sRGB profile LittleCMS makes with a pipeline of `stages` (which it
// takes) written by LittleCMS as each of `tags` (a multiProcessElements tag
// for D2Bx; lutAtoBType for A2Bx).
gProfileBytes gSrgbProfileWithPipeline(const std::vector<cmsStage*>& stages,
                                       const std::vector<cmsTagSignature>& tags = {cmsSigDToB0Tag});

// The bytes of one pipeline step as LittleCMS writes it (it takes `stage`).
gProfileBytes gStepBytes(cmsStage* stage);
// Pipeline steps of three channels as LittleCMS writes them: the identity
// matrix, a colour table of `sides` points a side, and three curves of one
// sampled segment of `samples` samples after a formula segment.
gProfileBytes gMatrixStep();
gProfileBytes gColourTableStep(int sides);
gProfileBytes gCurveSetStep(uint32_t samples);
// Where in a step's bytes the sample count of its last sampled segment lies.
size_t gLastSampleCountAt(const gProfileBytes& step);
// A multiProcessElements tag of three channels whose position table names
// `step` `references` times.
gProfileBytes gPipelineNamingOneStep(uint32_t references, const gProfileBytes& step);
// A multiProcessElements tag of `inputs` to `outputs` channels whose position
// table names `steps` in the order `order` (indices into `steps`).
gProfileBytes gPipelineNaming(uint32_t inputs, uint32_t outputs, const std::vector<gProfileBytes>& steps,
                              const std::vector<size_t>& order);
// A lutAtoBType tag of three channels: identity curves, and a colour table of
// `sides` points a side in 16 bits (8 with `eightBits`). With `shared`, all
// five offsets name the colour table.
gProfileBytes gLutAtoB(int sides, bool shared, bool eightBits = false);

// The sRGB profile whose description is a multilingual text of `records`
// records (all English, all naming one string), put together byte by byte:
// LittleCMS's own writer takes a time that grows with the square of them.
gProfileBytes gSrgbProfileDescribedIn(uint32_t records);

// The profile with its 32-bit big-endian word at `at` set to `value`.
gProfileBytes gWithWord(gProfileBytes profile, size_t at, uint32_t value);
