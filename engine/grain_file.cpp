#include "engine/grain_file.h"

#include "engine/parallel_rows.h"
#include "ktl/src/file.h"

#include <atomic>
#include <cstdio>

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
            if (!gReadAt(descriptor, image.GetRow(row), width,
                         static_cast<long long>(row) * static_cast<long long>(width)))
                cut = true;
    });
    if (cut)
        return gGrainRead::Short;

    unsigned char end = 0;
    if (!gReadAt(descriptor, &end, 1, static_cast<long long>(height) * static_cast<long long>(width)))
        return gGrainRead::Unterminated;
    return end == 'g' ? gGrainRead::Complete : gGrainRead::WrongEnd;
}
