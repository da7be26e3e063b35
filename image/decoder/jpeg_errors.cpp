/*
 * Starts from the library's standard error manager and swaps in its own handlers before creating
 * the decompressor.
 */
#include "image/decoder/jpeg_errors.h"

namespace
{

void OnError(j_common_ptr info)
{
    // The library expects error_exit never to return, and the jump keeps to that.
    std::longjmp(reinterpret_cast<gJpegErrors*>(info->err)->failed, 1);
}

void OnMessage(j_common_ptr, int)
{
}

} // namespace

void gCreateJpegDecompress(jpeg_decompress_struct* info, gJpegErrors* errors,
                           void (*onMessage)(j_common_ptr info, int level))
{
    info->err = jpeg_std_error(&errors->library);
    errors->library.error_exit = OnError;
    errors->library.emit_message = onMessage ? onMessage : OnMessage;
    jpeg_create_decompress(info);
}
