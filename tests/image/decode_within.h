#pragma once
// Running the decoding program on one file as on a computer with little
// memory: a file refused from its header alone is refused there too.

#include "image/answer/decode_result.h"

#include <cstdint>
#include <string>

// Decodes `path` with at most `addressSpace` bytes of address space and
// answers the failure the decoder reports (DecoderFailed when it reports
// none). Forks: call it from a single-threaded test process only.
gLoadFailure DecodeWithin(const std::string& path, uint64_t addressSpace);
