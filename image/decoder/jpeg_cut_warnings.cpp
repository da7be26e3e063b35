/*
 * Runs a whole decode at reduced size just to hear the library's warnings, and throws the pixels
 * away. The library reports through its error manager, which sits at the start of a larger struct,
 * so the message callback can reach the flags beside it. A fatal error jumps back to the setjmp,
 * which frees the decompressor and returns empty flags.
 */
#include "image/decoder/jpeg_cut_warnings.h"

#include "image/decoder/bounds/jpeg_errors.h"

#include <jerror.h>

namespace
{

struct gWatchedErrors
{
    gJpegErrors caught; // first: the library's pointer to it is one to this
    gJpegCutWarnings seen;
};

void OnMessage(j_common_ptr info, int level)
{
    gWatchedErrors* errors = reinterpret_cast<gWatchedErrors*>(info->err);
    if (level >= 0) // a trace
        return;
    // Flags are only ever set, so a later, different warning does not hide an earlier one.
    if (errors->caught.library.msg_code == JWRN_HIT_MARKER)
        errors->seen.segmentShort = true;
    if (errors->caught.library.msg_code == JWRN_JPEG_EOF)
        errors->seen.endMissing = true;
}

} // namespace

gJpegCutWarnings gReadJpegCutWarnings(const unsigned char* bytes, size_t size)
{
    jpeg_decompress_struct info{};
    gWatchedErrors errors{};
    gUseJpegErrors(&info, &errors.caught, OnMessage);
    if (setjmp(errors.caught.failed) != 0)
    {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    // The row lives in the library's memory: a failure jumps past any
    // destructor.
    JSAMPARRAY rows = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    // Finishing reads on towards the end marker and can still warn, so the flags are copied after
    // it.
    const gJpegCutWarnings seen = errors.seen;
    jpeg_destroy_decompress(&info);
    return seen;
}
