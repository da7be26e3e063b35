// The full-resolution render works band by band. Its file must hold exactly
// the bytes of a render that converts the whole photograph into Lab, filters
// all of it at once and converts it to grey (kept here as the reference),
// whatever the band size and the number of threads; a cancelled render and a
// band that cannot be allocated write nothing.

#include "engine/colour_transforms.h"
#include "engine/lab_to_grey.h"
#include "engine/parallel_rows.h"
#include "engine/render_bands.h"
#include "engine/source_format.h"
#include "film_pack_builder.h"
#include "ktl/src/callback.h"
#include "render_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

using namespace rendertest;

namespace
{

// The render as it was done on the whole photograph at once: the source
// (scaled down by the resolution and back up), all of it into Lab, every
// enabled filter over all of it in full-size mode, then into grey. Top row
// first.
std::vector<unsigned short> WholeImageRender(gPipeLine* pipeLine)
{
    int width = 0, height = 0;
    pipeLine->GetImageSize(&width, &height);
    gImage* source = pipeLine->GetFullImage();
    std::unique_ptr<gImage> scaled;
    const double resolution = pipeLine->GetResolution();
    if (resolution < 1.0)
    {
        std::unique_ptr<gImage> reduced(gCreateEmptyImageFor(source->GetBytesPerPixel()));
        scaled.reset(gCreateEmptyImageFor(source->GetBytesPerPixel()));
        reduced->Create(std::max(1, static_cast<int>(width * resolution)),
                        std::max(1, static_cast<int>(height * resolution)));
        scaled->Create(width, height);
        reduced->ResizeFrom(source, nullptr);
        scaled->ResizeFrom(reduced.get(), nullptr);
    }
    const gImage* work = scaled ? scaled.get() : source;

    gImageVirtual<gLab> lab;
    lab.Create(width, height);
    gConvertRowsToLab(
        pipeLine->GetInputTransform(), width, height, [&](int y) { return work->GetPixelPtr(y, 0); },
        [&](int y) { return lab.GetPixelPtr(y, 0); });
    pipeLine->SetPreviewMode(false);
    for (int i = 0; i < pipeLine->GetFilterCount(); ++i)
        if (pipeLine->GetFilter(i)->IsEnabled())
            pipeLine->GetFilter(i)->Filter(&lab, wxRect(0, 0, width, height));
    pipeLine->SetPreviewMode(true);

    cmsHPROFILE labProfile = gCreateLabProfile();
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE greyProfile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    cmsHTRANSFORM toGreyTransform = gCreateGreyTransform(labProfile, greyProfile);
    std::vector<unsigned short> grey(static_cast<size_t>(width) * height);
    {
        const gLabToGrey toGrey(toGreyTransform);
        for (int y = 0; y < height; ++y)
            toGrey.ConvertRow(lab.GetRow(y), width, &grey[static_cast<size_t>(y) * width]);
    }
    cmsDeleteTransform(toGreyTransform);
    cmsCloseProfile(greyProfile);
    cmsCloseProfile(labProfile);
    return grey;
}

class RenderBands : public RenderFixture
{
protected:
    void TearDown() override
    {
        gSetRenderBandRows(0);
        gSetRowThreadCount(0);
        RenderFixture::TearDown();
    }

    gMonoline* AddSamplePackFilter()
    {
        gMonoline* filter = AddFilmFilter();
        EXPECT_GE(filter->films.Load(kSamplePack), 3);
        return filter;
    }
};

struct BandCase
{
    const char* name;
    std::function<gImage*()> image;
    int film;
    int colourFilter; // -1: none
    double resolution;
    int grainIntensity;
    bool grain, tone, spectral;
};

TEST_F(RenderBands, SavedBytesEqualTheWholeImageRender)
{
    gMonoline* filter = AddSamplePackFilter();
    const std::vector<BandCase> cases = {
        {"colour 8-bit, odd size", [] { return NoisyImage<gARGB8>(37, 23, 1); }, 0, -1, 1.0, 100, true, true, true},
        {"colour 16-bit, upright", [] { return NoisyImage<gARGB16>(19, 45, 2); }, 0, 0, 1.0, 150, true, true, true},
        {"grey 8-bit, one row", [] { return NoisyImage<unsigned char>(53, 1, 3); }, 0, -1, 1.0, 150, true, true, false},
        {"grey 16-bit, one column", [] { return NoisyImage<unsigned short>(1, 31, 4); }, 1, -1, 1.0, 120, true, true,
         false},
        {"resolution 0.37", [] { return NoisyImage<gARGB8>(41, 29, 5); }, 1, 1, 0.37, 180, true, true, true},
        {"resolution 0.5, grey", [] { return NoisyImage<unsigned char>(30, 20, 6); }, 1, -1, 0.5, 100, true, false,
         false},
        {"no grain", [] { return NoisyImage<gARGB8>(33, 17, 7); }, 2, -1, 1.0, 150, false, true, true},
        {"grain intensity at its least", [] { return NoisyImage<gARGB16>(26, 26, 8); }, 2, 0, 1.0, 0, true, true, true},
    };
    const int bandRows[] = {1, 7, 1000};
    const int threads[] = {1, 5};
    for (const BandCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        pipeLine->SetSourceImage(c.image());
        pipeLine->SetResolution(c.resolution);
        filter->SetFilm(c.film, false);
        filter->SetFilter(c.film, c.colourFilter, false);
        filter->SetGrainIntensity(c.grainIntensity);
        filter->SetGrainEnabled(c.grain);
        filter->SetDynamicEnabled(c.tone);
        filter->SetSpectralEnabled(c.spectral);
        filter->SetAttenuation(0.25);
        filter->Update(true);
        const std::vector<unsigned short> reference = WholeImageRender(pipeLine);

        for (int rows : bandRows)
            for (int count : threads)
            {
                SCOPED_TRACE(testing::Message() << rows << " rows a band, " << count << " threads");
                gSetRenderBandRows(rows);
                gSetRowThreadCount(count);
                ASSERT_TRUE(Save());
                const SavedTiff tiff = ReadTiff(output);
                ASSERT_TRUE(tiff.loaded);
                EXPECT_TRUE(tiff.grey == reference);
            }
    }
    EXPECT_TRUE(g_messages.empty());
}

// The gauge rises once over the rows while the bands run (every tenth row,
// in order), instead of once per conversion and once for the filter.
TEST_F(RenderBands, ProgressRisesOnceOverTheRows)
{
    gMonoline* filter = AddSamplePackFilter();
    filter->SetFilm(0, false);
    pipeLine->SetSourceImage(NoisyImage<gARGB8>(30, 95, 11));
    filter->Update(true);
    struct Recorder : gPipeLineCallBack
    {
        bool Progress(int total, int done) override
        {
            questions.emplace_back(total, done);
            return true;
        }
        std::vector<std::pair<int, int>> questions;
    } recorder;
    gSetRenderBandRows(7);
    gSetRowThreadCount(4);
    {
        gPipeLineCallBackScope scope(&recorder);
        ASSERT_TRUE(Save());
    }
    std::vector<int> rows;
    for (const auto& question : recorder.questions)
    {
        if (question == std::make_pair(1, 1))
            break; // the render is done; the save asks from here on
        if (question.first == 95)
            rows.push_back(question.second);
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

namespace
{
// Grain noise of a 2362 x 1732 sample (the size ValidInfo gives), strong
// enough to show in small pictures; seed picks the noise.
std::string NoisyGrainRows(unsigned seed)
{
    std::string grain;
    std::mt19937 noise(seed);
    for (int i = 0; i < 2362 * 1732; ++i)
        grain += static_cast<char>(noise() & 0xFF);
    return grain;
}

// A write lease on a file: any other open of the file waits until the lease
// is given up, and the holder sees the break begin. That is, the opener is
// caught inside its open for as long as the test needs.
class FileLease
{
public:
    explicit FileLease(const std::string& path) : descriptor(open(path.c_str(), O_RDWR))
    {
        // The break is also signalled; without an owner for the descriptor
        // there is nobody to signal, but the default would end the program.
        previousHandler = std::signal(SIGIO, SIG_IGN);
        held = descriptor >= 0 && fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0;
    }
    ~FileLease()
    {
        Release();
        if (descriptor >= 0)
            close(descriptor);
        std::signal(SIGIO, previousHandler);
    }
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;

    bool IsHeld() const
    {
        return held;
    }
    // An open of the file waits on the lease.
    bool IsBroken() const
    {
        return held && fcntl(descriptor, F_GETLEASE) != F_WRLCK;
    }
    void Release()
    {
        if (held)
            fcntl(descriptor, F_SETLEASE, F_UNLCK);
        held = false;
    }

private:
    int descriptor;
    bool held = false;
    void (*previousHandler)(int) = SIG_DFL;
};

struct FileOpening
{
    bool opened = false;
    bool lockFree = false; // the pipeline's lock, while the file was being opened
};

// Runs `work` on a thread of its own and tells whether it opened the file at
// `path`, and if it did, whether the pipeline's lock was free meanwhile.
FileOpening WatchOpenings(const std::string& path, gPipeLine* pipeLine, const std::function<void()>& work)
{
    FileOpening opening;
    FileLease lease(path);
    if (!lease.IsHeld())
    {
        ADD_FAILURE() << "no lease on " << path;
        return opening;
    }
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    // The work cannot end while its open waits: one of the two comes.
    while (!done && !lease.IsBroken())
        std::this_thread::yield();
    opening.opened = lease.IsBroken();
    if (opening.opened)
        opening.lockFree = LockIsFree(pipeLine);
    lease.Release();
    worker.join();
    return opening;
}
} // namespace

// As a batch goes from picture to picture: the film's grain sample stays with
// the filter, and each picture saves the same as with its film chosen afresh.
TEST_F(RenderBands, PicturesOfOtherSizesInTurnSaveTheSame)
{
    TempPack pack;
    pack.AddFilm("Maker", "noisy", ValidInfo("Noisy"), false);
    pack.WriteFile("Maker/noisy.grain", NoisyGrainRows(7) + "g");
    gMonoline* filter = AddFilmFilter();
    ASSERT_EQ(filter->films.Load(pack.Path()), 1);
    filter->SetFilm(0, false);
    filter->SetGrainIntensity(150);
    filter->Update(true);
    // A film chosen again reads its sample afresh: nothing is kept from the
    // pictures before.
    const auto saved = [&](gImage* picture, bool chooseTheFilmAgain) {
        pipeLine->SetSourceImage(picture);
        if (chooseTheFilmAgain)
            filter->SetFilm(0, true);
        filter->RequestGrainResample();
        filter->Update(false);
        EXPECT_TRUE(Save());
        return ReadTiff(output).grey;
    };
    const auto landscape = [] { return NoisyImage<gARGB8>(240, 160, 12); };
    const auto upright = [] { return NoisyImage<gARGB8>(160, 240, 12); };
    const std::vector<unsigned short> wide = saved(landscape(), true);
    const std::vector<unsigned short> tall = saved(upright(), true);
    ASSERT_EQ(wide.size(), 240u * 160u);
    for (const char* order : {"landscape", "landscape", "upright", "upright", "landscape"})
    {
        SCOPED_TRACE(order);
        if (std::string(order) == "landscape")
            EXPECT_TRUE(saved(landscape(), false) == wide);
        else
            EXPECT_TRUE(saved(upright(), false) == tall);
        EXPECT_TRUE(filter->IsGrainLoaded());
    }
    EXPECT_TRUE(g_messages.empty());
}

// The grain sample read when the film was chosen is the one every later save
// uses: a grain file replaced or cut short meanwhile changes no save, and no
// update after a save reads the file again.
TEST_F(RenderBands, AGrainFileChangedBetweenTwoSavesChangesNothing)
{
    const struct
    {
        const char* name;
        std::string bytes;
    } changes[] = {
        {"different noise of the same size", NoisyGrainRows(8) + "g"},
        {"cut short", NoisyGrainRows(7).substr(0, 2362 * 866)}, // half its rows
    };
    const std::string grain = NoisyGrainRows(7) + "g";
    TempPack pack;
    pack.AddFilm("Maker", "noisy", ValidInfo("Noisy"), false);
    pack.WriteFile("Maker/noisy.grain", grain);
    gMonoline* filter = AddFilmFilter();
    ASSERT_EQ(filter->films.Load(pack.Path()), 1);
    pipeLine->SetSourceImage(NoisyImage<gARGB8>(240, 160, 12));
    filter->SetGrainIntensity(150);
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.name);
        pack.WriteFile("Maker/noisy.grain", grain);
        filter->SetFilm(0, true);
        filter->Update(true);
        ASSERT_TRUE(Save());
        const std::vector<unsigned short> first = ReadTiff(output).grey;
        ASSERT_EQ(first.size(), 240u * 160u);

        pack.WriteFile("Maker/noisy.grain", change.bytes);
        // The preview after the save resamples its grain, as a new zoom makes it.
        filter->RequestGrainResample();
        filter->Update(true);
        ASSERT_TRUE(Save());
        EXPECT_TRUE(ReadTiff(output).grey == first);
        EXPECT_TRUE(filter->IsGrainLoaded());
        EXPECT_EQ(filter->GetStatusNotice(), nullptr);
    }
    EXPECT_TRUE(g_messages.empty());
}

// The grain file is read with the pipeline's lock released when the film is
// chosen, and never again for the saves and previews that follow.
TEST_F(RenderBands, TheGrainFileIsReadOnlyWhenTheFilmIsChosenAndWithoutTheLock)
{
    TempPack pack;
    pack.AddFilm("Maker", "noisy", ValidInfo("Noisy"), false);
    pack.WriteFile("Maker/noisy.grain", NoisyGrainRows(7) + "g");
    const std::string grainPath = pack.Path() + "/Maker/noisy.grain";
    gMonoline* filter = AddFilmFilter();
    ASSERT_EQ(filter->films.Load(pack.Path()), 1);
    pipeLine->SetSourceImage(NoisyImage<gARGB8>(240, 160, 12));

    const FileOpening chosen = WatchOpenings(grainPath, pipeLine, [&] {
        filter->SetFilm(0, false);
        filter->Update(true);
    });
    EXPECT_TRUE(chosen.opened);
    EXPECT_TRUE(chosen.lockFree);
    ASSERT_TRUE(filter->IsGrainLoaded());

    const FileOpening later = WatchOpenings(grainPath, pipeLine, [&] {
        EXPECT_TRUE(Save());
        filter->RequestGrainResample();
        filter->Update(true);
        EXPECT_TRUE(Save());
    });
    EXPECT_FALSE(later.opened);
    EXPECT_TRUE(g_messages.empty());
}

std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The temporaries a save of `path` left in its folder (their names begin
// with a dot and the file's name).
std::vector<std::string> TemporariesOf(const std::string& path)
{
    const std::filesystem::path target(path);
    const std::string start = "." + target.filename().string();
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        if (entry.path().filename().string().rfind(start, 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

// Answers false once, at a row in the middle of the render, and true
// otherwise: an incomplete picture must not be saved even though the
// questions after the cancelled one are answered true. The rows already
// rendered went into the file's temporary, which goes with the render.
TEST_F(RenderBands, CancelledInsideABandWritesNothing)
{
    AddSamplePackFilter()->SetFilm(0, false);
    pipeLine->SetSourceImage(NoisyImage<gARGB8>(40, 60, 9));
    {
        std::ofstream(output, std::ios::binary) << "the old file";
    }
    struct CancelOnce : gPipeLineCallBack
    {
        bool Progress(int total, int done) override
        {
            if (total != 60 || done != 30 || cancelled)
                return true;
            cancelled = true;
            return false;
        }
        bool cancelled = false;
    } callback;
    for (int rows : {1, 7})
    {
        SCOPED_TRACE(rows);
        gSetRenderBandRows(rows);
        callback.cancelled = false;
        {
            gPipeLineCallBackScope scope(&callback);
            EXPECT_FALSE(Save());
        }
        EXPECT_TRUE(callback.cancelled);
        EXPECT_EQ(FileBytes(output), "the old file");
        EXPECT_EQ(TemporariesOf(output), std::vector<std::string>());
        EXPECT_TRUE(g_messages.empty());
        EXPECT_TRUE(pipeLine->IsPreviewMode());
    }
}

// Bands of more rows than one buffer may hold cannot be allocated.
TEST_F(RenderBands, NoMemoryForTheBandsIsReportedAndWritesNothing)
{
    AddSamplePackFilter()->SetFilm(0, false);
    pipeLine->SetSourceImage(NoisyImage<gARGB8>(40, 30, 10));
    {
        std::ofstream(output, std::ios::binary) << "the old file";
    }
    gSetRenderBandRows(5000000); // 40 pixels of 24 bytes: 4.8 GB a band
    EXPECT_FALSE(Save());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Mezzotone Memory Error: Not enough memory to process image.");
    EXPECT_EQ(FileBytes(output), "the old file");
    EXPECT_TRUE(pipeLine->IsPreviewMode());
}

} // namespace
