#pragma once
// A JPEG whose colour profile outweighs the rest of it, as FreeImage and the
// decoder's other readers are given it: without the profile's segments. The
// JPEG library keeps each such segment it reads and puts the profile
// together from them a byte at a time, and FreeImage copies it once more,
// whatever becomes of it; the profile itself goes to the loader from the
// file's own bytes, as jpeg_read_icc_profile would put it together.

#include "image/decoder/profiles/profile_to_write.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class gJpegWithoutProfile
{
public:
    // The JPEG in `bytes`, when the segments the JPEG library takes for its
    // profile's (APP2 segments of at least 14 bytes that begin with
    // "ICC_PROFILE\0") hold more than the rest of the file: the file without
    // them, and the profile's pieces. Empty otherwise, and where the JPEG
    // library could read the segments before the first scan otherwise than
    // they are walked here, or could find a profile's segment after it: such
    // a file is read as it is. `readPast`, when given, is told of each of
    // the profile's segments once it is read ([from, to) in the file), for
    // a mapped file's pages to be given back.
    gJpegWithoutProfile(const unsigned char* bytes, size_t size,
                        const std::function<void(size_t from, size_t to)>& readPast = nullptr);

    // The JPEG without the profile's segments: null when empty.
    const unsigned char* Data() const
    {
        return m_rest.empty() ? nullptr : m_rest.data();
    }
    size_t Size() const
    {
        return m_rest.size();
    }
    // The profile as the JPEG library puts it together: each segment's data
    // after its name, sequence number and count, in the order of their
    // sequence numbers, as ranges of the file. None where the library finds
    // no profile in them: a number missing, repeated, 0 or past the count,
    // counts that disagree, or no data at all.
    const std::vector<gFileRange>& ProfilePieces() const
    {
        return m_pieces;
    }
    // Their bytes together.
    uint64_t ProfileBytes() const
    {
        return m_profileBytes;
    }

private:
    std::vector<unsigned char> m_rest;
    std::vector<gFileRange> m_pieces;
    uint64_t m_profileBytes = 0;
};
