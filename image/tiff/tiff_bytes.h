#pragma once
// Reading (and changing) the numbers of a classic TIFF structure held in
// memory, in the byte order its header gives. An EXIF block is one.

#include <cstddef>
#include <cstdint>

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

    // A classic TIFF header: "II" or "MM", then 42.
    bool HasHeader() const
    {
        return m_size >= 8 && (m_little || (m_bytes[0] == 'M' && m_bytes[1] == 'M')) && U16(2) == 42;
    }
    bool Little() const
    {
        return m_little;
    }
    size_t Size() const
    {
        return m_size;
    }
    const unsigned char* At(size_t offset) const
    {
        return m_bytes + offset;
    }
    bool Fits(uint64_t offset, uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    // The numbers at `at`, which the caller has seen Fits.
    uint32_t U16(size_t at) const
    {
        return m_little ? m_bytes[at] | (uint32_t(m_bytes[at + 1]) << 8)
                        : (uint32_t(m_bytes[at]) << 8) | m_bytes[at + 1];
    }
    uint32_t U32(size_t at) const
    {
        return m_little ? U16(at) | (U16(at + 2) << 16) : (U16(at) << 16) | U16(at + 2);
    }

private:
    const unsigned char* m_bytes;
    size_t m_size;
    bool m_little;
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
    void PutU16(size_t at, uint32_t value)
    {
        m_writable[at + (Little() ? 0 : 1)] = static_cast<unsigned char>(value);
        m_writable[at + (Little() ? 1 : 0)] = static_cast<unsigned char>(value >> 8);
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
