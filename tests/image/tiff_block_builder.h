#pragma once
// A block of bytes in one byte order, written place by place: the headers,
// directory entries and values of the TIFF structures (EXIF blocks, makers'
// notes) that camera-data tests lay out by hand.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class gTiffBlockBuilder
{
public:
    gTiffBlockBuilder(size_t size, bool little) : m_bytes(size, 0), m_little(little)
    {
    }
    // A TIFF header at `at`: the byte order's mark and 42.
    void Header(size_t at = 0)
    {
        Text(at, m_little ? "II" : "MM", 2);
        U16(at + 2, 42);
    }
    void Text(size_t at, const char* text, size_t length)
    {
        std::memcpy(m_bytes.data() + at, text, length);
    }
    // `text` with its closing NUL.
    void Text(size_t at, const std::string& text)
    {
        Text(at, text.c_str(), text.size() + 1);
    }
    void U16(size_t at, uint32_t value)
    {
        m_bytes[at + (m_little ? 0 : 1)] = static_cast<unsigned char>(value);
        m_bytes[at + (m_little ? 1 : 0)] = static_cast<unsigned char>(value >> 8);
    }
    void U32(size_t at, uint32_t value)
    {
        U16(at + (m_little ? 0 : 2), value & 0xFFFF);
        U16(at + (m_little ? 2 : 0), value >> 16);
    }
    void Entry(size_t at, uint32_t tag, uint32_t type, uint32_t count, uint32_t value)
    {
        U16(at, tag);
        U16(at + 2, type);
        U32(at + 4, count);
        U32(at + 8, value);
    }
    std::vector<unsigned char>& Bytes()
    {
        return m_bytes;
    }
    const std::vector<unsigned char>& Bytes() const
    {
        return m_bytes;
    }

private:
    std::vector<unsigned char> m_bytes;
    bool m_little;
};
