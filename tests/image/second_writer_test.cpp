// Files from another writer: small valid pictures written by ImageMagick and
// netpbm in every format the program opens and the layouts those writers
// offer. Wherever FreeImage alone loads a file, the program loads it too:
// the header checks that refuse cut files must hold for every valid one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "tests/image/fixture_files.h"
#include "tests/support/temp_folder.h"

// After the toolkit's headers, which its Windows types would confuse.
#include <FreeImage.h>

// POSIX has a program declare this itself; Run copies it for the writers it starts.
extern char** environ;

namespace
{

// The pictures every layout is written from: a gradient, a narrow one whose
// rows are shorter than most padding, and a mostly blank one on which
// run-length and deflate codings are at their best.
struct gPicture
{
    const char* name;
    int width, height;
    // One bit from the enumeration below, which WriteAll tests against a layout's `pictures`.
    unsigned mark;
};
// Separate bits, so that a layout can name several pictures: kGradient | kBlank is 5, which
// selects those two and leaves the narrow one out.
enum : unsigned
{
    kGradient = 1,
    kNarrow = 2,
    kBlank = 4
};
// A 24-bit row of the narrow picture is 9 bytes, which a Windows bitmap pads to 12; a bilevel row
// of the gradient is 37 bits, so 5 bytes with 3 bits unused. The blank one keeps both sides under
// the 256 pixels an icon can have. The names become parts of file names, and PixelOf tells the
// blank picture by its name.
constexpr gPicture kPictures[] = {
    {"gradient", 37, 23, kGradient}, {"narrow", 3, 61, kNarrow}, {"blank", 250, 190, kBlank}};

struct gRgba
{
    int red, green, blue, alpha;
};

// The colour depends on the picture and the position alone, so the four source files of a picture
// show the same thing, each as far as its format can hold it.
gRgba PixelOf(const gPicture& picture, int x, int y)
{
    if (picture.name == std::string("blank"))
    {
        // A dot of 4 by 3 pixels, x from 5 to 8 and y from 7 to 9, is all that breaks the white.
        // It is partly transparent, so the picture with alpha is not uniform in that channel
        // either.
        const bool dot = x >= 5 && x < 9 && y >= 7 && y < 10;
        return dot ? gRgba{20, 90, 160, 60} : gRgba{255, 255, 255, 255};
    }
    // The remainders keep the colours within 0 to 255, and alpha within 56 to 255, so no pixel is
    // wholly transparent. At x = 10, y = 20 this gives red 70, green 220, blue 120 and alpha 255 -
    // 70 = 185.
    return {(x * 7) % 256, (y * 11) % 256, ((x + y) * 4) % 256, 255 - (x * 5 + y) % 200};
}

// The source files, in the netpbm formats both writers read: colour, colour
// with alpha, grey and bilevel.
enum class gSource
{
    Rgb,
    Rgba,
    Grey,
    Bilevel
};

// The extension is what keeps a picture's four sources apart in one folder. The test that writes
// them and WriteAll that reads them both build the path from it, so the two must go on using this
// function.
const char* SourceExtension(gSource source)
{
    switch (source)
    {
    case gSource::Rgb:
        return "ppm";
    case gSource::Rgba:
        return "pam";
    case gSource::Grey:
        return "pgm";
    case gSource::Bilevel:
        return "pbm";
    }
    // Reached by none of the four enumerators; it gives the function a value on every path.
    return "";
}

bool WriteSource(const std::string& path, const gPicture& picture, gSource source)
{
    // The deleter closes the file on each way out, the early return after a short write included.
    // A unique_ptr does not call its deleter on null, so a failed open needs no care.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        return false;
    const int w = picture.width, h = picture.height;
    switch (source)
    {
    case gSource::Rgb:
        std::fprintf(file.get(), "P6\n%d %d\n255\n", w, h);
        break;
    case gSource::Rgba:
        // The P7 header names its fields. DEPTH 4 has to agree with the four bytes a pixel gets in
        // the loop below, as a reader finds the rows by counting.
        std::fprintf(file.get(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
        break;
    case gSource::Grey:
        std::fprintf(file.get(), "P5\n%d %d\n255\n", w, h);
        break;
    case gSource::Bilevel:
        // The bilevel format has no line for a largest value, unlike the three others.
        std::fprintf(file.get(), "P4\n%d %d\n", w, h);
        break;
    }
    for (int y = 0; y < h; ++y)
    {
        // A fresh row each time, so that a bilevel row starts on a byte of its own, as the format
        // requires.
        std::vector<unsigned char> row;
        for (int x = 0; x < w; ++x)
        {
            const gRgba p = PixelOf(picture, x, y);
            // The weights add up to 10, so white stays 2550 / 10 = 255. The gradient's pixel of
            // 70, 220, 120 becomes (210 + 1320 + 120) / 10 = 165.
            const int grey = (p.red * 3 + p.green * 6 + p.blue) / 10;
            switch (source)
            {
            case gSource::Rgb:
                row.insert(row.end(), {static_cast<unsigned char>(p.red), static_cast<unsigned char>(p.green),
                                       static_cast<unsigned char>(p.blue)});
                break;
            case gSource::Rgba:
                row.insert(row.end(), {static_cast<unsigned char>(p.red), static_cast<unsigned char>(p.green),
                                       static_cast<unsigned char>(p.blue), static_cast<unsigned char>(p.alpha)});
                break;
            case gSource::Grey:
                row.push_back(static_cast<unsigned char>(grey));
                break;
            case gSource::Bilevel:
                // Eight pixels share a byte. At x = 0 this adds the row's first one, so the
                // row.back() below always has a byte to change.
                if (x % 8 == 0)
                    row.push_back(0);
                // A set bit is black in this format, and the leftmost pixel is the highest bit: x
                // = 10 sets 0x80 >> 2 = 0x20 in the second byte. The shift binds tighter than the
                // |. Beside the dark pixels, every fifth diagonal is set, so that even the blank
                // picture has a pattern here.
                if (grey < 128 || (x + y) % 5 == 0)
                    row.back() = static_cast<unsigned char>(row.back() | 0x80 >> (x % 8));
                break;
            }
        }
        // The length follows from the source: a row of the gradient is 111 bytes in colour, 148
        // with alpha, 37 in grey and 5 in bilevel.
        if (std::fwrite(row.data(), 1, row.size(), file.get()) != row.size())
            return false;
    }
    return true;
}

// One layout, written from the `pictures` it may tell something of (narrow
// ones where rows are packed or padded, blank ones where they are coded):
// the writer's command, "{in}" and "{out}" standing for the files; a netpbm
// tool that writes to its standard output has no "{out}".
struct gLayout
{
    // Starts the names of the files and of the cases, so two layouts must not share one: the later
    // writer would overwrite the earlier one's file. Changing a name here may also need a change
    // in kMeantRefusals.
    const char* name;
    // More than decoration: where a file's content does not tell its format, LoadWithFreeImage
    // goes by this.
    const char* extension;
    gSource source;
    // Marks from the enumeration, combined with |. Layouts built only to be handed to Command
    // leave it 0, as Command does not read it.
    unsigned pictures;
    // The first word decides how WriteAll runs it: "convert" takes all the pictures in one run,
    // anything else is run once for each. In the "sh -c" commands the word after the script
    // becomes its $0, which is how the script gets the source's path without quoting it into its
    // text.
    std::vector<const char*> command;
};

// clang-format off
const std::vector<gLayout> kLayouts = {
    // Windows bitmaps: every depth, runs, bit fields, the old info headers.
    {"bmp-24", "bmp", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "BMP3:{out}"}},
    {"bmp-os2", "bmp", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "BMP2:{out}"}},
    {"bmp-palette", "bmp", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "-colors", "200", "-type", "Palette", "BMP3:{out}"}},
    {"bmp-grey", "bmp", gSource::Grey, kGradient | kNarrow, {"convert", "{in}", "-type", "Grayscale", "BMP3:{out}"}},
    {"bmp-16-colours", "bmp", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-colors", "16", "BMP3:{out}"}},
    {"bmp-bilevel", "bmp", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "BMP3:{out}"}},
    {"ppmtobmp-1", "bmp", gSource::Bilevel, kGradient | kNarrow | kBlank, {"ppmtobmp", "-bpp", "1", "{in}"}},
    {"ppmtobmp-4", "bmp", gSource::Rgb, kGradient | kNarrow, {"sh", "-c", "pamdepth 1 \"$0\" | ppmtobmp -bpp 4", "{in}"}},
    {"ppmtobmp-8", "bmp", gSource::Grey, kGradient | kNarrow, {"ppmtobmp", "-bpp", "8", "{in}"}},
    {"ppmtobmp-24", "bmp", gSource::Rgb, kGradient | kNarrow, {"ppmtobmp", "-bpp", "24", "{in}"}},
    {"ppmtobmp-os2", "bmp", gSource::Rgb, kGradient | kNarrow, {"ppmtobmp", "-os2", "{in}"}},
    // Icons: bitmaps with masks, and PNGs inside.
    {"ico", "ico", gSource::Rgba, kGradient | kNarrow | kBlank, {"convert", "{in}", "ICO:{out}"}},
    {"ico-rgb", "ico", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "ICO:{out}"}},
    {"ico-palette", "ico", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "-colors", "16", "ICO:{out}"}},
    {"pamtowinicon", "ico", gSource::Rgb, kGradient | kNarrow, {"pamtowinicon", "{in}"}},
    {"pamtowinicon-png", "ico", gSource::Rgb, kGradient | kNarrow | kBlank, {"pamtowinicon", "-pngthreshold", "1", "{in}"}},
    // JPEG: sampling, progressive, restart markers, comments, grey, arithmetic.
    {"jpeg", "jpg", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-quality", "85", "JPEG:{out}"}},
    {"jpeg-progressive", "jpg", gSource::Rgb, kGradient, {"convert", "{in}", "-interlace", "Plane", "JPEG:{out}"}},
    {"jpeg-grey", "jpg", gSource::Grey, kGradient, {"convert", "{in}", "-type", "Grayscale", "JPEG:{out}"}},
    {"jpeg-444-comment", "jpg", gSource::Rgb, kGradient, {"convert", "{in}", "-sampling-factor", "1x1", "-comment", "a comment", "JPEG:{out}"}},
    {"jpeg-restarts", "jpg", gSource::Rgb, kGradient, {"convert", "{in}", "-define", "jpeg:restart-interval=1", "JPEG:{out}"}},
    {"jpeg-cmyk", "jpg", gSource::Rgb, kGradient, {"convert", "{in}", "-colorspace", "CMYK", "JPEG:{out}"}},
    {"pnmtojpeg-progressive", "jpg", gSource::Rgb, kGradient, {"pnmtojpeg", "--progressive", "--comment=made here", "{in}"}},
    {"pnmtojpeg-arithmetic", "jpg", gSource::Rgb, kGradient, {"pnmtojpeg", "--arithmetic", "{in}"}},
    {"pnmtojpeg-grey-optimised", "jpg", gSource::Grey, kGradient, {"pnmtojpeg", "--optimize", "--restart=2B", "{in}"}},
    {"jng", "jng", gSource::Rgba, kGradient, {"convert", "{in}", "JNG:{out}"}},
    {"mng", "mng", gSource::Rgb, kGradient, {"convert", "{in}", "MNG:{out}"}},
    // The portable maps, plain and raw, 8 and 16 bits.
    {"pbm-raw", "pbm", gSource::Bilevel, kGradient | kNarrow, {"convert", "{in}", "PBM:{out}"}},
    {"pbm-plain", "pbm", gSource::Bilevel, kGradient | kNarrow, {"convert", "{in}", "-compress", "none", "PBM:{out}"}},
    {"pgm-raw", "pgm", gSource::Grey, kGradient, {"convert", "{in}", "PGM:{out}"}},
    {"pgm-plain", "pgm", gSource::Grey, kGradient, {"convert", "{in}", "-compress", "none", "PGM:{out}"}},
    {"pgm-16", "pgm", gSource::Grey, kGradient, {"convert", "{in}", "-depth", "16", "PGM:{out}"}},
    {"ppm-raw", "ppm", gSource::Rgb, kGradient, {"convert", "{in}", "PPM:{out}"}},
    {"ppm-plain", "ppm", gSource::Rgb, kGradient, {"convert", "{in}", "-compress", "none", "PPM:{out}"}},
    {"ppm-16", "ppm", gSource::Rgb, kGradient, {"convert", "{in}", "-depth", "16", "PPM:{out}"}},
    {"pnmtoplainpnm", "ppm", gSource::Rgb, kGradient, {"pnmtoplainpnm", "{in}"}},
    {"pgm-maxval-100", "pgm", gSource::Grey, kGradient, {"pamdepth", "100", "{in}"}},
    // PCX: bit planes and packed pixels.
    {"pcx-24", "pcx", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "PCX:{out}"}},
    {"pcx-palette", "pcx", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-colors", "200", "-type", "Palette", "PCX:{out}"}},
    {"pcx-bilevel", "pcx", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "PCX:{out}"}},
    {"ppmtopcx-8", "pcx", gSource::Grey, kGradient | kNarrow | kBlank, {"ppmtopcx", "-8bit", "{in}"}},
    {"ppmtopcx-24", "pcx", gSource::Rgb, kGradient | kNarrow | kBlank, {"ppmtopcx", "-24bit", "{in}"}},
    {"ppmtopcx-planes", "pcx", gSource::Bilevel, kGradient | kNarrow | kBlank, {"ppmtopcx", "-planes", "1", "{in}"}},
    // PNG: every colour type and depth, palettes with transparency, Adam7,
    // no compression, text.
    {"png-24", "png", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "PNG24:{out}"}},
    {"png-32", "png", gSource::Rgba, kGradient | kBlank, {"convert", "{in}", "PNG32:{out}"}},
    {"png-48", "png", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-depth", "16", "PNG48:{out}"}},
    {"png-64", "png", gSource::Rgba, kGradient | kBlank, {"convert", "{in}", "-depth", "16", "PNG64:{out}"}},
    {"png-palette", "png", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-colors", "200", "PNG8:{out}"}},
    {"png-palette-alpha", "png", gSource::Rgba, kGradient | kBlank, {"convert", "{in}", "-colors", "60", "PNG8:{out}"}},
    {"png-grey-1", "png", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "-define", "png:bit-depth=1", "-define", "png:color-type=0", "PNG:{out}"}},
    {"png-grey-2", "png", gSource::Grey, kGradient | kNarrow, {"convert", "{in}", "-depth", "2", "-define", "png:bit-depth=2", "-define", "png:color-type=0", "PNG:{out}"}},
    {"png-grey-4", "png", gSource::Grey, kGradient | kNarrow, {"convert", "{in}", "-depth", "4", "-define", "png:bit-depth=4", "-define", "png:color-type=0", "PNG:{out}"}},
    {"png-grey-8", "png", gSource::Grey, kGradient, {"convert", "{in}", "-define", "png:color-type=0", "PNG:{out}"}},
    {"png-grey-16", "png", gSource::Grey, kGradient | kNarrow | kBlank, {"convert", "{in}", "-depth", "16", "-define", "png:color-type=0", "PNG:{out}"}},
    {"png-grey-alpha", "png", gSource::Rgba, kGradient | kBlank, {"convert", "{in}", "-colorspace", "Gray", "-define", "png:color-type=4", "PNG:{out}"}},
    {"png-interlaced", "png", gSource::Rgba, kGradient | kBlank, {"convert", "{in}", "-interlace", "PNG", "PNG32:{out}"}},
    {"png-stored", "png", gSource::Rgb, kGradient, {"convert", "{in}", "-quality", "0", "-comment", "a comment", "PNG24:{out}"}},
    {"pnmtopng-interlaced-text", "png", gSource::Grey, kGradient | kBlank, {"sh", "-c", "printf 'Title mezzotone\\n' > \"$0.txt\" && pnmtopng -interlace -text \"$0.txt\" \"$0\"", "{in}"}},
    {"pnmtopng-palette", "png", gSource::Rgb, kGradient | kBlank, {"sh", "-c", "pamdepth 3 \"$0\" | pnmtopng -compression 9", "{in}"}},
    {"pnmtopng-16", "png", gSource::Rgb, kGradient, {"sh", "-c", "pamdepth 65535 \"$0\" | pnmtopng -compression 0", "{in}"}},
    // Sun rasters, plain and run-coded.
    {"ras-24", "ras", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "SUN:{out}"}},
    {"ras-palette", "ras", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-colors", "200", "-type", "Palette", "SUN:{out}"}},
    {"ras-bilevel", "ras", gSource::Bilevel, kGradient | kNarrow, {"convert", "{in}", "SUN:{out}"}},
    {"ras-rgba", "ras", gSource::Rgba, kGradient | kNarrow, {"convert", "{in}", "SUN:{out}"}},
    {"pnmtorast-standard", "ras", gSource::Rgb, kGradient | kNarrow, {"pnmtorast", "-standard", "{in}"}},
    {"pnmtorast-rle", "ras", gSource::Rgb, kGradient | kNarrow | kBlank, {"pnmtorast", "-rle", "{in}"}},
    {"pnmtorast-bilevel-rle", "ras", gSource::Bilevel, kGradient | kNarrow | kBlank, {"pnmtorast", "-rle", "{in}"}},
    // Targa: runs, colour maps, grey, alpha, both origins.
    {"tga-24", "tga", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "-compress", "none", "TGA:{out}"}},
    {"tga-24-rle", "tga", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-compress", "RLE", "TGA:{out}"}},
    {"tga-32-rle", "tga", gSource::Rgba, kGradient | kNarrow | kBlank, {"convert", "{in}", "-compress", "RLE", "TGA:{out}"}},
    {"tga-grey", "tga", gSource::Grey, kGradient | kNarrow, {"convert", "{in}", "-type", "Grayscale", "TGA:{out}"}},
    {"tga-palette-rle", "tga", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-colors", "200", "-type", "Palette", "-compress", "RLE", "TGA:{out}"}},
    {"pamtotga-rgb", "tga", gSource::Rgb, kGradient | kNarrow | kBlank, {"pamtotga", "-rgb", "{in}"}},
    {"pamtotga-rgb-norle", "tga", gSource::Rgb, kGradient | kNarrow, {"pamtotga", "-rgb", "-norle", "{in}"}},
    {"pamtotga-rgba", "tga", gSource::Rgba, kGradient | kNarrow | kBlank, {"pamtotga", "{in}"}},
    {"pamtotga-mono", "tga", gSource::Grey, kGradient | kNarrow | kBlank, {"pamtotga", "-mono", "{in}"}},
    {"pamtotga-cmap", "tga", gSource::Rgb, kGradient | kNarrow | kBlank, {"sh", "-c", "pamdepth 3 \"$0\" | pamtotga -cmap", "{in}"}},
    // TIFF: compressions, depths, strips and tiles, planes, byte orders.
    {"tiff", "tif", gSource::Rgb, kGradient, {"convert", "{in}", "-compress", "none", "TIFF:{out}"}},
    {"tiff-lzw", "tif", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-compress", "LZW", "TIFF:{out}"}},
    {"tiff-lzw-predictor", "tif", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-compress", "LZW", "-define", "tiff:predictor=2", "TIFF:{out}"}},
    {"tiff-deflate", "tif", gSource::Rgba, kGradient | kBlank, {"convert", "{in}", "-compress", "Zip", "TIFF:{out}"}},
    {"tiff-jpeg", "tif", gSource::Rgb, kGradient, {"convert", "{in}", "-compress", "JPEG", "TIFF:{out}"}},
    {"tiff-packbits", "tif", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-compress", "RLE", "TIFF:{out}"}},
    {"tiff-group4", "tif", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "-compress", "Group4", "TIFF:{out}"}},
    {"tiff-fax", "tif", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "-compress", "Fax", "TIFF:{out}"}},
    {"tiff-bilevel", "tif", gSource::Bilevel, kGradient | kNarrow, {"convert", "{in}", "TIFF:{out}"}},
    {"tiff-grey-4", "tif", gSource::Grey, kGradient | kNarrow, {"convert", "{in}", "-depth", "4", "-type", "Grayscale", "TIFF:{out}"}},
    {"tiff-grey-16", "tif", gSource::Grey, kGradient, {"convert", "{in}", "-depth", "16", "-type", "Grayscale", "TIFF:{out}"}},
    {"tiff-grey-alpha", "tif", gSource::Rgba, kGradient, {"convert", "{in}", "-type", "GrayscaleAlpha", "TIFF:{out}"}},
    {"tiff-palette", "tif", gSource::Rgb, kGradient, {"convert", "{in}", "-colors", "200", "-type", "Palette", "TIFF:{out}"}},
    {"tiff-16", "tif", gSource::Rgb, kGradient, {"convert", "{in}", "-depth", "16", "TIFF:{out}"}},
    {"tiff-float", "tif", gSource::Rgb, kGradient, {"convert", "{in}", "-depth", "32", "-define", "quantum:format=floating-point", "-compress", "Zip", "TIFF:{out}"}},
    {"tiff-tiles", "tif", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-define", "tiff:tile-geometry=16x16", "-compress", "Zip", "TIFF:{out}"}},
    {"tiff-strips", "tif", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "-define", "tiff:rows-per-strip=3", "-compress", "LZW", "TIFF:{out}"}},
    {"tiff-planes", "tif", gSource::Rgb, kGradient, {"convert", "{in}", "-interlace", "Plane", "TIFF:{out}"}},
    {"tiff-big-endian", "tif", gSource::Rgba, kGradient, {"convert", "{in}", "-endian", "MSB", "-depth", "16", "TIFF:{out}"}},
    {"tiff-little-endian", "tif", gSource::Grey, kGradient, {"convert", "{in}", "-endian", "LSB", "-compress", "Zip", "TIFF:{out}"}},
    {"pnmtotiff-packbits", "tif", gSource::Rgb, kGradient | kBlank, {"pnmtotiff", "-packbits", "-msb2lsb", "{in}"}},
    {"pnmtotiff-lzw-predictor", "tif", gSource::Grey, kGradient, {"pnmtotiff", "-lzw", "-predictor=2", "-rowsperstrip=1", "{in}"}},
    {"pnmtotiff-g3", "tif", gSource::Bilevel, kGradient | kNarrow | kBlank, {"pnmtotiff", "-g3", "-lsb2msb", "{in}"}},
    {"pnmtotiff-palette", "tif", gSource::Rgb, kGradient, {"sh", "-c", "pamdepth 1 \"$0\" | pnmtotiff -indexbits=4", "{in}"}},
    // Wireless bitmaps.
    {"wbmp", "wbmp", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "WBMP:{out}"}},
    {"pbmtowbmp", "wbmp", gSource::Bilevel, kGradient | kNarrow, {"pbmtowbmp", "{in}"}},
    // Photoshop: the merged picture, raw and run-coded.
    {"psd", "psd", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "-compress", "none", "PSD:{out}"}},
    {"psd-rle", "psd", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-compress", "RLE", "PSD:{out}"}},
    {"psd-rgba-rle", "psd", gSource::Rgba, kGradient | kNarrow | kBlank, {"convert", "{in}", "-compress", "RLE", "PSD:{out}"}},
    {"psd-grey", "psd", gSource::Grey, kGradient | kNarrow, {"convert", "{in}", "-type", "Grayscale", "PSD:{out}"}},
    {"psd-16", "psd", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-depth", "16", "PSD:{out}"}},
    {"psd-palette", "psd", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "-colors", "200", "-type", "Palette", "PSD:{out}"}},
    {"psd-bilevel", "psd", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "PSD:{out}"}},
    // Text bitmaps.
    {"xbm", "xbm", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "XBM:{out}"}},
    {"pbmtoxbm", "xbm", gSource::Bilevel, kGradient | kNarrow, {"pbmtoxbm", "{in}"}},
    {"pbmtoxbm-x10", "xbm", gSource::Bilevel, kGradient | kNarrow, {"pbmtoxbm", "-x10", "{in}"}},
    {"xpm", "xpm", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-colors", "60", "XPM:{out}"}},
    {"xpm-alpha", "xpm", gSource::Rgba, kGradient, {"convert", "{in}", "-colors", "60", "XPM:{out}"}},
    {"ppmtoxpm", "xpm", gSource::Grey, kGradient, {"ppmtoxpm", "{in}"}},
    // DirectDraw surfaces.
    {"dds", "dds", gSource::Rgba, kGradient | kNarrow, {"convert", "{in}", "-define", "dds:compression=none", "DDS:{out}"}},
    {"dds-dxt1", "dds", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "-define", "dds:compression=dxt1", "DDS:{out}"}},
    {"dds-dxt5", "dds", gSource::Rgba, kGradient | kNarrow, {"convert", "{in}", "-define", "dds:compression=dxt5", "DDS:{out}"}},
    {"dds-no-mipmaps", "dds", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "-define", "dds:compression=none", "-define", "dds:mipmaps=0", "DDS:{out}"}},
    // GIF: interlace, transparency, comments, the 87 form, two colours.
    {"gif", "gif", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "GIF:{out}"}},
    {"gif-interlaced", "gif", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-interlace", "GIF", "GIF:{out}"}},
    {"gif-transparent-comment", "gif", gSource::Rgba, kGradient, {"convert", "{in}", "-comment", "a comment", "GIF:{out}"}},
    {"gif-87", "gif", gSource::Rgb, kGradient, {"convert", "{in}", "GIF87:{out}"}},
    {"gif-bilevel", "gif", gSource::Bilevel, kGradient | kNarrow | kBlank, {"convert", "{in}", "GIF:{out}"}},
    {"pamtogif-interlaced", "gif", gSource::Grey, kGradient, {"pamtogif", "-interlace", "-comment", "made here", "{in}"}},
    {"pamtogif-transparent", "gif", gSource::Rgb, kGradient | kBlank, {"sh", "-c", "pamdepth 3 \"$0\" | pamtogif -transparent=white -sort", "{in}"}},
    // Radiance, SGI, OpenEXR, JPEG 2000, float maps, PICT, Photo CD, WebP.
    {"hdr", "hdr", gSource::Rgb, kGradient | kNarrow | kBlank, {"convert", "{in}", "HDR:{out}"}},
    {"sgi", "sgi", gSource::Rgb, kGradient | kNarrow, {"convert", "{in}", "-compress", "none", "SGI:{out}"}},
    {"sgi-rle", "sgi", gSource::Rgba, kGradient | kNarrow | kBlank, {"convert", "{in}", "-compress", "RLE", "SGI:{out}"}},
    {"sgi-grey", "sgi", gSource::Grey, kGradient | kNarrow, {"convert", "{in}", "-type", "Grayscale", "SGI:{out}"}},
    {"pnmtosgi-rle", "sgi", gSource::Rgb, kGradient | kNarrow | kBlank, {"pnmtosgi", "-rle", "{in}"}},
    {"pnmtosgi-verbatim", "sgi", gSource::Grey, kGradient | kNarrow, {"pnmtosgi", "-verbatim", "{in}"}},
    {"exr", "exr", gSource::Rgba, kGradient | kBlank, {"convert", "{in}", "EXR:{out}"}},
    {"exr-float-piz", "exr", gSource::Rgb, kGradient | kBlank, {"convert", "{in}", "-compress", "Piz", "-define", "quantum:format=floating-point", "EXR:{out}"}},
    {"jp2", "jp2", gSource::Rgb, kGradient, {"convert", "{in}", "JP2:{out}"}},
    {"jp2-grey", "jp2", gSource::Grey, kGradient, {"convert", "{in}", "-type", "Grayscale", "JP2:{out}"}},
    {"j2k", "j2k", gSource::Rgba, kGradient, {"convert", "{in}", "J2K:{out}"}},
    {"pfm", "pfm", gSource::Rgb, kGradient, {"convert", "{in}", "PFM:{out}"}},
    {"pfm-grey", "pfm", gSource::Grey, kGradient, {"convert", "{in}", "-type", "Grayscale", "PFM:{out}"}},
    {"pamtopfm", "pfm", gSource::Rgb, kGradient, {"pamtopfm", "{in}"}},
    {"pamtopfm-grey-little", "pfm", gSource::Grey, kGradient, {"pamtopfm", "-endian=little", "{in}"}},
    {"pict", "pct", gSource::Rgb, kGradient, {"convert", "{in}", "PICT:{out}"}},
    {"ppmtopict", "pct", gSource::Rgb, kGradient, {"sh", "-c", "pamdepth 3 \"$0\" | pnmpad -right=8 | ppmtopict", "{in}"}},
    {"photo-cd", "pcd", gSource::Rgb, kGradient, {"convert", "{in}", "PCD:{out}"}},
    {"webp", "webp", gSource::Rgb, kGradient, {"convert", "{in}", "WEBP:{out}"}},
    {"webp-lossless-alpha", "webp", gSource::Rgba, kGradient | kBlank, {"convert", "{in}", "-define", "webp:lossless=true", "WEBP:{out}"}},
    // Interchange bitmaps: planes, runs, 24 bits.
    {"ilbm", "iff", gSource::Grey, kGradient | kNarrow | kBlank, {"ppmtoilbm", "{in}"}},
    {"ilbm-uncompressed", "iff", gSource::Rgb, kGradient | kNarrow, {"ppmtoilbm", "-nocompress", "-maxplanes", "8", "{in}"}},
    {"ilbm-24", "iff", gSource::Rgb, kGradient | kNarrow, {"ppmtoilbm", "-24force", "{in}"}},
    {"ilbm-bilevel", "iff", gSource::Bilevel, kGradient | kNarrow | kBlank, {"ppmtoilbm", "{in}"}},
    // Fax pages.
};
// clang-format on

// Valid files that FreeImage loads and the program refuses, as it should:
// FreeImage reads a padding byte after each row of 32-bit pixels of odd
// width that such rows do not have, so every row after the first comes out
// shifted and its last read runs past the file's end. Refused, rather than
// shown shifted.
const char* const kMeantRefusals[] = {"ras-rgba-gradient", "ras-rgba-narrow"};

// Takes the case's full name, layout and picture together, as in "ras-rgba" + "-" + "narrow". The
// other Sun raster layouts are not listed and so have to load.
bool RefusalMeant(const std::string& name)
{
    // `name` is a std::string, so the comparison is of the text and not of the pointers in the
    // array.
    return std::find(std::begin(kMeantRefusals), std::end(kMeantRefusals), name) != std::end(kMeantRefusals);
}

// A file written, then loaded by FreeImage and by the program.
struct gCase
{
    // The layout's name and the picture's, even where the file itself is numbered; failures are
    // traced by it and RefusalMeant looks it up.
    std::string name;
    std::string path;
    std::string writerError; // empty when the writer made the file
    // LoadAll passes over a case while this is false. LoadWithFreeImage sets it after a successful
    // load; the photograph tests set it from the start, so that their files are checked without
    // asking FreeImage.
    bool freeImageLoads = false;
    // The size the program's picture is held against: FreeImage's for the small pictures, the size
    // asked of the writer for the photographs.
    unsigned width = 0, height = 0;
};

// Runs `command` without a shell, its standard output into `output` when
// that is not empty; the exit status, or a description of the failure.
std::string Run(const std::vector<std::string>& command, const std::string& output)
{
    // The actions are carried out in the child, in the order they are added, before the command
    // starts. The test program's own descriptors stay as they are, which matters while other
    // threads are starting writers too.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A tool that turns to its standard input finds the end of file at once, where it could
    // otherwise wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncated as well as created, so nothing of an older, longer file is left behind the new
    // one. When `output` is empty no action is added and the child keeps the standard output it
    // inherits.
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The writers' warnings are dropped; what a failed run reports is the name of the command
    // alone.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // posix_spawnp takes pointers to non-const characters but does not change them, hence the
    // cast. They point into `command`, which outlives the call.
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    // The argument list has no count; the null pointer ends it, and the environment below
    // likewise.
    argv.push_back(nullptr);
    // One thread for each writer: several run at once.
    std::vector<char*> environment;
    // Copies the pointers and not the strings. Adding to a list of the child's own avoids setenv,
    // which would change the environment of the whole program while other threads read it.
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    char oneThread[] = "MAGICK_THREAD_LIMIT=1";
    environment.push_back(oneThread);
    environment.push_back(nullptr);
    pid_t child = 0;
    // Looks the command up on the PATH. Failure comes back as the return value, and only when that
    // is 0 does `child` hold a process to wait for.
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The actions are released above, before this test, so both outcomes free them. When the first
    // word is "sh" this tells only that the shell started; how its script went shows in the exit
    // status below.
    if (spawned != 0)
        return command[0] + " could not be started (is it installed? scripts/setup.sh installs it)";
    int status = 0;
    // Waits for this one child by its number, since other threads are waiting for theirs. The exit
    // status has a meaning only after a normal exit, so WIFEXITED is asked first, and a writer
    // ended by a signal counts as failed.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return command[0] + " failed";
    // Empty stands for success here as it does in gCase::writerError, into which RunAll copies it.
    return "";
}

// Replaces the first `mark` only and returns the word unchanged when there is none, so Command can
// pass it any word. "BMP3:{out}" with the output "a-%d.bmp" becomes "BMP3:a-%d.bmp".
std::string Replaced(std::string word, const std::string& mark, const std::string& by)
{
    const size_t at = word.find(mark);
    return at == std::string::npos ? word : word.replace(at, mark.size(), by);
}

// Writers and decoders run in processes of their own, one for each processor.
unsigned Workers()
{
    // hardware_concurrency may return 0 when the number is not known; the minimum of two covers
    // that and a single processor.
    return std::max(2u, std::thread::hardware_concurrency());
}

// One run of a writer: its command, where its standard output goes (empty:
// nowhere), and the cases it writes.
struct gWriterRun
{
    std::vector<std::string> command;
    std::string output;
    // Places in the vector of cases and not pointers to them: the vector still grows while the
    // runs are being collected, and growing may move its elements.
    std::vector<size_t> cases;
};

// The layout's command for `inputs`, written to `output`. ImageMagick writes
// all of a layout's pictures in one run, each to a file numbered by its
// place in the list.
std::vector<std::string> Command(const gLayout& layout, const std::vector<std::string>& inputs,
                                 const std::string& output)
{
    std::vector<std::string> command;
    for (const char* word : layout.command)
    {
        // All the inputs go in at this one place, as separate words. Comparing with a std::string
        // makes it a comparison of text, where two const char pointers would be compared as
        // addresses.
        if (word == std::string("{in}"))
            command.insert(command.end(), inputs.begin(), inputs.end());
        else
        {
            // Tells ImageMagick to write each picture to a file of its own, also in formats that
            // could hold several in one. It has to come before the output it applies to. A command
            // that writes to its standard output has no "{out}" and never gets it.
            if (std::string(word).find("{out}") != std::string::npos)
                command.push_back("+adjoin");
            // The output may carry a "%d" from WriteAll, left as it is here: ImageMagick puts the
            // picture's place in the list there, counting from 0.
            command.push_back(Replaced(word, "{out}", output));
        }
        // Dithering would only slow the writer down.
        if (command.size() == 1 && command[0] == "convert")
            command.push_back("+dither");
    }
    // The "bmp-palette" layout with two inputs comes out as: convert +dither, the two inputs,
    // -colors 200 -type Palette +adjoin, and then BMP3: with the output. The size test above holds
    // only right after the first word, which puts +dither ahead of the -colors it is meant for.
    return command;
}

// Runs every writer, several at a time, and notes each one's error in its cases.
void RunAll(const std::vector<gWriterRun>& runs, std::vector<gCase>* cases)
{
    // Shared by the threads: each takes the next index from it, so a run is done once and a slow
    // writer does not hold up the others.
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Workers(); ++t)
        threads.emplace_back([&] {
            // The index is taken and tested in one step. With two runs and four threads, two
            // threads get 0 and 1, and the others get numbers past the end and stop at once.
            for (size_t i; (i = next++) < runs.size();)
            {
                const std::string error = Run(runs[i].command, runs[i].output);
                // Needs no lock, since a case belongs to one run only and so no two threads write
                // the same element. That holds as long as the callers list a case in a single run
                // and the vector is not resized meanwhile.
                for (size_t c : runs[i].cases)
                    (*cases)[c].writerError = error;
            }
        });
    // The threads refer to locals of this function, so they must have ended before it returns.
    // After the joins the caller can read the errors without further care.
    for (std::thread& thread : threads)
        thread.join();
}

// Writes every layout of its pictures, several writers at a time.
std::vector<gCase> WriteAll(const testsupport::TempFolder& folder)
{
    // Fills both lists first and starts the writers only at the end. The order of `cases` is fixed
    // by the tables and not by which writer finishes first.
    std::vector<gCase> cases;
    std::vector<gWriterRun> runs;
    for (const gLayout& layout : kLayouts)
    {
        // Only ImageMagick takes several inputs and numbers its outputs; the netpbm tools and the
        // shell scripts get one picture in each run.
        const bool oneRun = layout.command[0] == std::string("convert");
        std::vector<std::string> inputs;
        gWriterRun run;
        for (const gPicture& picture : kPictures)
        {
            if (!(layout.pictures & picture.mark))
                continue;
            // Taken before the input is added, so the first is 0, as ImageMagick counts. It counts
            // the pictures this layout uses and not their places in kPictures: with kGradient |
            // kBlank the blank one is number 1, though it stands third in the table.
            const std::string number = std::to_string(inputs.size());
            inputs.push_back(folder.Path(std::string(picture.name) + "." + SourceExtension(layout.source)));
            // Has to be the very name the writer will use: "png-24-1.png" for the second picture
            // of an ImageMagick run, "pamtotga-rgb-blank.tga" for a tool run once for that
            // picture.
            const std::string path =
                folder.Path(std::string(layout.name) + "-" + (oneRun ? number : picture.name) + "." + layout.extension);
            // The size is left 0 and the load false until LoadWithFreeImage has seen the file.
            cases.push_back({std::string(layout.name) + "-" + picture.name, path, "", false, 0, 0});
            run.cases.push_back(cases.size() - 1);
            if (!oneRun)
            {
                // The command names no output; the tool's standard output is sent to the case's
                // path instead.
                runs.push_back({Command(layout, {inputs.back()}, ""), path, {cases.size() - 1}});
                // This case has its own run already. `run` is queued only for ImageMagick, whose
                // cases keep gathering in it.
                run.cases.clear();
            }
        }
        if (oneRun)
        {
            // One command for all the inputs. Its "%d" must stand where the loop above put
            // `number`, or the cases would look for files that nobody wrote. `output` stays empty,
            // as ImageMagick opens the files itself.
            run.command = Command(layout, inputs, folder.Path(std::string(layout.name) + "-%d." + layout.extension));
            runs.push_back(run);
        }
    }
    // By now the list of cases has stopped growing, which RunAll relies on while its threads write
    // into it.
    RunAll(runs, &cases);
    return cases;
}

// What FreeImage alone makes of the file, found as the program finds it:
// from its content, else from its name.
void LoadWithFreeImage(gCase* file)
{
    // Content comes first, so a misleading extension does not matter where the format has a
    // signature; the name decides only for the rest.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file->path.c_str(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(file->path.c_str());
    // Returning here, or after a failed load below, leaves freeImageLoads false. The case then
    // asks nothing of the program, though it lowers the share the test counts at its end.
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return;
    FIBITMAP* bitmap = FreeImage_Load(format, file->path.c_str(), 0);
    if (!bitmap)
        return;
    // Only the size is kept for the comparison, so the pixels can be released straight away and
    // the many cases do not add up in memory.
    file->freeImageLoads = true;
    file->width = FreeImage_GetWidth(bitmap);
    file->height = FreeImage_GetHeight(bitmap);
    FreeImage_Unload(bitmap);
}

// Photographs: the camera test's photograph scaled to 1792 x 1344 pixels
// (2.4 megapixels), in every format and coding the program opens at that
// size, each written by another program. The decoders start threads, take
// their time and their memory as they do for the pictures people open. Both
// sides are multiples of 8, the blocks of every coding (a DXT coding's last
// row of partial blocks is lost to FreeImage too).
constexpr int kPhotographWidth = 1792;
constexpr int kPhotographHeight = 1344;

// The photograph as a netpbm source, colour or colour with alpha.
bool WritePhotographSource(const std::string& path, bool alpha)
{
    // 32 bits a pixel whether or not alpha is wanted, as the loop below steps through the rows by
    // four bytes.
    FIBITMAP* small = MakeFixtureBitmap(FIT_BITMAP, 32, 40, 30);
    FIBITMAP* scaled = small ? FreeImage_Rescale(small, kPhotographWidth, kPhotographHeight, FILTER_BICUBIC) : nullptr;
    // Rescaling makes a new bitmap, so the small one can go before the result is looked at, on the
    // failing path as well.
    FreeImage_Unload(small);
    if (!scaled)
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    // From here on a failure is carried in this flag instead of returning, so that `scaled` is
    // unloaded in one place at the end. The loop stops at the first row that does not go out
    // whole.
    bool written = file != nullptr;
    if (written && alpha)
        std::fprintf(file.get(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                     kPhotographWidth, kPhotographHeight);
    else if (written)
        std::fprintf(file.get(), "P6\n%d %d\n255\n", kPhotographWidth, kPhotographHeight);
    std::vector<unsigned char> row;
    for (int y = 0; written && y < kPhotographHeight; ++y)
    {
        const BYTE* pixels = FreeImage_GetScanLine(scaled, kPhotographHeight - 1 - y);
        row.clear();
        for (int x = 0; x < kPhotographWidth; ++x)
        {
            // The order of the colours within the four bytes differs between platforms; the
            // FI_RGBA constants give the places, and the file gets red, green, blue in any case.
            const BYTE* pixel = pixels + 4 * x;
            row.insert(row.end(), {pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN], pixel[FI_RGBA_BLUE]});
            if (alpha)
                row.push_back(pixel[FI_RGBA_ALPHA]);
        }
        // 1792 x 3 = 5376 bytes for a row in colour, 7168 with alpha.
        written = std::fwrite(row.data(), 1, row.size(), file.get()) == row.size();
    }
    FreeImage_Unload(scaled);
    return written;
}

// One coding of the photograph: its writer's command as for gLayout.
struct gPhotographLayout
{
    const char* name;
    const char* extension;
    // Chooses which of the two sources the writer reads: the one with alpha, or the plain colour
    // one.
    bool alpha;
    std::vector<const char*> command;
};

// clang-format off
const std::vector<gPhotographLayout> kPhotographLayouts = {
    {"jpeg", "jpg", false, {"convert", "{in}", "-quality", "90", "JPEG:{out}"}},
    {"jpeg-progressive", "jpg", false, {"convert", "{in}", "-interlace", "Plane", "JPEG:{out}"}},
    {"pnmtojpeg-progressive-444", "jpg", false, {"pnmtojpeg", "--progressive", "--quality=95", "--sample=1x1,1x1,1x1", "{in}"}},
    {"jpeg-cmyk", "jpg", false, {"convert", "{in}", "-colorspace", "CMYK", "JPEG:{out}"}},
    {"png", "png", false, {"convert", "{in}", "PNG24:{out}"}},
    {"png-16-alpha-interlaced", "png", true, {"convert", "{in}", "-depth", "16", "-interlace", "PNG", "PNG64:{out}"}},
    {"tiff-lzw", "tif", false, {"convert", "{in}", "-compress", "LZW", "TIFF:{out}"}},
    {"tiff-jpeg", "tif", false, {"convert", "{in}", "-compress", "JPEG", "TIFF:{out}"}},
    {"tiff-16-deflate", "tif", false, {"convert", "{in}", "-depth", "16", "-compress", "Zip", "TIFF:{out}"}},
    {"tiff-float", "tif", false, {"convert", "{in}", "-depth", "32", "-define", "quantum:format=floating-point", "-compress", "Zip", "TIFF:{out}"}},
    {"tiff-float-tiles", "tif", true, {"convert", "{in}", "-depth", "32", "-define", "quantum:format=floating-point", "-define", "tiff:tile-geometry=256x256", "-compress", "Zip", "TIFF:{out}"}},
    {"exr-piz", "exr", false, {"convert", "{in}", "-compress", "Piz", "EXR:{out}"}},
    {"exr-zip", "exr", true, {"convert", "{in}", "-compress", "Zip", "EXR:{out}"}},
    {"exr-float-zip", "exr", false, {"convert", "{in}", "-compress", "Zip", "-define", "quantum:format=floating-point", "EXR:{out}"}},
    {"jp2", "jp2", false, {"convert", "{in}", "-quality", "40", "JP2:{out}"}},
    {"jp2-16-lossless", "jp2", false, {"convert", "{in}", "-depth", "16", "JP2:{out}"}},
    {"webp-lossy", "webp", false, {"convert", "{in}", "-quality", "80", "WEBP:{out}"}},
    {"webp-lossy-alpha", "webp", true, {"convert", "{in}", "-quality", "80", "WEBP:{out}"}},
    {"webp-lossless", "webp", true, {"convert", "{in}", "-define", "webp:lossless=true", "WEBP:{out}"}},
    {"hdr", "hdr", false, {"convert", "{in}", "HDR:{out}"}},
    {"pfm", "pfm", false, {"pamtopfm", "{in}"}},
    {"psd-rle", "psd", true, {"convert", "{in}", "-compress", "RLE", "PSD:{out}"}},
    {"psd-16", "psd", false, {"convert", "{in}", "-depth", "16", "PSD:{out}"}},
    {"bmp", "bmp", false, {"convert", "{in}", "BMP3:{out}"}},
    {"tga-rle", "tga", true, {"convert", "{in}", "-compress", "RLE", "TGA:{out}"}},
    {"gif", "gif", false, {"convert", "{in}", "GIF:{out}"}},
    {"pcx", "pcx", false, {"convert", "{in}", "PCX:{out}"}},
    {"sgi-rle", "sgi", true, {"convert", "{in}", "-compress", "RLE", "SGI:{out}"}},
    {"ras", "ras", false, {"convert", "{in}", "SUN:{out}"}},
    {"ppm", "ppm", false, {"convert", "{in}", "PPM:{out}"}},
    {"pgm-16-plain", "pgm", false, {"convert", "{in}", "-colorspace", "Gray", "-depth", "16", "-compress", "none", "PGM:{out}"}},
    {"dds-dxt5", "dds", true, {"convert", "{in}", "-define", "dds:compression=dxt5", "DDS:{out}"}},
};
// clang-format on

// The photograph in every coding, written once for the test program's run
// (several writers at a time) and kept until it ends.
class gPhotographFiles
{
public:
    // The first caller has the files written; later calls return the same object, and the language
    // makes sure that it is built once even if threads arrive together. A test that does not call
    // this does not pay for the writing.
    static const gPhotographFiles& Get()
    {
        static const gPhotographFiles files;
        return files;
    }
    // Set up before the constructor's body, which writes into it. It is open to the tests because
    // the large photographs are made from the same source and stored beside these files.
    testsupport::TempFolder folder{"second-writer-photographs"};
    std::vector<gCase> cases;
    std::string sourceError; // empty when the sources were written

private:
    // When the sources cannot be written, `cases` stays empty. A test therefore has to check
    // sourceError first: a loop over no cases would pass without having loaded anything.
    gPhotographFiles()
    {
        const std::string rgb = folder.Path("photograph.ppm");
        const std::string rgba = folder.Path("photograph.pam");
        if (folder.Path().empty() || !WritePhotographSource(rgb, false) || !WritePhotographSource(rgba, true))
        {
            sourceError = "the photograph could not be written";
            return;
        }
        std::vector<gWriterRun> runs;
        for (const gPhotographLayout& layout : kPhotographLayouts)
        {
            const std::string path = folder.Path(std::string(layout.name) + "." + layout.extension);
            // Wraps the command in a gLayout so that Command can be used as it is. Command reads
            // only the last member; the source and the empty set of pictures merely fill their
            // places.
            const gLayout written{layout.name, layout.extension, gSource::Rgb, 0, layout.command};
            // True when a word holds "{out}", even inside a longer one such as "JPEG:{out}". The
            // pnmtojpeg and pamtopfm commands have none, so their standard output must be sent to
            // the file.
            const bool toFile = std::find_if(layout.command.begin(), layout.command.end(), [](const char* word) {
                                    return std::string(word).find("{out}") != std::string::npos;
                                }) != layout.command.end();
            // Marked as loading from the start, with the known size: here the program must open
            // each file by itself, whatever FreeImage makes of it.
            cases.push_back({layout.name, path, "", true, kPhotographWidth, kPhotographHeight});
            // The path goes to Command in both cases, as it is not used where the command has no
            // "{out}". Only one of the two ways is ever active: the writer opens the file, or Run
            // does.
            runs.push_back(
                {Command(written, {layout.alpha ? rgba : rgb}, path), toFile ? "" : path, {cases.size() - 1}});
        }
        RunAll(runs, &cases);
    }
};

// What the program makes of each file FreeImage loads: empty when it loads
// the picture at FreeImage's size. It decodes each file in a process of its
// own: several at once.
std::vector<std::string> LoadAll(const std::vector<gCase>& cases)
{
    // One place for each case from the start, so the threads fill different elements and the
    // vector never moves under them. Results line up with `cases` by index.
    std::vector<std::string> failures(cases.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Workers(); ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < cases.size();)
            {
                const gCase& file = cases[i];
                // Leaves an empty string, the same as for a picture that loaded. The caller has to
                // count the cases FreeImage loads to know how much was really checked.
                if (!file.freeImageLoads)
                    continue;
                // Held by a unique_ptr, so a picture is released before its thread takes the next
                // file; at most one for each worker is in memory.
                std::unique_ptr<gImage> image(gImage::Load(file.path.c_str()));
                // The error is read on the thread whose load failed, before that thread loads
                // anything else.
                if (!image)
                    failures[i] = "refused: " + std::string(gImage::GetLoadError().utf8_str());
                else if (image->GetWidth() != static_cast<int>(file.width) ||
                         image->GetHeight() != static_cast<int>(file.height))
                    failures[i] = "loaded as " + std::to_string(image->GetWidth()) + " x " +
                                  std::to_string(image->GetHeight()) + ", FreeImage " + std::to_string(file.width) +
                                  " x " + std::to_string(file.height);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Empty strings mark cases that loaded at the right size or were passed over; the rest say
    // what went wrong, for the tests to print.
    return failures;
}

TEST(SecondWriter, EveryFileFreeImageLoadsTheProgramLoadsToo)
{
    testsupport::TempFolder folder("second-writer");
    ASSERT_FALSE(folder.Path().empty());
    // All twelve sources, three pictures in four formats, are on disk before the first writer
    // starts. The layouts share them and only read them, so the writers can run side by side.
    for (const gPicture& picture : kPictures)
        for (gSource source : {gSource::Rgb, gSource::Rgba, gSource::Grey, gSource::Bilevel})
            ASSERT_TRUE(
                WriteSource(folder.Path(std::string(picture.name) + "." + SourceExtension(source)), picture, source));

    std::vector<gCase> cases = WriteAll(folder);
    for (gCase& file : cases)
    {
        SCOPED_TRACE(file.name);
        // A writer that failed stops the whole test here; otherwise its file would look like one
        // that FreeImage does not load, and would be passed over in silence.
        ASSERT_EQ(file.writerError, "");
        // Has to come before LoadAll, which takes from it both which files to try and the size to
        // expect.
        LoadWithFreeImage(&file);
    }

    const std::vector<std::string> failures = LoadAll(cases);

    int loadedByFreeImage = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        loadedByFreeImage += cases[i].freeImageLoads ? 1 : 0;
        // Works in both directions. A listed file must be refused with exactly this message, so it
        // also fails here if it begins to load, and so does an unlisted file that is refused or
        // comes out at another size.
        EXPECT_EQ(failures[i], RefusalMeant(cases[i].name) ? "refused: the image is damaged or incomplete" : "");
    }
    // Most layouts are FreeImage's too; the few it refuses check nothing here.
    EXPECT_GT(loadedByFreeImage, static_cast<int>(cases.size()) * 9 / 10);
}

// Every coding of the photograph loads, whole, as the program loads it.
TEST(SecondWriter, ThePhotographLoadsInEveryCoding)
{
    const gPhotographFiles& files = gPhotographFiles::Get();
    ASSERT_EQ(files.sourceError, "");
    // Checked for all files before any is loaded, so that trouble with a writer is not reported as
    // trouble with the program's loading.
    for (const gCase& file : files.cases)
        ASSERT_EQ(file.writerError, "") << file.name;
    const std::vector<std::string> failures = LoadAll(files.cases);
    for (size_t i = 0; i < files.cases.size(); ++i)
        EXPECT_EQ(failures[i], "") << files.cases[i].name;
}

// Every processor kept busy by a spinning thread while it lives.
class gBusyProcessors
{
public:
    gBusyProcessors()
    {
        // At least one thread, for the case where the number of processors is not known and comes
        // back as 0.
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                // Counted in a variable of the thread's own and added up once at the end, so that
                // the threads spin without contending for a shared counter.
                unsigned long turns = 0;
                // Relaxed order is enough: the flag guards no other data, and the destructor joins
                // the threads anyway.
                while (!m_stop.load(std::memory_order_relaxed))
                    ++turns;
                m_turns += turns;
            });
    }
    ~gBusyProcessors()
    {
        // Must come before the joins, which would otherwise wait for loops that never end.
        m_stop = true;
        // A std::thread destroyed while still joinable ends the program, and these threads use the
        // object's members, so they have to be finished before the members go.
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // The threads hold this object's address, so a copy could not take them over.
    gBusyProcessors(const gBusyProcessors&) = delete;
    gBusyProcessors& operator=(const gBusyProcessors&) = delete;

private:
    // Declared ahead of the threads, so it exists before they start and is destroyed after them.
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_turns{0};
    std::vector<std::thread> m_threads;
};

// Large photographs, whose decodes take many seconds of processor time,
// load on a computer whose every processor is taken by other work.
TEST(SecondWriter, LargePhotographsLoadWhileEveryProcessorIsBusy)
{
    const gPhotographFiles& files = gPhotographFiles::Get();
    ASSERT_EQ(files.sourceError, "");
    // The sizes make 38.9 and 48 megapixels. The "!" in -resize asks for exactly that size, and
    // both have the source's shape of 4 to 3, so nothing is stretched. The width and height must
    // repeat the command's numbers, as the loaded picture is compared with them.
    const struct
    {
        const char* name;
        int width, height;
        std::vector<const char*> command;
    } layouts[] = {
        {"large-progressive.jpg",
         7200,
         5400,
         {"convert", "{in}", "-resize", "7200x5400!", "-interlace", "Plane", "JPEG:{out}"}},
        {"large-piz.exr", 8000, 6000, {"convert", "{in}", "-resize", "8000x6000!", "-compress", "Piz", "EXR:{out}"}},
    };
    std::vector<gCase> cases;
    std::vector<gWriterRun> runs;
    for (const auto& layout : layouts)
    {
        // These names carry their extension already, and their "large-" keeps them apart from the
        // codings' files in the same folder.
        const std::string path = files.folder.Path(layout.name);
        cases.push_back(
            {layout.name, path, "", true, static_cast<unsigned>(layout.width), static_cast<unsigned>(layout.height)});
        const gLayout written{layout.name, "", gSource::Rgb, 0, layout.command};
        // Both commands name "{out}", so no standard output needs to be redirected.
        runs.push_back({Command(written, {files.folder.Path("photograph.ppm")}, path), "", {cases.size() - 1}});
    }
    // The writers finish before the processors are taken, so only the loading has to compete for
    // time.
    RunAll(runs, &cases);
    // Spins until the end of the test. An ASSERT that returns early destroys it as well, which
    // stops the threads before the next test begins.
    gBusyProcessors busy;
    for (const gCase& file : cases)
    {
        SCOPED_TRACE(file.name);
        ASSERT_EQ(file.writerError, "");
        // Loaded one after the other, unlike in LoadAll, so the spinning threads are the
        // competition and not a second decode.
        std::unique_ptr<gImage> image(gImage::Load(file.path.c_str()));
        ASSERT_NE(image, nullptr) << gImage::GetLoadError();
        EXPECT_EQ(image->GetWidth(), static_cast<int>(file.width));
        EXPECT_EQ(image->GetHeight(), static_cast<int>(file.height));
    }
}

} // namespace
