#pragma once
// Film-grain samples: deterministic Gaussian-filtered noise, centred on grey
// 128, with no gradient. Each pixel depends only on the seed and its position,
// and the noise wraps at the edges, so the sample tiles without a seam.

#include <cstdint>
#include <string>

struct GrainShape
{
    unsigned width = 0, height = 0;
    double size = 1.0;      // clump size: Gaussian sigma in sample pixels
    double strength = 10.0; // standard deviation in grey levels
    uint64_t seed = 0;
};

// Writes the ".grain" file: height rows of width bytes, then the end byte
// 'g'. False with a message when the file cannot be written.
bool WriteGrainFile(const std::string& path, const GrainShape& shape, std::string& error);
