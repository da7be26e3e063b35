#include "image/decoder/bounds/jpeg_bounds.h"

#include "image/decoder/bounds/jpeg_errors.h"

#include <algorithm>

namespace
{

// A sequential scan codes each block of a component with a DC difference and
// then its AC coefficients, which end with an end-of-block code unless the
// last one is not zero (and then coded, in a code and a bit at least): two
// Huffman codes of at least one bit each.
constexpr uint64_t kSequentialBitsPerBlock = 2;
// A progressive picture's first scan codes the DC difference of every block
// of its components, a Huffman code of at least one bit; the AC scans may
// then cover thousands of blocks in one end-of-band run.
constexpr uint64_t kProgressiveBitsPerBlock = 1;

// What the frame and the first scan's header say.
struct gJpegFrame
{
    uint64_t width = 0;
    uint64_t height = 0;
    int components = 0;
    bool arithmetic = false;
    uint64_t headerBytes = 0; // up to the first scan's coded data
    uint64_t leastScanBits = 0;
};

// Reads the headers up to the first scan, which the library does without
// decoding anything; false when it cannot. No object with a destructor
// lives here: a failure jumps out of the library.
bool ReadFrame(const unsigned char* bytes, size_t count, gJpegFrame* frame)
{
    jpeg_decompress_struct info{};
    gJpegErrors errors{};
    gUseJpegErrors(&info, &errors);
    if (setjmp(errors.failed) != 0)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(count));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    frame->width = info.image_width;
    frame->height = info.image_height;
    frame->components = info.num_components;
    frame->arithmetic = info.arith_code != FALSE;
    frame->headerBytes = count - info.src->bytes_in_buffer;
    // Blocks of each component at its own sampling, without the padding of
    // interleaved scans (which only adds blocks).
    uint64_t blocks = 0;
    if (info.progressive_mode)
    {
        for (int k = 0; k < info.comps_in_scan; ++k)
            blocks += uint64_t(info.cur_comp_info[k]->width_in_blocks) * info.cur_comp_info[k]->height_in_blocks;
        frame->leastScanBits = gTimes(blocks, kProgressiveBitsPerBlock);
    }
    else
    {
        // Every component is coded, in the first scan or a later one.
        for (int k = 0; k < info.num_components; ++k)
            blocks += uint64_t(info.comp_info[k].width_in_blocks) * info.comp_info[k].height_in_blocks;
        frame->leastScanBits = gTimes(blocks, kSequentialBitsPerBlock);
    }
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

// Rule: the headers up to the first scan's, then the least coded data of a
// Huffman-coded frame: every block of every component of a sequential frame
// in two codes of a bit, or every block of a progressive frame's first scan
// (its DC scan) in a code of a bit. Arithmetic coding has no such floor.
gLoadFailure gReadJpegHeader(const unsigned char* bytes, size_t count, gAnnouncedSize* size)
{
    gJpegFrame frame;
    if (!bytes || count < 4 || !ReadFrame(bytes, count, &frame))
        return gLoadFailure::None;
    // Grey, RGB, or four components (CMYK) held as four bytes a pixel.
    const uint64_t bitsPerPixel = frame.components == 1 ? 8 : frame.components == 3 ? 24 : 32;
    const uint64_t least = frame.arithmetic ? 0 : gPlus(frame.headerBytes, gCeilDiv(frame.leastScanBits, 8));
    gAnnounce(size, frame.width, frame.height, bitsPerPixel, least);
    return gLoadFailure::None;
}
