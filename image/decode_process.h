#pragma once
// Has the decoding program (mezzotone-decode, image/decoder) decode one image
// file in a fresh process and waits for it, within a time limit, reporting
// progress meanwhile so that a batch run's Cancel still ends the wait. The
// program runs as a service started on the first load and kept for the next
// ones; it ends with this process, however this process ends.

#include "image/decode_result.h"

#include <cstdint>
#include <string>

// Decodes the plain file open on `file` (`fileBytes` long; `name` its name,
// for the format fallback). None with `*result` a descriptor of the shared
// file the process wrote (the caller closes it, and must still check its
// content with gReadDecodeResult); otherwise the reason, with no descriptor.
gLoadFailure gRunDecoder(int file, const char* name, uint64_t fileBytes, int* result);

// The decoding program: set by gSetDecoderPath, else mezzotone-decode in the
// running executable's folder.
std::string gDecoderPath();
void gSetDecoderPath(const char* path); // null or empty: beside the executable

// Seconds a file of `fileBytes` may take to decode: the limit set by
// gSetDecodeTimeLimit, else a base plus a rate per megabyte that no honest
// file comes near.
double gDecodeTimeLimit(uint64_t fileBytes);
void gSetDecodeTimeLimit(double seconds); // 0 or less: the default again
