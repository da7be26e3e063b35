#include "image/decoder/camera_read/jp2_exif.h"

#include "image/decoder/camera_read/big_endian_number.h"

#include <cstdint>
#include <cstring>

namespace
{

// The signature box every JPEG 2000 file of boxes starts with.
const unsigned char kSignatureBox[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
// The identifier of the "uuid" box that holds the EXIF block, as the
// writers of JPEG 2000 camera files and the metadata readers name it.
const unsigned char kExifUuid[16] = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'};

} // namespace

gExifChunk gFindJp2ExifBlock(const unsigned char* file, size_t size, const unsigned char** block, size_t* blockSize)
{
    if (!file || size < sizeof kSignatureBox || std::memcmp(file, kSignatureBox, sizeof kSignatureBox) != 0)
        return gExifChunk::None;
    // Each box: its length (the whole box; 1: a 64-bit length follows the
    // type; 0: up to the file's end), its type, its data.
    for (size_t at = 0; size - at >= 8;)
    {
        uint64_t length = gBigEndianNumber(file + at, 4);
        size_t header = 8;
        if (length == 1)
        {
            if (size - at < 16)
                break;
            length = gBigEndianNumber(file + at + 8, 8);
            header = 16;
        }
        else if (length == 0)
            length = size - at;
        if (length < header || length > size - at)
            break;
        const unsigned char* data = file + at + header;
        const size_t dataSize = static_cast<size_t>(length) - header;
        if (std::memcmp(file + at + 4, "uuid", 4) == 0 && dataSize >= sizeof kExifUuid &&
            std::memcmp(data, kExifUuid, sizeof kExifUuid) == 0)
            return gExifTiffIn(data + sizeof kExifUuid, dataSize - sizeof kExifUuid, block, blockSize)
                       ? gExifChunk::Read
                       : gExifChunk::Damaged;
        at += static_cast<size_t>(length);
    }
    return gExifChunk::None;
}
