#pragma once
// Turning the TIFF the save makes to big-endian. Exiv2 writes camera data
// in the byte order of the TIFF it writes into, and values it moves as
// bytes (UNDEFINED values that hold numbers, makers' notes written in their
// camera's order) read right only in the order they were written in: a
// photograph whose EXIF is big-endian is saved in a big-endian TIFF.

#include <cstddef>

// Turns the classic little-endian TIFF of `size` bytes at `tiff` to
// big-endian, in place: the header, the directory, every entry's value by
// the size of its type's elements (BYTE, ASCII and UNDEFINED values, an
// embedded ICC profile among them, stay as they are), and the samples of
// its uncompressed strips of 8 or 16 bits. Only a file of the structure the
// save makes is turned: one directory, no sub-directory, no tiles, no
// compression, every type one of TIFF's, every value and strip inside the
// file and apart from the others. Anything else is refused, and false
// answered with no byte changed; a file already big-endian is left as it is.
bool gTurnTiffBigEndian(unsigned char* tiff, size_t size);
