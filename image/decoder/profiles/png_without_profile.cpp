#include "image/decoder/profiles/png_without_profile.h"

#include "image/decoder/profiles/png_colour.h"

gPngWithoutProfile::gPngWithoutProfile(const unsigned char* bytes, size_t size)
{
    gPngProfileChunk chunk;
    // Where the picture outweighs the profile, a copy of the file without it
    // would cost more than the profile's own.
    if (!bytes || !gFindPngProfileChunk(bytes, size, &chunk) || chunk.declaredBytes <= size - chunk.bytes)
        return;
    // Every other chunk keeps its bytes and its CRC: they hold no offsets.
    m_rest.reserve(size - chunk.bytes);
    m_rest.insert(m_rest.end(), bytes, bytes + chunk.offset);
    m_rest.insert(m_rest.end(), bytes + chunk.offset + chunk.bytes, bytes + size);
}
