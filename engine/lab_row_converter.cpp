/*
 * Turns rows of source pixels into Lab doubles by way of the transform's 16-bit Lab. The
 * constructor settles the path for the object's life: a filled memo sends Convert through
 * ConvertRemembering, an empty one straight to the transform. Both paths overwrite the same
 * scratch buffers, and the memo carries over from row to row.
 */
#include "engine/lab_row_converter.h"

#include "engine/colour_transforms.h"

#include <cstring>

namespace
{
constexpr int kSlotBits = 12;

// Bytes a pixel of the format takes, packed, or 0 for a planar one.
int PixelBytes(cmsUInt32Number format)
{
    if (T_PLANAR(format))
        return 0;
    // The format's byte field is too narrow for 8, so LittleCMS marks doubles with 0.
    const int sampleBytes = T_BYTES(format) == 0 ? static_cast<int>(sizeof(double)) : static_cast<int>(T_BYTES(format));
    // Three 8-bit channels and one extra give 1 * (3 + 1) = 4, which selects the memo; 16-bit RGB
    // gives 6.
    return sampleBytes * static_cast<int>(T_CHANNELS(format) + T_EXTRA(format));
}
} // namespace

gLabRowConverter::gLabRowConverter(cmsHTRANSFORM transform, int width)
    : transform(transform), width(width > 0 ? width : 0), encoded(static_cast<size_t>(this->width) * 3)
{
    if (!transform || PixelBytes(cmsGetTransformInputFormat(transform)) != sizeof(uint32_t))
        return;
    // Every slot starts as the pixel whose bytes are all zero, with its Lab.
    const uint32_t zero = 0;
    cmsUInt16Number zeroLab[3];
    cmsDoTransform(transform, &zero, zeroLab, 1);
    Entry empty{zero, {}};
    gEncodedToLab(zeroLab, &empty.lab);
    // With a true pair in every slot, a lookup needs no test for unused ones.
    memo.assign(size_t{1} << kSlotBits, empty);
    misses.resize(static_cast<size_t>(this->width));
    missColumns.resize(static_cast<size_t>(this->width));
}

size_t gLabRowConverter::SlotOf(uint32_t pixel)
{
    // The product wraps at 32 bits and its top 12 bits are the slot, 0 to 4095: pixel 1 gives
    // 0x9E3, slot 2531.
    return static_cast<size_t>((pixel * 0x9E3779B1u) >> (32 - kSlotBits));
}

void gLabRowConverter::Convert(const void* from, cmsCIELab* lab)
{
    if (!memo.empty())
    {
        ConvertRemembering(static_cast<const unsigned char*>(from), lab);
        return;
    }
    cmsDoTransform(transform, from, encoded.data(), static_cast<cmsUInt32Number>(width));
    gDecodeLabRow(encoded.data(), width, lab);
}

void gLabRowConverter::ConvertRemembering(const unsigned char* from, cmsCIELab* lab)
{
    // The remembered pixels first; the others go through the transform in one
    // call, and are remembered in their turn.
    int missCount = 0;
    for (int x = 0; x < width; ++x)
    {
        uint32_t pixel;
        std::memcpy(&pixel, from + static_cast<size_t>(x) * sizeof pixel, sizeof pixel);
        const Entry& entry = memo[SlotOf(pixel)];
        if (entry.pixel == pixel)
        {
            lab[x] = entry.lab;
            continue;
        }
        // The memo stays unchanged during this loop, so a new pixel repeated in the row is listed
        // each time.
        misses[static_cast<size_t>(missCount)] = pixel;
        missColumns[static_cast<size_t>(missCount)] = x;
        ++missCount;
    }
    if (missCount == 0)
        return;
    cmsDoTransform(transform, misses.data(), encoded.data(), static_cast<cmsUInt32Number>(missCount));
    for (int i = 0; i < missCount; ++i)
    {
        cmsCIELab& out = lab[missColumns[static_cast<size_t>(i)]];
        gEncodedToLab(&encoded[static_cast<size_t>(i) * 3], &out);
        // Pixels sharing a slot replace each other; the full comparison on lookup keeps that
        // harmless.
        memo[SlotOf(misses[static_cast<size_t>(i)])] = Entry{misses[static_cast<size_t>(i)], out};
    }
}
