#include "engine/grain_file.h"

#include "engine/parallel_rows.h"
#include "ktl/src/file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace
{

// `size` bytes at `offset`, or false when the file ends before them.
bool ReadAt(int descriptor, unsigned char* into, size_t size, off_t offset)
{
    while (size > 0)
    {
        const ssize_t read = pread(descriptor, into, size, offset);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        into += read;
        size -= static_cast<size_t>(read);
        offset += read;
    }
    return true;
}

} // namespace

gGrainRead gReadGrainFile(const wxString& path, gImageGray<unsigned char>& image)
{
    gFile file(std::fopen(path.utf8_str(), "rb"));
    if (!file.IsOpen())
        return gGrainRead::Missing;
    const int descriptor = fileno(file.GetHandle());
    const size_t width = size_t(image.GetWidth());
    const int height = image.GetHeight();

    // Reading into a new sample costs mostly the faults of its fresh memory,
    // which the threads take in parallel: the rows are read in bands on all
    // of them. Every row before a cut is read; rows after it are left alone.
    std::atomic<bool> cut{false};
    gParallelRows(height, [&](int firstRow, int endRow) {
        for (int row = firstRow; row < endRow; ++row)
            if (!ReadAt(descriptor, image.GetRow(row), width, static_cast<off_t>(row) * static_cast<off_t>(width)))
                cut = true;
    });
    if (cut)
        return gGrainRead::Short;

    unsigned char end = 0;
    if (!ReadAt(descriptor, &end, 1, static_cast<off_t>(height) * static_cast<off_t>(width)))
        return gGrainRead::Unterminated;
    return end == 'g' ? gGrainRead::Complete : gGrainRead::WrongEnd;
}
