#pragma once
// Checking the directory structure of a TIFF held in memory (an EXIF block
// is one) before a parser that follows its offsets is given it.

#include <cstddef>
#include <cstdint>
#include <functional>

// One entry of the first directory, its value within the checked bytes.
struct gTiffFirstDirectoryEntry
{
    uint32_t tag;
    uint32_t type;
    const unsigned char* value;
    size_t bytes;
};

// True when the bytes hold a classic TIFF (either byte order) whose
// directories all lie within them: the chain of directories from the first,
// and the EXIF, GPS, interoperability and sub-image directories its
// pointers lead to, no directory reached twice, at most 512 directories no
// more than 8 pointers deep, together taking no more bytes than there are
// (so none can be read over and over), and every entry's value within the
// bytes. Types not known take one byte a value, as EXIF readers take them.
// `visit`, when given, sees each entry of the first directory and may
// refuse it (false).
bool gTiffStructureSound(const unsigned char* bytes, size_t size,
                         const std::function<bool(const gTiffFirstDirectoryEntry&)>& visit = nullptr);
