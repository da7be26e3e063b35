#include "image/decoder/profiles/webp_without_profile.h"

#include <webp/demux.h>
#include <webp/mux.h>

namespace
{

// The place of the profile the format flags of the WebP in `data` name, as
// the demuxer finds it; false for none.
bool FindProfile(const WebPData& data, uint64_t* offset, uint64_t* bytes)
{
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (!demuxer)
        return false;
    bool found = false;
    WebPChunkIterator chunk;
    if ((WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) != 0 &&
        WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk))
    {
        found = chunk.chunk.bytes >= data.bytes && chunk.chunk.size <= data.size &&
                static_cast<size_t>(chunk.chunk.bytes - data.bytes) <= data.size - chunk.chunk.size;
        if (found)
        {
            *offset = static_cast<uint64_t>(chunk.chunk.bytes - data.bytes);
            *bytes = chunk.chunk.size;
        }
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demuxer);
    return found;
}

} // namespace

gWebpWithoutProfile::gWebpWithoutProfile(const unsigned char* bytes, size_t size)
{
    WebPDataInit(&m_rest);
    if (!bytes || size == 0)
        return;
    const WebPData file{bytes, size};
    uint64_t offset = 0, profileBytes = 0;
    // Where the picture outweighs the profile, a copy of the file without it
    // would cost more than the profile's own.
    if (!FindProfile(file, &offset, &profileBytes) || profileBytes <= size - profileBytes)
        return;
    WebPMux* mux = WebPMuxCreate(&file, 0);
    if (!mux)
        return;
    if (WebPMuxDeleteChunk(mux, "ICCP") == WEBP_MUX_OK && WebPMuxAssemble(mux, &m_rest) == WEBP_MUX_OK && m_rest.bytes)
    {
        m_profileOffset = offset;
        m_profileBytes = profileBytes;
    }
    else
        WebPDataClear(&m_rest);
    WebPMuxDelete(mux);
}

gWebpWithoutProfile::~gWebpWithoutProfile()
{
    WebPDataClear(&m_rest);
}
