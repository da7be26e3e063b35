#pragma once
// Image files put together byte by byte, or written by a format's own library
// into memory, for the tests of what the header checks and the decoders make
// of them; and a test fixture that writes and loads them.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The toolkit before FreeImage, which defines _WINDOWS_.
#include "image/image.h"

#include "tests/image/fixture_files.h"

struct jpeg_compress_struct;

using gBytes = std::vector<unsigned char>;

// The load error of a file refused as damaged.
extern const std::string kDamaged;

// `value` in `bytes` bytes at `at`, lowest byte first or highest byte first.
void PutLittle(gBytes& b, size_t at, uint64_t value, size_t bytes);
void PutBig(gBytes& b, size_t at, uint32_t value, int bytes);

void Append(gBytes& b, const gBytes& more);
gBytes Text(const std::string& text);
// Deflated by zlib at its best compression.
gBytes Deflated(const gBytes& raw);

// A JPEG of width x height pixels of `components` (1: grey, 3: RGB) written by
// the JPEG library: `code` sets how it is coded, after the library's
// defaults; `fillRow` gives row y's samples; `markers`, when given, writes
// markers of its own after the library's.
gBytes LibraryJpeg(unsigned width, unsigned height, int components,
                   const std::function<void(jpeg_compress_struct& info)>& code,
                   const std::function<void(unsigned y, std::vector<unsigned char>& row)>& fillRow,
                   const std::function<void(jpeg_compress_struct& info)>& markers = nullptr);

// The red of pixel (x, y), or its grey; 8-bit scale.
int RedAt(const gImage& image, int x, int y);

// A fixture folder with the files a test writes into it.
class WrittenFilesTest : public ::testing::Test
{
protected:
    // Writes `bytes` into the folder as `name`; answers its path.
    std::string Write(const std::string& name, const gBytes& bytes);

    // The file is refused, as damaged.
    void ExpectRefusedAsDamaged(const std::string& name, const gBytes& bytes);

    gFixtureFolder folder;
};
