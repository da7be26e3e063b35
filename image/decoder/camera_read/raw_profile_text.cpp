#include "image/decoder/camera_read/raw_profile_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace
{

// Editors write 36 bytes a line as 72 digits and a line end; the text's
// header (name and length) takes a few dozen bytes more.
size_t MostTextBytes(size_t bytes)
{
    return 64 + bytes * 2 + bytes / 36 * 2 + 2;
}

int Digit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsSpace(unsigned char c)
{
    return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

// "\n<name>\n<spaces><length>\n": where the digits start, and the length.
bool ReadHeader(const unsigned char* text, size_t size, size_t* digitsAt, uint64_t* length)
{
    size_t at = 0;
    while (at < size && IsSpace(text[at]))
        ++at;
    while (at < size && text[at] != '\n')
        ++at;
    while (at < size && IsSpace(text[at]))
        ++at;
    const size_t numberAt = at;
    uint64_t value = 0;
    while (at < size && text[at] >= '0' && text[at] <= '9' && value <= UINT32_MAX)
        value = value * 10 + (text[at++] - '0');
    if (at == numberAt || value > UINT32_MAX || at >= size || !IsSpace(text[at]))
        return false;
    *digitsAt = at;
    *length = value;
    return true;
}

// The bytes the digits from `at` on give, up to `most` of them, into `out`
// when given (else only counted), over line ends and spaces, up to the
// first other character; how many.
uint64_t ReadDigits(const unsigned char* text, size_t size, size_t at, uint64_t most, std::vector<unsigned char>* out)
{
    uint64_t read = 0;
    int high = -1;
    for (; at < size && read < most; ++at)
    {
        const int digit = Digit(text[at]);
        if (digit < 0)
        {
            if (!IsSpace(text[at]))
                break;
            continue;
        }
        if (high < 0)
            high = digit;
        else
        {
            if (out)
                out->push_back(static_cast<unsigned char>(high << 4 | digit));
            ++read;
            high = -1;
        }
    }
    return read;
}

} // namespace

bool gInflateAtMost(const unsigned char* stream, size_t size, size_t most, std::vector<unsigned char>* out)
{
    out->clear();
    z_stream zs{};
    if (size > UINT32_MAX || inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(stream);
    zs.avail_in = static_cast<uInt>(size);
    unsigned char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK && out->size() < most)
    {
        zs.next_out = chunk;
        zs.avail_out = static_cast<uInt>(std::min(sizeof chunk, most - out->size()));
        status = inflate(&zs, Z_NO_FLUSH);
        out->insert(out->end(), chunk, zs.next_out);
    }
    inflateEnd(&zs);
    return status == Z_STREAM_END || out->size() >= most;
}

gRawProfileText gReadRawProfileText(const unsigned char* text, size_t size, bool compressed, size_t bound,
                                    std::vector<unsigned char>* out)
{
    out->clear();
    std::vector<unsigned char> inflated;
    const unsigned char* plain = text;
    size_t plainSize = size;
    if (compressed)
    {
        // The header first, to learn the length before inflating the rest.
        if (!gInflateAtMost(text, size, 128, &inflated))
            return gRawProfileText::Damaged;
        size_t digitsAt = 0;
        uint64_t length = 0;
        if (!ReadHeader(inflated.data(), inflated.size(), &digitsAt, &length))
            return gRawProfileText::Damaged;
        // Of a length past the bound, no more than a byte past it is read:
        // enough to tell a text that holds so many from one that does not.
        const uint64_t wanted = std::min<uint64_t>(length, uint64_t(bound) + 1);
        if (!gInflateAtMost(text, size, MostTextBytes(static_cast<size_t>(wanted)), &inflated))
            return gRawProfileText::Damaged;
        plain = inflated.data();
        plainSize = inflated.size();
    }
    size_t at = 0;
    uint64_t length = 0;
    if (!ReadHeader(plain, plainSize, &at, &length))
        return gRawProfileText::Damaged;
    if (length > bound)
        return ReadDigits(plain, plainSize, at, uint64_t(bound) + 1, nullptr) > bound ? gRawProfileText::TooLarge
                                                                                      : gRawProfileText::Damaged;
    out->reserve(static_cast<size_t>(length));
    if (ReadDigits(plain, plainSize, at, length, out) != length)
    {
        out->clear();
        return gRawProfileText::Damaged;
    }
    return gRawProfileText::Read;
}
