// Numbers written out in a header's text, read as the decoders keep them: a
// number past 32 bits is no number, however many digits it wraps through.

#include <gtest/gtest.h>

#include "image/decoder/bounds/pnm_header.h"
#include "image/decoder/bounds/text_number.h"

#include <string>

namespace
{

// Reads from the start of the text and drops the position reached, so a case sees just the result
// and the number. The size leaves out the closing NUL, so a case without a trailing space has its
// digits run to the very end of the buffer.
gTextNumber Read(const std::string& text, uint64_t* number)
{
    size_t at = 0;
    return gReadTextNumber(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &at, gBeforeNumber::Spaces,
                           number);
}

TEST(TextNumbers, PastThirtyTwoBitsIsNoNumber)
{
    struct Case
    {
        const char* text;
        gTextNumber read;
        uint64_t number;
    } cases[] = {
        {"4294967295 ", gTextNumber::Read, 0xFFFFFFFFu},
        {"0004294967295", gTextNumber::Read, 0xFFFFFFFFu},
        {"4294967296", gTextNumber::TooLarge, 0},
        // 2^64 + 1: a reader that checked only once at its end would see 1.
        {"18446744073709551617", gTextNumber::TooLarge, 0},
        {"340282366920938463463374607431768211457", gTextNumber::TooLarge, 0},
    };
    // The last text is 2^128 + 1, which wraps to 1 even in a 128-bit total. The number is compared
    // just for texts that are read, so what a refused text leaves in it is not pinned down.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        uint64_t number = 0;
        EXPECT_EQ(Read(c.text, &number), c.read);
        if (c.read == gTextNumber::Read)
        {
            EXPECT_EQ(number, c.number);
        }
    }
}

TEST(TextNumbers, APortableMapWithANumberPastThirtyTwoBitsIsDamaged)
{
    // 96 bytes, enough for 8 by 6 grey samples of two bytes each, as the sound header's 65535
    // calls for.
    const std::string pixels(8 * 6 * 2, 'x');
    struct Case
    {
        std::string header;
        gLoadFailure read;
    } cases[] = {
        {"P5 8 6 65535\n", gLoadFailure::None},
        {"P5 8 6 4294967297\n", gLoadFailure::Damaged},
        {"P5 8 6 18446744073709551617\n", gLoadFailure::Damaged},
        {"P6 4294967304 6 255\n", gLoadFailure::Damaged},
        {"P2 8 18446744073709551622 255\n", gLoadFailure::Damaged},
    };
    // Each damaged header would look sound if its number wrapped: 4294967304 is 2^32 + 8 and would
    // pass for a width of 8, and 18446744073709551622 is 2^64 + 6 and would pass for a height of
    // 6.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.header);
        const std::string file = c.header + pixels;
        gAnnouncedSize size;
        EXPECT_EQ(gReadPnmHeader(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &size), c.read);
        if (c.read == gLoadFailure::None)
        {
            EXPECT_TRUE(size.known);
            EXPECT_EQ(size.width, 8u);
            EXPECT_EQ(size.height, 6u);
        }
    }
}

} // namespace
