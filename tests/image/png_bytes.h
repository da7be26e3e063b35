#pragma once
// PNG files put together chunk by chunk, for the kinds FreeImage cannot
// write (grey with alpha, grey with a transparent level) and for chunks it
// never writes (gAMA, cHRM, sRGB).

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testpng
{
using gBytes = std::vector<unsigned char>;

inline void PutBigEndian32(gBytes* out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>(value >> shift));
}

inline gBytes Chunk(const char* type, const gBytes& data)
{
    gBytes chunk;
    PutBigEndian32(&chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) // zlib answers 0 for no buffer
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    PutBigEndian32(&chunk, static_cast<uint32_t>(crc));
    return chunk;
}

inline gBytes Words(std::initializer_list<uint32_t> values)
{
    gBytes out;
    for (uint32_t v : values)
        PutBigEndian32(&out, v);
    return out;
}

inline gBytes Deflated(const gBytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    gBytes out(size);
    compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// A profile as image editors write it in a PNG's text ("Raw profile type
// exif", ...): a line with its name, its length in `declared` bytes, then
// the bytes as digits, 36 bytes a line.
inline std::string RawProfileText(const char* name, const gBytes& bytes, size_t declared)
{
    static const char digits[] = "0123456789abcdef";
    const std::string length = std::to_string(declared);
    std::string text =
        "\n" + std::string(name) + "\n" + std::string(length.size() < 8 ? 8 - length.size() : 0, ' ') + length;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (i % 36 == 0)
            text += '\n';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text + '\n';
}

// An iCCP chunk: a name, deflate, then the deflated profile.
inline gBytes IccpChunk(const gBytes& deflatedProfile)
{
    gBytes data{'P', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};
    data.insert(data.end(), deflatedProfile.begin(), deflatedProfile.end());
    return Chunk("iCCP", data);
}

// A grey PNG one row high, one pixel for each of `levels` (samples of
// `depth` bits: 4, 8 or 16), with an alpha sample of the same depth after
// each when `alpha` is set (colour type 4; 0 otherwise), and `extra` chunks
// before the image data.
inline gBytes GreyPng(int depth, bool alpha, const std::vector<unsigned>& levels, const std::vector<gBytes>& extra = {})
{
    gBytes header = Words({static_cast<uint32_t>(levels.size()), 1});
    header.insert(header.end(),
                  {static_cast<unsigned char>(depth), static_cast<unsigned char>(alpha ? 4 : 0), 0, 0, 0});
    gBytes row{0}; // no filter
    unsigned pending = 0;
    int pendingBits = 0;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        std::vector<unsigned> samples{levels[i]};
        if (alpha)
            samples.push_back(i % 2 ? 0u : (1u << depth) - 1); // opaque and clear in turn
        for (unsigned sample : samples)
        {
            if (depth == 16)
                row.insert(row.end(), {static_cast<unsigned char>(sample >> 8), static_cast<unsigned char>(sample)});
            else if (depth == 8)
                row.push_back(static_cast<unsigned char>(sample));
            else
            {
                pending = (pending << depth) | sample;
                pendingBits += depth;
                if (pendingBits == 8)
                {
                    row.push_back(static_cast<unsigned char>(pending));
                    pending = 0;
                    pendingBits = 0;
                }
            }
        }
    }
    if (pendingBits > 0)
        row.push_back(static_cast<unsigned char>(pending << (8 - pendingBits)));

    gBytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto append = [&png](const gBytes& chunk) { png.insert(png.end(), chunk.begin(), chunk.end()); };
    append(Chunk("IHDR", header));
    for (const gBytes& chunk : extra)
        append(chunk);
    append(Chunk("IDAT", Deflated(row)));
    append(Chunk("IEND", {}));
    return png;
}
} // namespace testpng
