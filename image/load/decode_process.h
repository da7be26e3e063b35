#pragma once
// Has the decoding program (mezzotone-decode, image/decoder) decode one image
// file in a fresh process and waits for it, within a time limit, reporting
// progress meanwhile so that a batch run's Cancel still ends the wait. The
// program runs as a service started on the first load and kept for the next
// ones; it ends with this process, however this process ends.

#include "image/answer/decode_result.h"

#include <cstdint>
#include <string>

// Decodes the plain file open on `file` (`fileBytes` long; `name` its name,
// for the format fallback). None with `*result` a descriptor of the shared
// file the process wrote, sealed against any change (the caller closes it,
// and must still check its content with gReadDecodeResult against
// `*announced`, the picture the process announced); otherwise the reason,
// with no descriptor.
gLoadFailure gRunDecoder(int file, const char* name, uint64_t fileBytes, int* result, gAnnouncedPicture* announced);

// The C library's tunables the decoding service runs under: huge pages for
// its large allocations, then `inherited` (the program's own GLIBC_TUNABLES,
// null when unset), whose settings win over it.
std::string gDecoderTunables(const char* inherited);

// The decoding program: set by gSetDecoderPath, else mezzotone-decode in the
// running executable's folder (empty when the system does not tell that
// folder). Only a whole path is run: gRunDecoder fails with NoDecoder on an
// empty or relative one.
std::string gDecoderPath();
void gSetDecoderPath(const char* path); // null or empty: beside the executable

// How long a decoding process may take is told in image/decode_time/decode_time_limits.h,
// and kept by the service; a limit set here replaces all of it by that many
// seconds (rounded up to whole seconds) of the clock from the process's
// start and of its processor time (the tests' short waits, and their long
// ones).
void gSetDecodeTimeLimit(double seconds); // 0 or less: the limits of image/decode_time/decode_time_limits.h again

// What the last decoding process that ended used, as its service collected it
// (for the benchmarks): processor time and resident peak, which counts the
// service's private pages the forked process starts with (about 1 MB) besides
// its own. All zero until a decoding process has ended.
struct gDecoderUsage
{
    uint64_t userMicroseconds = 0;
    uint64_t systemMicroseconds = 0;
    uint64_t peakBytes = 0;
};
gDecoderUsage gLastDecoderUsage();
