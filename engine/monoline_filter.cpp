// The film filter's per-pixel pass: every row of the Lab image through the
// tone, spectral and grain lookups of the current parameters, in row bands
// over all threads.

#include "engine/monoline.h"
#include "engine/monoline_kernel.h"
#include "engine/parallel_rows.h"
#include "ktl/src/callback.h"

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

    gMonolineKernel kernel;
    kernel.toneTable = toneTable.data();
    kernel.hueTable = hueTable.data();
    kernel.grainWeights = grainWeights.data();
    kernel.toneEnabled = current.dynamicEnabled;
    kernel.spectralEnabled = current.spectralEnabled;
    kernel.grainEnabled = current.grainEnabled;
    kernel.attenuation = current.attenuation;
    kernel.grainMean = static_cast<double>(current.grainMean);

    // Split view: the right half keeps its colour, beside the filtered left.
    int width = image->GetWidth();
    const int height = image->GetHeight();
    if (IsSplitView() && IsPreviewMode())
        width /= 2;

    const bool finished = gParallelRowsWithProgress(height, height, [&](int firstRow, int endRow) {
        for (int row = firstRow; row < endRow; ++row)
        {
            const long long grainRow = static_cast<long long>(grainY0) + row;
            const unsigned char* grainPixels =
                grainRow < grain.GetHeight() ? grain.GetRow(static_cast<int>(grainRow)) : nullptr;
            gMonolineFilterRow(kernel, image->GetRow(row), width, grainPixels, grainX0, grain.GetWidth());
        }
    });
    if (!finished)
        return;
    gPipeLineProgress(1, 1);
    gPipeLineMessage("Idle");
}
