/*
 * Builds image files in memory and checks what the loader makes of them. The byte helpers patch or
 * extend a vector that the caller assembles, while zlib and the JPEG library produce the coded
 * data. The fixture's methods write such bytes into its folder, and the refusal check passes the
 * resulting path to the loader.
 */
#include "tests/image/handmade_files.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>
#include <zlib.h>

const std::string kDamaged = "the image is damaged or incomplete";

// Overwrites bytes in place and never grows the vector, so it must already reach `at + bytes`.
void PutLittle(gBytes& b, size_t at, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutBig(gBytes& b, size_t at, uint32_t value, int bytes)
{
    // The highest byte goes first: 474 (0x01DA) in two bytes is shifted by 8, then 0, giving 01
    // DA.
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

void Append(gBytes& b, const gBytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

gBytes Text(const std::string& text)
{
    return gBytes(text.begin(), text.end());
}

gBytes Deflated(const gBytes& raw)
{
    // `compressBound` gives the worst case, so the output fits; `size` goes in as the capacity and
    // comes back as the length used.
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    return gBytes(packed.begin(), packed.begin() + static_cast<long>(size));
}

gBytes LibraryJpeg(unsigned width, unsigned height, int components,
                   const std::function<void(jpeg_compress_struct& info)>& code,
                   const std::function<void(unsigned y, std::vector<unsigned char>& row)>& fillRow,
                   const std::function<void(jpeg_compress_struct& info)>& markers)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on `in_color_space` and would overwrite settings made by `code`, hence
    // this order.
    jpeg_set_defaults(&info);
    code(info);
    jpeg_start_compress(&info, TRUE);
    // The library accepts extra markers only between the start and the first scanline.
    if (markers)
        markers(info);
    std::vector<unsigned char> row(size_t(width) * static_cast<size_t>(components));
    while (info.next_scanline < height)
    {
        fillRow(info.next_scanline, row);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // `out` and `size` are final only after finishing; the library allocated the buffer, but the
    // caller must free it.
    const gBytes bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

int RedAt(const gImage& image, int x, int y)
{
    const void* p = image.GetPixelPtr(y, x);
    switch (image.GetBytesPerPixel())
    {
    case 1:
        return static_cast<const unsigned char*>(p)[0];
    case 2:
        // Keeps the high byte, so 65535 becomes 255.
        return static_cast<const unsigned short*>(p)[0] >> 8;
    case 4:
        return static_cast<const gARGB8*>(p)->red;
    case 8:
        return static_cast<const gARGB16*>(p)->red >> 8;
    }
    // No sample is negative, so an unexpected pixel size fails a comparison with any real grey.
    return -1;
}

std::string WrittenFilesTest::Write(const std::string& name, const gBytes& bytes)
{
    const std::string path = folder.File(name);
    WriteBytes(path, bytes);
    return path;
}

void WrittenFilesTest::ExpectRefusedAsDamaged(const std::string& name, const gBytes& bytes)
{
    std::unique_ptr<gImage> image(gImage::Load(Write(name, bytes).c_str()));
    EXPECT_EQ(image.get(), nullptr);
    EXPECT_EQ(gImage::GetLoadError(), kDamaged);
}
