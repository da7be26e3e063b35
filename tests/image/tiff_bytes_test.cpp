// Bytes held around a hole read as the whole they were cut from, but only
// for a hole that lies past the header and within what is held: any other
// is no hole, and the bytes read as they are.

#include "image/tiff/tiff_bytes.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TiffBytes, AHoleIsTakenOnlyPastTheHeaderAndWithinWhatIsHeld)
{
    std::vector<unsigned char> held{'I', 'I', 42, 0, 8, 0, 0, 0};
    held.resize(64, 0x5A);
    const struct
    {
        const char* name;
        gTiffHole hole;
        bool taken;
    } cases[] = {
        {"just past the header", {8, 100}, true},
        {"before the last byte held", {63, 100}, true},
        {"over the header", {4, 100}, false},
        {"at the start", {0, 100}, false},
        {"at the end of what is held", {64, 100}, false},
        {"of no bytes", {20, 0}, false},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gTiffBytes bytes(held.data(), held.size(), item.hole);
        EXPECT_EQ(bytes.Held(), held.size());
        EXPECT_EQ(bytes.Size(), held.size() + (item.taken ? item.hole.bytes : 0));
        EXPECT_EQ(bytes.Hole().bytes, item.taken ? item.hole.bytes : 0);
        EXPECT_TRUE(bytes.HasHeader());
    }
}
