/*
 * Reads a decimal number from header text in two steps, first passing over what may precede it,
 * then gathering digits; the caller's position and number change only on success.
 */
#include "image/decoder/bounds/text_number.h"

namespace
{

constexpr uint64_t kLargestNumber = 0xFFFFFFFFu;

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether a comment that began before `c` has ended with it.
bool EndsComment(unsigned char c, gBeforeNumber before)
{
    return c == '\n' || (c == '\r' && before == gBeforeNumber::SpacesAndComments);
}

} // namespace

gTextNumber gReadTextNumber(const unsigned char* bytes, size_t size, size_t* at, gBeforeNumber before, uint64_t* number)
{
    size_t i = *at;
    for (;;)
    {
        if (i >= size)
            return gTextNumber::Missing;
        const unsigned char c = bytes[i];
        if (IsDigit(c))
            break;
        if (c == '#' && before != gBeforeNumber::Spaces)
        {
            while (i < size && !EndsComment(bytes[i], before))
                ++i;
            // The line end itself is not consumed here: the next round passes over it as a space,
            // or finds the bytes ended.
            continue;
        }
        if (before != gBeforeNumber::Anything && !IsSpace(c))
            return gTextNumber::NotANumber;
        ++i;
    }
    uint64_t value = 0;
    for (; i < size && IsDigit(bytes[i]); ++i)
    {
        value = value * 10 + (bytes[i] - '0');
        // Checked after each digit, so the 64-bit value cannot wrap: 4294967295 passes, 4294967296
        // is refused at its tenth digit.
        if (value > kLargestNumber)
            return gTextNumber::TooLarge;
    }
    *at = i;
    *number = value;
    return gTextNumber::Read;
}
