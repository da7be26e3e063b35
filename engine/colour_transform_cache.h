#pragma once
// Built LittleCMS transforms, kept for reuse. LittleCMS takes tens of
// milliseconds to precalculate a transform, and the same few are asked for
// again and again: the input transform of every sRGB photograph (and of every
// one without a profile), and the display's, whatever the photograph.

#include <lcms2.h>

#include <cstddef>
#include <memory>

// A transform shared by its holders and deleted with the last of them (the
// cache is one of them while it keeps it).
using gSharedTransform = std::shared_ptr<void>;

// The profiles the engine builds itself, each from a fixed recipe.
enum class gBuiltInProfile
{
    Lab,      // LittleCMS's Lab (version 4, D50)
    Srgb,     // sRGB
    SrgbGrey, // grey on D50 with the sRGB tone curve
};

// The context in which the engine builds the profile of `recipe` (and its
// tone curves), and nothing else: a profile of this context is taken for
// that recipe's, so none built here may be changed after it is built. Never
// destroyed.
cmsContext gBuiltInProfileContext(gBuiltInProfile recipe);

// The most the kept transforms hold, in bytes, by the cache's own account
// (gSharedTransformBytes): room for two photographs with the largest profile
// a photograph may carry (16 MB) and their transforms (each a table of at
// most 49 points a side, under a megabyte), besides the common transforms.
constexpr size_t kSharedTransformBytes = size_t(40) << 20;

// What gCreateTransform(input, inputFormat, output, outputFormat) builds,
// taken from the transforms built before where both profiles are the same
// and so are the formats. Profiles are the same when both were read from the
// same bytes (their creation dates and IDs aside), or both built in the same
// gBuiltInProfileContext; so a profile read from bytes must not be changed
// after it is read, and its transform is built from a profile read from the
// same bytes (what LittleCMS reads of it goes when the transform is built).
// A profile built anywhere else is never taken for another (its transform is
// built anew), and a transform whose entry alone would pass
// kSharedTransformBytes is not kept. Null where LittleCMS cannot build
// it. Any thread may ask; one that asks for a transform another is building
// waits for it.
gSharedTransform gSharedTransformFor(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output,
                                     cmsUInt32Number outputFormat);

// What the kept transforms hold, in bytes, by the cache's account: the
// bytes of the profiles they were built from (once, however many transforms
// share them), and what LittleCMS holds for each transform, as the
// program's handler of its memory counts it (gColourMemoryCharge; nothing
// without the handler). At most kSharedTransformBytes.
size_t gSharedTransformBytes();
