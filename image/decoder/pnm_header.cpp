#include "image/decoder/pnm_header.h"

#include "image/decoder/limits.h"

namespace
{

constexpr uint64_t kLargestNumber = 0xFFFFFFFFu;

// Reads the header's next number as the decoder does: whatever is not a
// digit is skipped, "#" comments to the end of their line with it, and the
// character after the number is taken with it. `*at` ends past that
// character; false when the bytes end first or the number is absurd.
bool NextNumber(const unsigned char* bytes, size_t size, size_t* at, uint64_t* number)
{
    size_t i = *at;
    for (;; ++i)
    {
        if (i >= size)
            return false;
        if (bytes[i] == '#')
        {
            while (i < size && bytes[i] != '\n')
                ++i;
            if (i >= size)
                return false;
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
            return false;
    }
    if (i >= size)
        return false;
    *at = i + 1;
    *number = value;
    return true;
}

uint64_t CeilDiv(uint64_t value, uint64_t divisor)
{
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

} // namespace

gHeaderBound gPnmBound(const unsigned char* bytes, size_t size)
{
    gHeaderBound bound;
    if (!bytes || size < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6')
        return bound;
    const int form = bytes[1] - '0';
    const bool bitmap = form == 1 || form == 4;
    const uint64_t samples = form == 3 || form == 6 ? 3 : 1;
    size_t at = 2;
    uint64_t width = 0, height = 0, maximum = 1;
    if (!NextNumber(bytes, size, &at, &width) || !NextNumber(bytes, size, &at, &height) ||
        (!bitmap && !NextNumber(bytes, size, &at, &maximum)))
        return bound;
    bound.width = width;
    bound.height = height;
    if (width == 0 || height == 0 || maximum == 0 || maximum > 0xFFFF)
        return bound;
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
        data = gTimes(CeilDiv(width, 8), height);
        break;
    default: // one byte a sample, two above a maximum of 255
        data = gTimes(values, maximum > 255 ? 2 : 1);
        break;
    }
    bound.leastFileBytes = gPlus(at, data);
    return bound;
}
