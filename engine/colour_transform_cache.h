#pragma once
// Built LittleCMS transforms, kept for reuse. LittleCMS takes tens of
// milliseconds to precalculate a transform, and the same few are asked for
// again and again: the input transform of every sRGB photograph (and of every
// one without a profile), and the display's, whatever the photograph.

#include <lcms2.h>

#include <memory>

// A transform shared by its holders and deleted with the last of them (the
// cache is one of them while it keeps it).
using gSharedTransform = std::shared_ptr<void>;

// The context in which the engine builds its own profiles (its Lab profile,
// and sRGB and its grey for pixels without a profile). Never destroyed.
cmsContext gBuiltInProfileContext();

// What gCreateTransform(input, inputFormat, output, outputFormat) builds,
// taken from the transforms built before where both profiles are the same
// and so are the formats. Profiles are the same when they write the same
// bytes (their creation dates and IDs aside) and were both read from bytes,
// or both built in gBuiltInProfileContext: a profile built anywhere else may
// hold more precision than it writes, and is never taken for another (its
// transform is built anew). Null where LittleCMS cannot build it. Any thread
// may ask; one that asks for a transform another is building waits for it.
gSharedTransform gSharedTransformFor(cmsHPROFILE input, cmsUInt32Number inputFormat, cmsHPROFILE output,
                                     cmsUInt32Number outputFormat);
