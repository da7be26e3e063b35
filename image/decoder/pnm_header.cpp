#include "image/decoder/pnm_header.h"

#include <initializer_list>

namespace
{

constexpr uint64_t kLargestNumber = 0xFFFFFFFFu;

enum class gNumber
{
    Read,
    Missing,  // the bytes end first
    TooLarge, // more than 32 bits
};

// Reads the header's next number as the decoder does: whatever is not a
// digit is skipped, "#" comments to the end of their line with it, and the
// character after the number is taken with it. `*at` ends past that
// character.
gNumber NextNumber(const unsigned char* bytes, size_t size, size_t* at, uint64_t* number)
{
    size_t i = *at;
    for (;; ++i)
    {
        if (i >= size)
            return gNumber::Missing;
        if (bytes[i] == '#')
        {
            while (i < size && bytes[i] != '\n')
                ++i;
            if (i >= size)
                return gNumber::Missing;
        }
        else if (bytes[i] >= '0' && bytes[i] <= '9')
        {
            break;
        }
    }
    uint64_t value = 0;
    for (; i < size && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
    {
        value = value * 10 + (bytes[i] - '0');
        if (value > kLargestNumber)
            return gNumber::TooLarge;
    }
    if (i >= size)
        return gNumber::Missing;
    *at = i + 1;
    *number = value;
    return gNumber::Read;
}

} // namespace

// Rule: after the header, each pixel a digit (P1), each sample a number set
// apart from the next (P2, P3), rows of eight pixels a byte (P4), or one byte
// a sample, two above a maximum of 255 (P5, P6).
gLoadFailure gReadPnmHeader(const unsigned char* bytes, size_t size, gAnnouncedSize* announced)
{
    if (!bytes || size < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
        return gLoadFailure::None;
    const int form = bytes[1] - '0';
    const bool bitmap = form == 1 || form == 4;
    const uint64_t samples = form == 3 || form == 6 ? 3 : 1;
    size_t at = 2;
    uint64_t width = 0, height = 0, maximum = 1;
    for (uint64_t* number : {&width, &height, &maximum})
    {
        if (bitmap && number == &maximum)
            break;
        const gNumber read = NextNumber(bytes, size, &at, number);
        if (read == gNumber::TooLarge)
            return gLoadFailure::Damaged;
        if (read == gNumber::Missing)
            return gLoadFailure::None;
    }
    announced->known = true;
    announced->width = width;
    announced->height = height;
    announced->decodedBytes = 0;
    if (width == 0 || height == 0 || maximum == 0 || maximum > 0xFFFF)
        return gLoadFailure::None;
    const uint64_t values = gTimes(gTimes(width, height), samples);
    uint64_t data = 0;
    switch (form)
    {
    case 1: // each pixel a digit, which need not be set apart
        data = values;
        break;
    case 2:
    case 3: // each sample a number of at least one digit, set apart from the next
        data = gTimes(values, 2) - 1;
        break;
    case 4: // rows of eight pixels a byte
        data = gTimes(gCeilDiv(width, 8), height);
        break;
    default: // one byte a sample, two above a maximum of 255
        data = gTimes(values, maximum > 255 ? 2 : 1);
        break;
    }
    announced->leastFileBytes = gPlus(at, data);
    return gLoadFailure::None;
}
