#include "tests/image/hostile_scenario.h"

#include "image/decode_result.h"

#include <cstring>
#include <fstream>

std::string WriteHostileScenario(const std::string& folder, const gHostileScenario& scenario, const std::string& name)
{
    gHostileScenarioHeader header{};
    std::memcpy(header.magic, kHostileScenarioMagic, sizeof header.magic);
    header.mode = static_cast<uint32_t>(scenario.mode);
    header.width = scenario.width;
    header.height = scenario.height;
    header.parameter = scenario.parameter;
    header.repeatFrom = scenario.repeatFrom;
    header.recordsBytes = scenario.records.size();
    header.photoMetadataBytes = scenario.photoMetadata.size();
    header.messagesBytes = scenario.messages.size();
    header.profileBytes = scenario.profile.size();
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(scenario.records.data()),
              static_cast<std::streamsize>(scenario.records.size()));
    out.write(reinterpret_cast<const char*>(scenario.photoMetadata.data()),
              static_cast<std::streamsize>(scenario.photoMetadata.size()));
    out.write(scenario.messages.data(), static_cast<std::streamsize>(scenario.messages.size()));
    out.write(reinterpret_cast<const char*>(scenario.profile.data()),
              static_cast<std::streamsize>(scenario.profile.size()));
    return path;
}

std::vector<unsigned char> HostileRecord(uint32_t model, uint32_t id, uint32_t type, uint32_t count,
                                         const std::string& key, const std::vector<unsigned char>& value)
{
    gMetadataRecordHeader record{
        model, id, type, count, static_cast<uint32_t>(value.size()), static_cast<uint32_t>(key.size())};
    std::vector<unsigned char> bytes(sizeof record + key.size() + value.size());
    std::memcpy(bytes.data(), &record, sizeof record);
    if (!key.empty())
        std::memcpy(bytes.data() + sizeof record, key.data(), key.size());
    if (!value.empty())
        std::memcpy(bytes.data() + sizeof record + key.size(), value.data(), value.size());
    return bytes;
}

gHostileDecoding::gHostileDecoding()
{
    gImage::SetDecoderPath(MZ_HOSTILE_DECODER);
}

gHostileDecoding::~gHostileDecoding()
{
    gImage::SetDecoderPath(MZ_BUILD_DIR "/app/mezzotone-decode");
}
