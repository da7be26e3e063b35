#pragma once
// A WebP whose colour profile outweighs its picture, as FreeImage is given
// it: without its profile's chunk. FreeImage's WebP decoder holds the whole
// file twice and the profile once more, whatever becomes of the profile;
// the profile itself goes to the loader from the file's own bytes. The
// chunks are found and put together by the WebP library's own demuxer and
// muxer.

#include <webp/mux_types.h>

#include <cstddef>
#include <cstdint>

class gWebpWithoutProfile
{
public:
    // The WebP in `bytes`, when its format flags name a profile whose chunk
    // holds more than the rest of the file: its profile's place, and the
    // file put together again without that chunk. Empty otherwise (no such
    // profile, or a file the WebP library does not take apart).
    gWebpWithoutProfile(const unsigned char* bytes, size_t size);
    ~gWebpWithoutProfile();
    gWebpWithoutProfile(const gWebpWithoutProfile&) = delete;
    gWebpWithoutProfile& operator=(const gWebpWithoutProfile&) = delete;

    // The WebP without the profile's chunk: null when empty.
    const unsigned char* Data() const
    {
        return m_rest.bytes;
    }
    size_t Size() const
    {
        return m_rest.size;
    }
    // The profile's first byte in the file, and its bytes.
    uint64_t ProfileOffset() const
    {
        return m_profileOffset;
    }
    uint64_t ProfileBytes() const
    {
        return m_profileBytes;
    }

private:
    WebPData m_rest;
    uint64_t m_profileOffset = 0;
    uint64_t m_profileBytes = 0;
};
