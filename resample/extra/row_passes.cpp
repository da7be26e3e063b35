/*
 * Gives names to the row passes by expanding the type lists from the header into thin wrappers,
 * and adds two plain memory copies. The arithmetic sits in lanczosHorz, tapsHorz and tapsVert; a
 * wrapper only fixes sample type, tap count, channel count, stride where it is constant, and
 * summing order. Horizontal passes produce the float rows that vertical passes later blend, with
 * the row pointers gathered into a local array so that row m meets weight m. The 4-tap horizontal
 * wrappers take width second and the 6-tap ones take it last, a difference TapsPasses hides from
 * the kernels. No state is kept between calls.
 */
#include "resample/extra/row_passes.h"

#include <cstring>

#include "resample/extra/tap_pass_templates.h"

using namespace resample_extra;

// Offsets count samples, not pixels, so lanczosHorz divides them by the stride to find the column;
// each column uses six weights. The three-channel pass takes its stride from the caller and can
// therefore step over pixels wider than three samples. Example with stride 3, columnsLeft 0 and
// widthFromRegion 10: offsets 6 to 18 read all six taps directly. Offset 3 is column 1, so tap 0
// falls on column -1; the weights of taps 0 and 1 are added and multiplied by column 0, and taps 2
// to 5 read columns 1 to 4.
#define MZ_DEFINE_LANCZOS_HORZ(c4, c3, c1, T)                                                                          \
    void c4(const T* row, const int32_t* colOffsets, const float* colWeights, float* out, int width, int columnsLeft,  \
            int widthFromRegion)                                                                                       \
    {                                                                                                                  \
        lanczosHorz<T, 4>(row, 4, colOffsets, colWeights, out, width, columnsLeft, widthFromRegion);                   \
    }                                                                                                                  \
    void c3(const T* row, int samplesPerPixel, const int32_t* colOffsets, const float* colWeights, float* out,         \
            int width, int columnsLeft, int widthFromRegion)                                                           \
    {                                                                                                                  \
        lanczosHorz<T, 3>(row, samplesPerPixel, colOffsets, colWeights, out, width, columnsLeft, widthFromRegion);     \
    }                                                                                                                  \
    void c1(const T* row, const int32_t* colOffsets, const float* colWeights, float* out, int width, int columnsLeft,  \
            int widthFromRegion)                                                                                       \
    {                                                                                                                  \
        lanczosHorz<T, 1>(row, 1, colOffsets, colWeights, out, width, columnsLeft, widthFromRegion);                   \
    }
// The same list produces the declarations in the header, so a sample type added there gets both.
// Parameter lists must be changed in both macros together: width, columnsLeft and widthFromRegion
// are all int, and a swap between them would compile and link unnoticed.
MZ_LANCZOS_HORZ_PASSES(MZ_DEFINE_LANCZOS_HORZ)

#define MZ_DEFINE_TAPS_HORZ(t4c4, t4c3, t4c1, t6c4, t6c3, t6c1, T)                                                     \
    void t4c4(const T* row, int width, const int32_t* colOffsets, const float* colWeights, float* out)                 \
    {                                                                                                                  \
        tapsHorz<T, 4, 4, false>(row, 4, colOffsets, colWeights, out, width);                                          \
    }                                                                                                                  \
    void t4c3(const T* row, int width, int pixelStride, const int32_t* colOffsets, const float* colWeights,            \
              float* out)                                                                                              \
    {                                                                                                                  \
        tapsHorz<T, 4, 3, false>(row, pixelStride, colOffsets, colWeights, out, width);                                \
    }                                                                                                                  \
    void t4c1(const T* row, int width, const int32_t* colOffsets, const float* colWeights, float* out)                 \
    {                                                                                                                  \
        tapsHorz<T, 4, 1, true>(row, 1, colOffsets, colWeights, out, width);                                           \
    }                                                                                                                  \
    void t6c4(const T* row, const int32_t* colOffsets, const float* colWeights, float* out, int width)                 \
    {                                                                                                                  \
        tapsHorz<T, 6, 4, false>(row, 4, colOffsets, colWeights, out, width);                                          \
    }                                                                                                                  \
    void t6c3(const T* row, int pixelStride, const int32_t* colOffsets, const float* colWeights, float* out,           \
              int width)                                                                                               \
    {                                                                                                                  \
        tapsHorz<T, 6, 3, false>(row, pixelStride, colOffsets, colWeights, out, width);                                \
    }                                                                                                                  \
    void t6c1(const T* row, const int32_t* colOffsets, const float* colWeights, float* out, int width)                 \
    {                                                                                                                  \
        tapsHorz<T, 6, 1, true>(row, 1, colOffsets, colWeights, out, width);                                           \
    }
MZ_TAPS_HORZ_PASSES(MZ_DEFINE_TAPS_HORZ)

#define MZ_DEFINE_TAPS_VERT(v4, v4skip, v6, v6skip, T)                                                                 \
    void v4(T* dst, int count, const float* weights, const float* row0, const float* row1, const float* row2,          \
            const float* row3)                                                                                         \
    {                                                                                                                  \
        const float* rows[] = {row0, row1, row2, row3};                                                                \
        tapsVert<T, 4, false>(dst, count, weights, rows);                                                              \
    }                                                                                                                  \
    void v4skip(T* dst, int count, const float* weights, const float* row0, const float* row1, const float* row2,      \
                const float* row3)                                                                                     \
    {                                                                                                                  \
        const float* rows[] = {row0, row1, row2, row3};                                                                \
        tapsVert<T, 4, true>(dst, count, weights, rows);                                                               \
    }                                                                                                                  \
    void v6(T* dst, int count, const float* weights, const float* row0, const float* row1, const float* row2,          \
            const float* row3, const float* row4, const float* row5)                                                   \
    {                                                                                                                  \
        const float* rows[] = {row0, row1, row2, row3, row4, row5};                                                    \
        tapsVert<T, 6, false>(dst, count, weights, rows);                                                              \
    }                                                                                                                  \
    void v6skip(T* dst, int count, const float* weights, const float* row0, const float* row1, const float* row2,      \
                const float* row3, const float* row4, const float* row5)                                               \
    {                                                                                                                  \
        const float* rows[] = {row0, row1, row2, row3, row4, row5};                                                    \
        tapsVert<T, 6, true>(dst, count, weights, rows);                                                               \
    }
MZ_TAPS_VERT_PASSES(MZ_DEFINE_TAPS_VERT)

gResizeStatus gCopy32(const void* src, void* dst, int count)
{
    // Pointers are tested before the count, so a null pointer combined with a count of 0 reports
    // the pointer error.
    if (src == nullptr || dst == nullptr)
        return ResizeErrNullPointer;
    // gCopyBytes would quietly do nothing for such a count; testing here lets the caller learn of
    // it through the status.
    if (count <= 0)
        return ResizeErrSize;
    // Each element is four bytes: a count of 10 becomes 40 bytes, which is one 32-byte block and 8
    // tail bytes when dst is already aligned. The unsigned product keeps the multiplication itself
    // clear of signed overflow.
    gCopyBytes(src, dst, static_cast<int>(4u * static_cast<unsigned>(count)));
    return ResizeOk;
}

// Works in three phases that share s, d and n, where n is always the number of bytes still to
// copy. With dst one byte past a 4-byte boundary and n = 70, three single bytes reach alignment,
// two blocks take 64 of the remaining 67, and the tail copies 3. Copying runs forward, so a dst
// slightly above src would read bytes that were already overwritten.
void* gCopyBytes(const void* src, void* dst, int n)
{
    // Returns before either pointer is read, so their values do not matter when there is nothing
    // to copy.
    if (n <= 0)
        return dst;
    const unsigned char* s = static_cast<const unsigned char*>(src);
    // A separate cursor moves through the destination, leaving dst unchanged for the return value.
    unsigned char* d = static_cast<unsigned char*>(dst);
    // Align the destination so the block loop stores whole words.
    while (n > 0 && reinterpret_cast<uintptr_t>(d) % 4 != 0)
    {
        *d++ = *s++;
        // Counting down here also ends the loop for short copies: with n = 2 and three bytes to go
        // to alignment, both bytes are copied and the later loops do not run.
        --n;
    }
    // Runs only while a full block remains, leaving 0 to 31 bytes for the tail. The step of 32
    // must match the size of the words buffer.
    for (; n >= 32; n -= 32, s += 32, d += 32)
    {
        uint32_t words[8];
        // Only the destination has been aligned; the source may sit at any address. Going through
        // memcpy avoids reading it through a uint32_t pointer, which would require alignment.
        std::memcpy(words, s, sizeof words);
        std::memcpy(d, words, sizeof words);
    }
    // Also copies everything after the alignment step when fewer than 32 bytes were left for the
    // blocks.
    while (n > 0)
    {
        *d++ = *s++;
        --n;
    }
    // Gives back the start of the destination, as memcpy does, not the position after the last
    // byte.
    return dst;
}
