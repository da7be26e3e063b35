#pragma once
// A PNG whose colour profile, inflated, outweighs the rest of the file, as
// FreeImage is given it: without its iCCP chunk. FreeImage's PNG decoder
// would inflate the profile and keep it, whatever becomes of it; the profile
// itself goes to the loader from the file's own bytes (png_colour.h).

#include <cstddef>
#include <vector>

class gPngWithoutProfile
{
public:
    // The PNG in `bytes` without its iCCP chunk, when the profile that chunk
    // declares holds more than the rest of the file; empty otherwise (no such
    // profile, or bytes that are no PNG).
    gPngWithoutProfile(const unsigned char* bytes, size_t size);

    // The PNG without the chunk: null when empty.
    const unsigned char* Data() const
    {
        return m_rest.empty() ? nullptr : m_rest.data();
    }
    size_t Size() const
    {
        return m_rest.size();
    }

private:
    std::vector<unsigned char> m_rest;
};
