/*
 * Asks FreeImage for a file's format and stored size, then passes both to gReadPhotoMetadata with
 * the same bytes. Null or empty input skips FreeImage and gives a gDecodedFile as it is first
 * made.
 */
#include "tests/image/read_camera_data.h"

#include "image/decoder/camera_read/file_container_of_format.h"

#include <FreeImage.h>

gDecodedFile DecodedFileOf(const unsigned char* bytes, size_t size)
{
    gDecodedFile decoded;
    if (!bytes || size == 0)
        return decoded;
    // FreeImage takes a non-const pointer even for a stream that is only read.
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<unsigned char*>(bytes), static_cast<DWORD>(size));
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, static_cast<int>(size));
    decoded.container = gFileContainerOf(format);
    // The load takes the header alone, without pixels. If it fails, the container found above is
    // kept and the size is left unset.
    if (format != FIF_UNKNOWN)
        if (FIBITMAP* header = FreeImage_LoadFromMemory(format, memory, FIF_LOAD_NOPIXELS))
        {
            decoded.width = FreeImage_GetWidth(header);
            decoded.height = FreeImage_GetHeight(header);
            FreeImage_Unload(header);
        }
    FreeImage_CloseMemory(memory);
    return decoded;
}

bool ReadCameraData(const std::vector<unsigned char>& file, gPhotoMetadata* read,
                    const unsigned char* tiffWithoutEntries)
{
    gDecodedFile decoded = DecodedFileOf(file.data(), file.size());
    decoded.tiffWithoutEntries = tiffWithoutEntries;
    return gReadPhotoMetadata(file.data(), file.size(), decoded, read);
}
