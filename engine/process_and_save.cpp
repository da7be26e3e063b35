#include "engine/process_and_save.h"

#include "engine/auto_delete.h"
#include "engine/colour_transforms.h"
#include "engine/engine_messages.h"
#include "engine/filter_plugin.h"
#include "engine/lab_to_grey.h"
#include "engine/render_bands.h"
#include "engine/parallel_rows.h"
#include "engine/pipeline.h"
#include "engine/source_format.h"
#include "image/save/grey_tiff_stream.h"
#include "image/image.h"
#include "image/resample_fallback.h"
#include "ktl/src/callback.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

gProcessJob::gProcessJob(const wxString& sourcePath, const wxString& destinationPath, wxWindow* owner)
    : sourcePath(sourcePath), destinationPath(destinationPath), owner(owner)
{
}

gProcessJob::gProcessJob(const wxString& destinationPath, wxWindow* owner)
    : destinationPath(destinationPath), owner(owner)
{
}

namespace
{
constexpr double kOutputGamma = 2.2;
constexpr int kOutputCurveEntries = 8192;
const char* const kProfileName = "Gray Gamma 2.2";
// Product settings of the embedded profile.
const char* const kProfileRights = "No copyright, use freely";
const char* const kProfileMaker = "Mezzotone";

void ShowError(const gProcessJob& job, const wxString& text, const wxString& title)
{
    gEngineMessageBox(text, title, job.owner, true);
}

// Why a file could not be written, in the user's words rather than the
// system's; a cause without such words keeps the system's own text.
wxString SaveErrorReason(int cause)
{
    switch (cause)
    {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file is larger than this disk or account allows";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENOENT:
    case ENOTDIR:
        return "the folder no longer exists";
    case EROFS:
        return "the disk is read-only";
    case EISDIR:
        return "a folder has that name";
    case ENOMEM:
        return "not enough memory";
    case EIO:
        return "the disk reported an error";
    case 0:
        return wxString();
    default:
        return wxString::FromUTF8(std::strerror(cause));
    }
}

void ShowOutOfMemory(const gProcessJob& job)
{
    ShowError(job, "Not enough memory to process image.", "Mezzotone Memory Error");
}

bool AddTextTag(cmsHPROFILE profile, cmsTagSignature signature, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu)
        return false;
    const bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, signature, mlu);
    cmsMLUfree(mlu);
    return ok;
}

// A grey gamma-2.2 curve sampled at kOutputCurveEntries points.
cmsToneCurve* BuildOutputCurve()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, kOutputGamma);
    if (!gamma)
        return nullptr;
    cmsUInt16Number table[kOutputCurveEntries];
    for (int i = 0; i < kOutputCurveEntries; ++i)
        table[i] = cmsEvalToneCurve16(gamma, static_cast<cmsUInt16Number>((i * 65535 + (kOutputCurveEntries - 1) / 2) /
                                                                          (kOutputCurveEntries - 1)));
    cmsFreeToneCurve(gamma);
    return cmsBuildTabulatedToneCurve16(nullptr, kOutputCurveEntries, table);
}

// The profile embedded in the output: grey on D50 with a gamma of 2.2, as a
// version 2 profile, which older readers expect.
cmsHPROFILE CreateOutputProfile()
{
    cmsToneCurve* curve = BuildOutputCurve();
    if (!curve)
        return nullptr;
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    if (!profile)
        return nullptr;
    cmsSetProfileVersion(profile, 2.1);
    AddTextTag(profile, cmsSigCopyrightTag, kProfileRights);
    AddTextTag(profile, cmsSigDeviceModelDescTag, kProfileName);
    AddTextTag(profile, cmsSigProfileDescriptionTag, kProfileName);
    AddTextTag(profile, cmsSigDeviceMfgDescTag, kProfileMaker);
    return profile;
}

// The working conversions of one render. The conversion into Lab is the
// pipeline's own when it has one: it is built from the same profiles and
// format, and no preview pass runs while the pipeline is held.
struct WorkingTransforms
{
    cmsHPROFILE greyProfile = nullptr;
    cmsHPROFILE labProfile = nullptr;
    cmsHTRANSFORM toGrey = nullptr;
    gSharedTransform toLab;

    ~WorkingTransforms()
    {
        if (toGrey)
            cmsDeleteTransform(toGrey);
        if (greyProfile)
            cmsCloseProfile(greyProfile);
        if (labProfile)
            cmsCloseProfile(labProfile);
    }

    bool Build(gImage* source, cmsUInt32Number inputFormat, const gSharedTransform& pipelineToLab)
    {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, kOutputGamma);
        if (gamma)
        {
            greyProfile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
            cmsFreeToneCurve(gamma);
        }
        labProfile = gCreateLabProfile();
        toGrey = gCreateGreyTransform(labProfile, greyProfile);
        toLab = pipelineToLab ? pipelineToLab : gCreateInputTransform(source, inputFormat, labProfile);
        return toGrey && toLab;
    }
};

// Switches the pipeline's filters to full-size work, and back to preview
// work when the scope ends, whatever path it ends on.
class FullSizeMode
{
public:
    explicit FullSizeMode(gPipeLine* pipeLine) : pipeLine(pipeLine)
    {
    }
    void SwitchOn()
    {
        pipeLine->SetPreviewMode(false);
    }
    ~FullSizeMode()
    {
        pipeLine->SetPreviewMode(true);
    }
    FullSizeMode(const FullSizeMode&) = delete;
    FullSizeMode& operator=(const FullSizeMode&) = delete;

private:
    gPipeLine* pipeLine;
};

// The file must hold the latest edits, also when no preview pass has taken
// them up (the preview switched off, or the save right after a change).
void BringFiltersUpToDate(gPipeLine* pipeLine)
{
    for (int i = 0; i < pipeLine->GetFilterCount(); ++i)
    {
        gFilterPlugin* filter = pipeLine->GetFilter(i);
        bool upToDate;
        {
            gScopedLock lock(pipeLine);
            upToDate = filter->IsUpToDate();
        }
        if (!upToDate)
            filter->Prepare();
    }
}

// The source at full size, scaled down by the resolution and back up, when
// the resolution is below 1; null otherwise (the source itself is the work
// image) and when memory runs out (*outOfMemory then tells).
gImage* CreateWorkImage(const gImage* source, double resolution, bool* outOfMemory)
{
    *outOfMemory = false;
    if (!(resolution < 1.0))
        return nullptr;
    const int width = source->GetWidth();
    const int height = source->GetHeight();
    gAutoDelete<gImage> reduced(gCreateEmptyImageFor(source->GetBytesPerPixel()));
    gAutoDelete<gImage> full(gCreateEmptyImageFor(source->GetBytesPerPixel()));
    const double reducedWidth = static_cast<double>(width) * resolution;
    const double reducedHeight = static_cast<double>(height) * resolution;
    reduced->Create(reducedWidth >= 1.0 ? static_cast<int>(reducedWidth) : 1,
                    reducedHeight >= 1.0 ? static_cast<int>(reducedHeight) : 1);
    full->Create(width, height);
    if (!reduced->IsValid() || !full->IsValid())
    {
        *outOfMemory = true;
        return nullptr;
    }
    reduced->ResizeFrom(source, nullptr);
    // The enlargement is the image family's own resampling, pixel by pixel:
    // its rows are spread over all threads (the same pixels as ResizeFrom).
    const gPixelFamily family = source->GetBytesPerPixel() <= 2 ? gPixelFamily::Gray : gPixelFamily::Color;
    gResizeWithFallbackInBands(*full.Get(), family, reduced.Get(), nullptr, gParallelRows);
    return full.Release();
}

// The filters that run band by band, in list order; false when an enabled
// filter cannot (the whole photograph is then held in Lab).
bool CollectBandFilters(gPipeLine* pipeLine, std::vector<gBandFilter*>* bandFilters)
{
    for (int i = 0; i < pipeLine->GetFilterCount(); ++i)
    {
        gFilterPlugin* filter = pipeLine->GetFilter(i);
        if (!filter->IsEnabled())
            continue;
        gBandFilter* band = dynamic_cast<gBandFilter*>(filter);
        if (!band)
            return false;
        bandFilters->push_back(band);
    }
    return true;
}

enum class gRenderOutcome
{
    Done,
    Cancelled,
    OutOfMemory
};

// The whole photograph in Lab, each enabled filter over all of it, then the
// grey rows into `output`: for filters that cannot work by bands.
gRenderOutcome RenderWhole(gPipeLine* pipeLine, const gImage* work, cmsHTRANSFORM toLab, const gLabToGrey& toGrey,
                           gImageGray<unsigned short>* output)
{
    const int width = output->GetWidth();
    const int height = output->GetHeight();
    gAutoDelete<gImageVirtual<gLab>> lab(new gImageVirtual<gLab>);
    lab->Create(width, height);
    if (!lab->IsValid())
        return gRenderOutcome::OutOfMemory;
    if (!gConvertRowsToLabWithProgress(
            toLab, width, height, [&](int y) { return work->GetPixelPtr(y, 0); },
            [&](int y) { return lab->GetPixelPtr(y, 0); }))
        return gRenderOutcome::Cancelled;
    const wxRect whole(0, 0, width, height);
    for (int i = 0; i < pipeLine->GetFilterCount(); ++i)
    {
        gFilterPlugin* filter = pipeLine->GetFilter(i);
        if (filter->IsEnabled())
            filter->Filter(lab.Get(), whole);
    }
    gPipeLineMessage("Profile Image...");
    const bool finished = gParallelRowsWithProgress(height, height, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            toGrey.ConvertRow(lab->GetRow(y), width, output->GetRow(y));
    });
    return finished ? gRenderOutcome::Done : gRenderOutcome::Cancelled;
}

// Band by band, each grey row going into the file as soon as it is made.
gRenderOutcome RenderInBands(const gImage* work, cmsHTRANSFORM toLab, const std::vector<gBandFilter*>& filters,
                             const gLabToGrey& toGrey, int width, int height, gGreyTiffStream* file)
{
    gBandRenderJob bands;
    bands.work = work;
    bands.toLab = toLab;
    bands.filters = filters;
    bands.toGrey = &toGrey;
    bands.width = width;
    bands.height = height;
    bands.putRows = [file](int first, int count, const unsigned short* grey) { file->PutRows(first, count, grey); };
    gPipeLineMessage("Filter Image...");
    switch (gRenderBands(bands))
    {
    case gBandRenderResult::Done:
        gPipeLineMessage("Profile Image...");
        return gRenderOutcome::Done;
    case gBandRenderResult::Cancelled:
        return gRenderOutcome::Cancelled;
    case gBandRenderResult::OutOfMemory:
        break;
    }
    return gRenderOutcome::OutOfMemory;
}

// The file for the job's destination, with the photograph's resolution and
// camera data and the output profile: 0, or the cause of the failure.
int OpenOutputFile(const gProcessJob& job, int width, int height, const gImage* source, gGreyTiffStream* file)
{
    cmsHPROFILE profile = CreateOutputProfile();
    const int cause =
        file->Open(std::string(job.destinationPath.utf8_str()), width, height, profile, source->GetCarriedFromSource());
    if (profile)
        cmsCloseProfile(profile);
    return cause;
}

// A save that failed, unless the failure was a refused progress question
// (the user stopped it and is asked nothing more).
void ShowSaveError(const gProcessJob& job, int cause)
{
    if (gPipeLineProgress(1, 1))
        ShowError(job, gSaveErrorText(job.destinationPath, cause), "Saving Image");
}

// The rows of a whole-image render into the file, the gauge rising over them
// as a save's does: false when a progress answer stops it.
bool PutWholeOutput(const gImageGray<unsigned short>& output, gGreyTiffStream* file)
{
    constexpr int kRowsPerProgress = 50;
    const int height = output.GetHeight();
    for (int y = 0; y < height; ++y)
    {
        if (y % kRowsPerProgress == 0 && !gPipeLineProgress(height, y))
            return false;
        file->Put(y, output.GetRow(y));
    }
    gPipeLineProgress(1, 1);
    return true;
}
} // namespace

wxString gSaveErrorText(const wxString& path, int cause)
{
    const wxString reason = SaveErrorReason(cause);
    if (reason.empty())
        return wxString::Format("Error writing %s", path);
    return wxString::Format("Error writing %s: %s.", path, reason);
}

bool gProcessAndSave(const gProcessJob& job)
{
    gPipeLine* pipeLine = gGetPipeLine();
    if (!pipeLine)
        return false;
    gPipeLineHold hold(pipeLine);

    int width = 0;
    int height = 0;
    pipeLine->GetImageSize(&width, &height);
    if (width == 0 || height == 0)
        return false;

    gImage* source = pipeLine->GetFullImage();
    const cmsUInt32Number inputFormat = gInputFormatFor(source->GetBytesPerPixel());
    if (!inputFormat)
    {
        const wxString name = job.sourcePath.empty() ? wxString("Input Image") : job.sourcePath;
        ShowError(job, wxString::Format("Invalid format for %s", name), "Processing Image");
        return false;
    }

    BringFiltersUpToDate(pipeLine);

    WorkingTransforms transforms;
    if (!transforms.Build(source, inputFormat, pipeLine->GetSharedInputTransform()))
    {
        // Only when LittleCMS cannot build even the default conversions.
        ShowError(job,
                  wxString::Format("Invalid format for %s",
                                   job.sourcePath.empty() ? wxString("Input Image") : job.sourcePath),
                  "Processing Image");
        return false;
    }

    std::vector<gBandFilter*> bandFilters;
    const bool inBands = CollectBandFilters(pipeLine, &bandFilters);
    // The band render puts its rows into the file as it makes them; only a
    // whole-image render holds the whole grey picture.
    gImageGray<unsigned short> wholeOutput;
    gGreyTiffStream file;
    gRenderOutcome outcome = gRenderOutcome::OutOfMemory;
    {
        FullSizeMode fullSize(pipeLine);
        // The switch to full-size work (the film filter resamples its grain
        // for the whole photograph) is needed only by the filters: it runs
        // beside the preparation of the pixels, of the grey conversion and of
        // the file, whose camera data and place on the disk are settled
        // before any row is rendered.
        gPipeLineMessage("Init image buffers...");
        bool outOfMemory = false;
        bool outputMade = true;
        int cannotWrite = 0;
        std::unique_ptr<gImage> work;
        std::unique_ptr<gLabToGrey> toGrey;
        gRunTogether(
            [&] {
                work.reset(CreateWorkImage(source, pipeLine->GetResolution(), &outOfMemory));
                toGrey = std::make_unique<gLabToGrey>(transforms.toGrey);
                if (!outOfMemory && !inBands)
                {
                    wholeOutput.Create(width, height);
                    outputMade = wholeOutput.IsValid();
                }
                if (!outOfMemory && outputMade)
                    cannotWrite = OpenOutputFile(job, width, height, source, &file);
            },
            [&] { fullSize.SwitchOn(); });
        if (outOfMemory || !toGrey || !toGrey->IsValid() || !outputMade)
        {
            ShowOutOfMemory(job);
            return false;
        }
        if (cannotWrite != 0)
        {
            ShowSaveError(job, cannotWrite);
            return false;
        }
        const gImage* workImage = work ? work.get() : source;
        outcome = inBands ? RenderInBands(workImage, transforms.toLab.get(), bandFilters, *toGrey, width, height, &file)
                          : RenderWhole(pipeLine, workImage, transforms.toLab.get(), *toGrey, &wholeOutput);
    }
    if (outcome == gRenderOutcome::OutOfMemory)
    {
        ShowOutOfMemory(job);
        return false;
    }
    // A cancelled render writes nothing, whatever the callback answers next:
    // an incomplete picture must not replace the file (the stream, never
    // finished, takes its temporary with it).
    if (outcome == gRenderOutcome::Cancelled)
        return false;
    gPipeLineProgress(1, 1);

    // The save's own part: what rows a whole-image render holds, then the
    // file synced and put in the destination's place.
    if (!gPipeLineProgress(1, 1))
        return false;
    gPipeLineMessage("Save Image...");
    if (!inBands && !PutWholeOutput(wholeOutput, &file))
        return false;
    wholeOutput.FreeBuffer();
    const int cause = file.Finish();
    if (cause != 0)
        ShowSaveError(job, cause);
    return cause == 0;
}
