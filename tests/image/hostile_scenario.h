#pragma once
// Scenarios for the lying decoding service (tests/hostile_decoder): what it
// is to send, written as the "image" file the loader hands it, and loading
// through it.

#include "image/image.h"
#include "tests/hostile_decoder/scenario_format.h"

#include <cstdint>
#include <string>
#include <vector>

struct gHostileScenario
{
    gHostileMode mode = gHostileMode::AsWritten;
    uint32_t width = 8;
    uint32_t height = 6;
    uint32_t hadCameraData = 1;               // whether FreeImage found camera data (0 or 1 is honest)
    std::vector<unsigned char> photoMetadata; // the photograph's metadata blob
    std::string messages;                     // message text
    std::vector<unsigned char> profile;       // the embedded ICC profile
    uint64_t iccBytesLeftOut = 0;             // the size of a profile said to be left out
    uint64_t parameter = 0;                   // as the mode says
};

// Writes `scenario` as `name` in `folder`; its path.
std::string WriteHostileScenario(const std::string& folder, const gHostileScenario& scenario,
                                 const std::string& name = "scenario.hostile");

// While it lives, gImage::Load decodes through the lying service; the real
// decoder afterwards.
class gHostileDecoding
{
public:
    gHostileDecoding();
    ~gHostileDecoding();
    gHostileDecoding(const gHostileDecoding&) = delete;
    gHostileDecoding& operator=(const gHostileDecoding&) = delete;
};
