#include "image/jpeg_jfif_density.h"

#include <csetjmp>
#include <cstdio>
// After <cstdio>: the JPEG library's header uses FILE and size_t.
#include <jpeglib.h>

namespace
{

struct gQuietErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

void GiveUp(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<gQuietErrors*>(info->err)->escape, 1);
}

void Ignore(j_common_ptr, int)
{
}

void IgnoreOutput(j_common_ptr)
{
}

// What the header gave, read wherever the library stopped.
bool HasDensity(const jpeg_decompress_struct& info)
{
    return info.saw_JFIF_marker && (info.density_unit == 1 || info.density_unit == 2) && info.X_density > 0 &&
           info.Y_density > 0;
}

} // namespace

bool gJpegHasJfifDensity(const unsigned char* bytes, size_t size)
{
    if (!bytes || size < 4)
        return false;
    jpeg_decompress_struct info;
    gQuietErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = GiveUp;
    errors.manager.emit_message = Ignore;
    errors.manager.output_message = IgnoreOutput;
    // Nothing with a destructor lives between here and the jump.
    if (setjmp(errors.escape))
    {
        const bool density = HasDensity(info);
        jpeg_destroy_decompress(&info);
        return density;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const bool density = HasDensity(info);
    jpeg_destroy_decompress(&info);
    return density;
}
