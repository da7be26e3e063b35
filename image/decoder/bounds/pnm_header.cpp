#include "image/decoder/bounds/pnm_header.h"

#include "image/decoder/bounds/text_number.h"

#include <initializer_list>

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
        // As the decoder reads them: whatever is not a digit passed over,
        // and the character after each number taken with it.
        const gTextNumber read = gReadTextNumber(bytes, size, &at, gBeforeNumber::Anything, number);
        if (read == gTextNumber::TooLarge)
            return gLoadFailure::Damaged;
        if (read != gTextNumber::Read || at >= size)
            return gLoadFailure::None;
        ++at;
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
