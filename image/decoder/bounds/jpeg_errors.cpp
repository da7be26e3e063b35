/*
 * Starts from the JPEG library's default error manager and replaces the callbacks that would exit
 * or print.
 */
#include "image/decoder/bounds/jpeg_errors.h"

namespace
{

void JumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<gJpegErrors*>(info->err)->failed, 1);
}

void Ignore(j_common_ptr, int)
{
}

void IgnoreOutput(j_common_ptr)
{
}

} // namespace

void gUseJpegErrors(jpeg_decompress_struct* info, gJpegErrors* errors, void (*onMessage)(j_common_ptr info, int level))
{
    info->err = jpeg_std_error(&errors->library);
    // Set after jpeg_std_error, which fills in every callback and would overwrite these.
    errors->library.error_exit = JumpBack;
    errors->library.emit_message = onMessage ? onMessage : Ignore;
    errors->library.output_message = IgnoreOutput;
}
