// The film filter's per-pixel pass: every row of the Lab image through the
// tone, spectral and grain lookups of the current parameters, in row bands
// over all threads.

#include "engine/monoline.h"
#include "engine/monoline_kernel.h"
#include "engine/parallel_rows.h"
#include "ktl/src/callback.h"

#include <algorithm>

static_assert(static_cast<int>(gMonoline::kHueSteps) == static_cast<int>(gHueTableSize), "hue table sizes agree");
static_assert(static_cast<int>(gMonoline::kToneSteps) == static_cast<int>(gToneTableSize), "tone table sizes agree");
static_assert(static_cast<int>(gMonoline::kWeightSteps) == static_cast<int>(gGrainWeightSize),
              "weight table sizes agree");

namespace
{
int TruncToInt(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 2147483520.0f ? 2147483520 : static_cast<int>(value);
}
} // namespace

gMonolineKernel gMonoline::MakeKernel() const
{
    gMonolineKernel kernel;
    kernel.toneTable = toneTable.data();
    kernel.hueTable = hueTable.data();
    kernel.grainWeights = grainWeights.data();
    kernel.toneEnabled = current.dynamicEnabled;
    kernel.spectralEnabled = current.spectralEnabled;
    kernel.grainEnabled = current.grainEnabled;
    kernel.attenuation = current.attenuation;
    kernel.grainMean = static_cast<double>(current.grainMean);
    return kernel;
}

namespace
{
// Rows [firstRow, endRow) of image, whose row 0 takes grain row grainY0.
void FilterRows(const gMonolineKernel& kernel, gImageVirtual<gLab>& image, int width,
                const gImageGray<unsigned char>& grain, int grainX0, long long grainY0, int firstRow, int endRow)
{
    for (int row = firstRow; row < endRow; ++row)
    {
        const long long grainRow = grainY0 + row;
        const unsigned char* grainPixels =
            grainRow >= 0 && grainRow < grain.GetHeight() ? grain.GetRow(static_cast<int>(grainRow)) : nullptr;
        gMonolineFilterRow(kernel, image.GetRow(row), width, grainPixels, grainX0, grain.GetWidth());
    }
}
} // namespace

void gMonoline::Filter(gImage* lab, wxRect source)
{
    if (!gPipeLineProgress(1, 1))
        return;
    gPipeLineMessage("Filter Image...");

    auto* image = static_cast<gImageVirtual<gLab>*>(lab);
    const gImageGray<unsigned char>& grain = GetGrainImage();

    // The preview grain covers the whole photograph at the zoom it was made
    // for; the image shows `source` of the photograph.
    int grainX0 = 0;
    int grainY0 = 0;
    if (previewMode)
    {
        grainX0 = TruncToInt(static_cast<float>(source.x) * previewGrainZoom);
        grainY0 = TruncToInt(static_cast<float>(source.y) * previewGrainZoom);
    }
    const gMonolineKernel kernel = MakeKernel();

    // Split view: the right half keeps its colour, beside the filtered left.
    int width = image->GetWidth();
    const int height = image->GetHeight();
    if (IsSplitView() && IsPreviewMode())
        width /= 2;

    const bool finished = gParallelRowsWithProgress(height, height, [&](int firstRow, int endRow) {
        FilterRows(kernel, *image, width, grain, grainX0, grainY0, firstRow, endRow);
    });
    if (!finished)
        return;
    gPipeLineProgress(1, 1);
    gPipeLineMessage("Idle");
}

void gMonoline::FilterBand(gImageVirtual<gLab>* band, const wxRect& rect)
{
    const int width = std::min(band->GetWidth(), rect.width);
    const int height = std::min(band->GetHeight(), rect.height);
    FilterRows(MakeKernel(), *band, width, GetGrainImage(), rect.x, rect.y, 0, height);
}
