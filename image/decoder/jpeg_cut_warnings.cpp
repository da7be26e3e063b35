#include "image/decoder/jpeg_cut_warnings.h"

#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace
{

struct gWatchedErrors
{
    jpeg_error_mgr library;
    std::jmp_buf failed;
    gJpegCutWarnings seen;
};

void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<gWatchedErrors*>(info->err)->failed, 1);
}

void OnMessage(j_common_ptr info, int level)
{
    gWatchedErrors* errors = reinterpret_cast<gWatchedErrors*>(info->err);
    if (level >= 0) // a trace
        return;
    if (errors->library.msg_code == JWRN_HIT_MARKER)
        errors->seen.segmentShort = true;
    if (errors->library.msg_code == JWRN_JPEG_EOF)
        errors->seen.endMissing = true;
}

} // namespace

gJpegCutWarnings gReadJpegCutWarnings(const unsigned char* bytes, size_t size)
{
    jpeg_decompress_struct info{};
    gWatchedErrors errors{};
    info.err = jpeg_std_error(&errors.library);
    errors.library.error_exit = OnError;
    errors.library.emit_message = OnMessage;
    jpeg_create_decompress(&info);
    if (setjmp(errors.failed) != 0)
    {
        jpeg_destroy_decompress(&info);
        return {};
    }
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
    const gJpegCutWarnings seen = errors.seen;
    jpeg_destroy_decompress(&info);
    return seen;
}
