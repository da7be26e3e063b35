/*
 * Lets the TIFF library read a caller's bytes as if they were a file. A gMemoryFile on the stack
 * serves as the handle, its position shared by the read and seek callbacks; opening, reading and
 * closing all happen within one call, with the library's message handlers silenced meanwhile.
 */
#include "image/decoder/bounds/tiff_memory.h"

#include <cstdarg>
#include <cstring>

namespace
{

// The TIFF library reads the file from memory through these.
struct gMemoryFile
{
    const unsigned char* bytes;
    toff_t size;
    toff_t at;
};

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    gMemoryFile* file = static_cast<gMemoryFile*>(handle);
    // Stopping at or past the end also keeps the unsigned subtraction below from wrapping round.
    if (size <= 0 || file->at >= file->size)
        return 0;
    const toff_t left = file->size - file->at;
    // A request past the end is cut short: 12 bytes asked for at 92 of 100 give 8.
    const toff_t count = static_cast<toff_t>(size) < left ? static_cast<toff_t>(size) : left;
    std::memcpy(buffer, file->bytes + file->at, static_cast<size_t>(count));
    file->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int origin)
{
    gMemoryFile* file = static_cast<gMemoryFile*>(handle);
    toff_t base = 0;
    if (origin == SEEK_CUR)
        base = file->at;
    else if (origin == SEEK_END)
        base = file->size;
    // The library seeks only forward from these; a position past the end
    // reads nothing.
    file->at = base + offset;
    return file->at;
}

int CloseNothing(thandle_t)
{
    return 0;
}

toff_t SizeOf(thandle_t handle)
{
    return static_cast<gMemoryFile*>(handle)->size;
}

int MapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapNothing(thandle_t, void*, toff_t)
{
}

void Silent(const char*, const char*, va_list)
{
}

} // namespace

void gReadTiffFirstDirectory(const unsigned char* bytes, size_t size, const std::function<void(TIFF*)>& read)
{
    if (!bytes || size < 8)
        return;
    // These handlers are global to the library, so the previous ones are kept and put back at the
    // end.
    const TIFFErrorHandler errors = TIFFSetErrorHandler(Silent);
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(Silent);
    gMemoryFile file{bytes, static_cast<toff_t>(size), 0};
    // In the mode, "m" turns memory mapping off, so data come through ReadMemory.
    TIFF* tiff = TIFFClientOpen("memory", "rm", &file, ReadMemory, WriteNothing, SeekMemory, CloseNothing, SizeOf,
                                MapNothing, UnmapNothing);
    if (tiff)
    {
        read(tiff);
        TIFFClose(tiff);
    }
    TIFFSetErrorHandler(errors);
    TIFFSetWarningHandler(warnings);
}
