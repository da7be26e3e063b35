#pragma once
// Reading (and changing) the numbers of a classic TIFF structure held in
// memory, in the byte order its header gives. An EXIF block is one.

#include <cstddef>
#include <cstdint>

// Bytes [at, at + bytes) of a structure that are not held in memory: a big
// TIFF's picture, which lies between the camera data before it and after
// it. What is held is the bytes before the hole and then those after it;
// offsets count as in the whole. No hole: 0 bytes.
struct gTiffHole
{
    uint64_t at = 0;
    uint64_t bytes = 0;

    uint64_t End() const
    {
        return at + bytes;
    }
};

class gTiffBytes
{
public:
    // The byte order is the header's ("II" little-endian, "MM" big-endian).
    gTiffBytes(const unsigned char* bytes, size_t size)
        : m_bytes(bytes), m_size(bytes ? size : 0), m_little(m_size >= 2 && bytes[0] == 'I' && bytes[1] == 'I')
    {
    }
    // The same bytes read in a byte order given apart from them (as some
    // camera makers' notes within an EXIF block have).
    gTiffBytes(const unsigned char* bytes, size_t size, bool little)
        : m_bytes(bytes), m_size(bytes ? size : 0), m_little(little)
    {
    }
    // `held` bytes that are the whole but `hole` (which starts within them,
    // past the header, or is empty).
    gTiffBytes(const unsigned char* held, size_t size, const gTiffHole& hole) : gTiffBytes(held, size)
    {
        if (m_bytes && hole.bytes != 0 && hole.at >= 8 && hole.at < m_size)
        {
            m_hole = hole;
            m_size += static_cast<size_t>(hole.bytes);
        }
    }
    // The same bytes, hole and all, read in another byte order.
    gTiffBytes InOrder(bool little) const
    {
        gTiffBytes other(*this);
        other.m_little = little;
        return other;
    }

    // A classic TIFF header: "II" or "MM", then 42.
    bool HasHeader() const
    {
        return m_size >= 8 && (m_little || (m_bytes[0] == 'M' && m_bytes[1] == 'M')) && U16(2) == 42;
    }
    bool Little() const
    {
        return m_little;
    }
    // The size of the whole, its hole counted.
    size_t Size() const
    {
        return m_size;
    }
    // The bytes held in memory.
    size_t Held() const
    {
        return m_size - static_cast<size_t>(m_hole.bytes);
    }
    const gTiffHole& Hole() const
    {
        return m_hole;
    }
    // Where the byte at `offset` is held; `offset` is one Fits found held
    // (or the end of such bytes).
    const unsigned char* At(size_t offset) const
    {
        return m_bytes + (offset >= m_hole.End() && m_hole.bytes != 0 ? offset - m_hole.bytes : offset);
    }
    // Whether the bytes [offset, offset + length) are all held.
    bool Fits(uint64_t offset, uint64_t length) const
    {
        if (offset > m_size || length > m_size - offset)
            return false;
        return length == 0 || m_hole.bytes == 0 || offset + length <= m_hole.at || offset >= m_hole.End();
    }
    // How many bytes from `offset` on are held one after the other.
    uint64_t Reach(uint64_t offset) const
    {
        if (offset >= m_size)
            return 0;
        if (m_hole.bytes == 0 || offset >= m_hole.End())
            return m_size - offset;
        return offset < m_hole.at ? m_hole.at - offset : 0;
    }
    // The numbers at `at`, which the caller has seen Fits.
    uint32_t U16(size_t at) const
    {
        const unsigned char* b = At(at);
        return m_little ? b[0] | (uint32_t(b[1]) << 8) : (uint32_t(b[0]) << 8) | b[1];
    }
    uint32_t U32(size_t at) const
    {
        return m_little ? U16(at) | (U16(at + 2) << 16) : (U16(at) << 16) | U16(at + 2);
    }

private:
    const unsigned char* m_bytes;
    size_t m_size;
    bool m_little;
    gTiffHole m_hole;
};

// The same, for bytes that may be changed.
class gWritableTiffBytes : public gTiffBytes
{
public:
    gWritableTiffBytes(unsigned char* bytes, size_t size) : gTiffBytes(bytes, size), m_writable(bytes)
    {
    }
    // Bytes without a header of their own, in the byte order of the file
    // they are to join.
    gWritableTiffBytes(unsigned char* bytes, size_t size, bool little)
        : gTiffBytes(bytes, size, little), m_writable(bytes)
    {
    }
    gWritableTiffBytes(unsigned char* held, size_t size, const gTiffHole& hole)
        : gTiffBytes(held, size, hole), m_writable(held)
    {
    }
    void PutU16(size_t at, uint32_t value)
    {
        unsigned char* b = m_writable + (At(at) - At(0));
        b[Little() ? 0 : 1] = static_cast<unsigned char>(value);
        b[Little() ? 1 : 0] = static_cast<unsigned char>(value >> 8);
    }
    void PutU32(size_t at, uint32_t value)
    {
        PutU16(at + (Little() ? 0 : 2), value & 0xFFFF);
        PutU16(at + (Little() ? 2 : 0), value >> 16);
    }

private:
    unsigned char* m_writable;
};

// The bytes one value of a TIFF type takes (an IFD's as a LONG's); 0 for a
// type TIFF does not define, whose value is not read.
inline uint64_t gTiffTypeBytes(uint32_t type)
{
    static const uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof sizes ? sizes[type] : 0;
}

// TIFF 6 defines types 1-12; 13 (IFD) is what EXIF writers use for
// pointers. 16-18 are BigTIFF's, not a classic TIFF's. A reader ignores an
// entry of another type with a complaint on every read, or stops reading
// its directory.
inline bool gTiffTypeDefined(uint32_t type)
{
    return gTiffTypeBytes(type) != 0;
}
