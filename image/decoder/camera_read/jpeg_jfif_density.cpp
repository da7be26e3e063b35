#include "image/decoder/camera_read/jpeg_jfif_density.h"

#include "image/decoder/bounds/jpeg_errors.h"

namespace
{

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
    jpeg_decompress_struct info{};
    gJpegErrors errors{};
    gUseJpegErrors(&info, &errors);
    // Nothing with a destructor lives between here and the jump.
    if (setjmp(errors.failed))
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
