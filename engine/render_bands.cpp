#include "engine/render_bands.h"

#include "engine/lab_row_converter.h"
#include "engine/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
std::atomic<int> g_bandRows{0};

// Few enough rows that a band's Lab (24 bytes a pixel) stays in the
// processor's caches between the three steps.
constexpr int kDefaultBandRows = 8;

int BandRowsFor(int height)
{
    const int set = g_bandRows.load();
    return set > 0 ? set : std::min(kDefaultBandRows, height);
}

// What one thread works in: the band's Lab rows and its own conversion into
// them, and the band's grey rows it hands on.
struct gBand
{
    gBand(cmsHTRANSFORM toLab, int width) : toLab(toLab, width)
    {
    }
    gImageVirtual<gLab> lab;
    gLabRowConverter toLab;
    std::vector<unsigned short> grey;
};

// One band per thread, made before the rows start and handed out as threads
// take rows, so that no band is allocated while the render runs.
class gBandPool
{
public:
    // False when memory ran out.
    bool Create(int count, cmsHTRANSFORM toLab, int width, int rows)
    {
        try
        {
            for (int i = 0; i < count; ++i)
            {
                auto band = std::make_unique<gBand>(toLab, width);
                band->lab.Create(width, rows);
                if (!band->lab.IsValid())
                    return false;
                band->grey.resize(static_cast<size_t>(width) * rows);
                free.push_back(band.get());
                bands.push_back(std::move(band));
            }
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }

    gBand* Take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (free.empty())
            return nullptr;
        gBand* band = free.back();
        free.pop_back();
        return band;
    }

    void Give(gBand* band)
    {
        std::lock_guard<std::mutex> guard(mutex);
        free.push_back(band);
    }

private:
    std::vector<std::unique_ptr<gBand>> bands;
    std::vector<gBand*> free;
    std::mutex mutex;
};

// Rows [first, end) of the photograph through band, bandRows at a time.
void RenderRows(const gBandRenderJob& job, gBand& band, int first, int end)
{
    const int width = job.width;
    const int bandRows = band.lab.GetHeight();
    for (int top = first; top < end; top += bandRows)
    {
        const int rows = std::min(bandRows, end - top);
        for (int i = 0; i < rows; ++i)
            band.toLab.Convert(job.work->GetPixelPtr(top + i, 0), reinterpret_cast<cmsCIELab*>(band.lab.GetRow(i)));
        // The filters see exactly the band's rows.
        gImageVirtual<gLab> rowsOfBand;
        rowsOfBand.Create(width, rows, band.lab.GetRow(0), band.lab.GetStride());
        const wxRect rect(0, top, width, rows);
        for (gBandFilter* filter : job.filters)
            filter->FilterBand(&rowsOfBand, rect);
        for (int i = 0; i < rows; ++i)
            job.toGrey->ConvertRow(band.lab.GetRow(i), width, band.grey.data() + static_cast<size_t>(i) * width);
        job.putRows(top, rows, band.grey.data());
    }
}
} // namespace

void gSetRenderBandRows(int rows)
{
    g_bandRows.store(rows > 0 ? rows : 0);
}

gBandRenderResult gRenderBands(const gBandRenderJob& job)
{
    const int width = job.width;
    const int height = job.height;
    gBandPool pool;
    if (!pool.Create(gGetRowThreadCount(), job.toLab, width, BandRowsFor(height)))
        return gBandRenderResult::OutOfMemory;

    std::atomic<bool> shortOfBands{false};
    const bool finished = gParallelRowsWithProgress(height, height, [&](int first, int end) {
        gBand* band = pool.Take();
        if (!band)
        {
            shortOfBands = true;
            return;
        }
        RenderRows(job, *band, first, end);
        pool.Give(band);
    });
    if (shortOfBands)
        return gBandRenderResult::OutOfMemory;
    return finished ? gBandRenderResult::Done : gBandRenderResult::Cancelled;
}
