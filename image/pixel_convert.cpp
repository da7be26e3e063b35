/*
 * Turns one pixel of one type into a pixel of another size, through small converters that share a
 * signature. A lookup picks a table by the destination's family, then an entry by the two pixel
 * sizes in bytes. The caller keeps the returned function and runs it on each sample, so the choice
 * is made once per image.
 */
#include "image/pixel_convert.h"

#include <cstdint>

namespace
{

template <class To, class From> void GreyToGrey(const gImage&, const void* sample, void* destination)
{
    const unsigned v = *static_cast<const From*>(sample);
    To* out = static_cast<To*>(destination);
    // Every pair other than 16 to 8 bit takes the widening branch, so this suits only the two
    // instantiations in the table: 0x80 widens to 0x8080, and narrowing that gives 0x80 again.
    if (sizeof(From) == 2 && sizeof(To) == 1)
        *out = static_cast<To>(v >> 8);
    else
        *out = static_cast<To>(v * 257u);
}

// The sample carries no type, so the source image works out its grey value; the other converters
// ignore `source`.
template <int Shift> void ColourToGrey8(const gImage& source, const void* sample, void* destination)
{
    *static_cast<uint8_t*>(destination) = static_cast<uint8_t>(source.GetGray(sample) >> Shift);
}

template <class To, class From> void GreyToColour(const gImage&, const void* sample, void* destination)
{
    const unsigned v = *static_cast<const From*>(sample);
    decltype(To::red) c;
    // Compares the grey sample with one channel, not with the whole destination pixel.
    if (sizeof(From) == sizeof(c))
        c = static_cast<decltype(c)>(v);
    else if (sizeof(From) > sizeof(c))
        c = static_cast<decltype(c)>(v >> 8);
    else
        c = static_cast<decltype(c)>(v * 257u);
    To* out = static_cast<To*>(destination);
    out->red = out->green = out->blue = c;
}

template <class To, class From> void ColourToColour(const gImage&, const void* sample, void* destination)
{
    const From* in = static_cast<const From*>(sample);
    To* out = static_cast<To*>(destination);
    const auto convert = [](unsigned v) {
        // Comparing whole pixels works because both types have four channels; equal sizes would
        // wrongly widen.
        return static_cast<decltype(To::red)>(sizeof(From) > sizeof(To) ? v >> 8 : v * 257u);
    };
    out->red = convert(in->red);
    out->green = convert(in->green);
    out->blue = convert(in->blue);
}

template <class From> void ColourToFloat(const gImage&, const void* sample, void* destination)
{
    const From* in = static_cast<const From*>(sample);
    gARGB32* out = static_cast<gARGB32*>(destination);
    // Full scale of one source channel: an 8-bit 51 becomes 51 / 255 = 0.2.
    const double white = sizeof(From) == sizeof(gARGB8) ? 255.0 : 65535.0;
    out->red = static_cast<float>(static_cast<float>(in->red) / white);
    out->green = static_cast<float>(static_cast<float>(in->green) / white);
    out->blue = static_cast<float>(static_cast<float>(in->blue) / white);
}

struct gConversion
{
    int sourceBytes;
    int destinationBytes;
    gPixelConverter convert;
};

// Sizes alone identify the source type here: 1 and 2 bytes are grey, 4 and 8 are ARGB.
constexpr gConversion kGreyConversions[] = {
    {2, 1, GreyToGrey<uint8_t, uint16_t>},
    {1, 2, GreyToGrey<uint16_t, uint8_t>},
    {4, 1, ColourToGrey8<0>},
    {8, 1, ColourToGrey8<8>},
};

constexpr gConversion kColourConversions[] = {
    {1, 4, GreyToColour<gARGB8, uint8_t>},   {2, 4, GreyToColour<gARGB8, uint16_t>},
    {1, 8, GreyToColour<gARGB16, uint8_t>},  {4, 8, ColourToColour<gARGB16, gARGB8>},
    {8, 4, ColourToColour<gARGB8, gARGB16>}, {4, 16, ColourToFloat<gARGB8>},
    {8, 16, ColourToFloat<gARGB16>},
};

template <size_t N> gPixelConverter Find(const gConversion (&table)[N], int sourceBytes, int destinationBytes)
{
    for (const gConversion& c : table)
        if (c.sourceBytes == sourceBytes && c.destinationBytes == destinationBytes)
            return c.convert;
    // ForEachPixel takes null as a reason to return before it writes any pixel.
    return nullptr;
}

} // namespace

gPixelConverter gFindPixelConverter(gPixelFamily destination, int sourceBytes, int destinationBytes)
{
    // The family matters because sizes can coincide: 4 to 8 bytes converts for colour but gives
    // null for grey.
    return destination == gPixelFamily::Gray ? Find(kGreyConversions, sourceBytes, destinationBytes)
                                             : Find(kColourConversions, sourceBytes, destinationBytes);
}
