/*
 * Writes a scripted reply as a file for the lying decoding service, and points gImage at that
 * service while a gHostileDecoding object lives. The file is a fixed header, which holds the sizes
 * of three blocks, and then the blocks.
 */
#include "tests/image/hostile_scenario.h"

#include <cstring>
#include <fstream>

std::string WriteHostileScenario(const std::string& folder, const gHostileScenario& scenario, const std::string& name)
{
    gHostileScenarioHeader header{};
    std::memcpy(header.magic, kHostileScenarioMagic, sizeof header.magic);
    header.mode = static_cast<uint32_t>(scenario.mode);
    header.width = scenario.width;
    header.height = scenario.height;
    header.hadCameraData = scenario.hadCameraData;
    header.parameter = scenario.parameter;
    header.iccBytesLeftOut = scenario.iccBytesLeftOut;
    header.photoMetadataBytes = scenario.photoMetadata.size();
    header.messagesBytes = scenario.messages.size();
    header.profileBytes = scenario.profile.size();
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The blocks follow as photo metadata, messages and profile with nothing between them, so a
    // reader has to split them by the header's sizes.
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(scenario.photoMetadata.data()),
              static_cast<std::streamsize>(scenario.photoMetadata.size()));
    out.write(scenario.messages.data(), static_cast<std::streamsize>(scenario.messages.size()));
    out.write(reinterpret_cast<const char*>(scenario.profile.data()),
              static_cast<std::streamsize>(scenario.profile.size()));
    return path;
}

gHostileDecoding::gHostileDecoding()
{
    gImage::SetDecoderPath(MZ_HOSTILE_DECODER);
}

gHostileDecoding::~gHostileDecoding()
{
    // Sets a fixed path, not the one in force before: of two overlapping objects, the first to end
    // switches the other off too.
    gImage::SetDecoderPath(MZ_BUILD_DIR "/app/mezzotone-decode");
}
