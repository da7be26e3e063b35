// The batch run on real images: the pipeline, the film filter of the sample
// film pack and the full-resolution render, without the worker thread and
// without a window.

#include "ui/batch_engine.h"

#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "ktl/src/callback.h"
#include "tests/support/save_failures.h"
#include "tests/ui/test_main.h"

#include <gtest/gtest.h>

#include <wx/event.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

// After the toolkit: FreeImage defines names the toolkit tests for.
#include <FreeImage.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
// A small colour picture as a binary PPM: a horizontal ramp with a red stripe.
void WritePpm(const fs::path& path, int width, int height)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const unsigned char grey = static_cast<unsigned char>(x * 255 / (width - 1));
            const bool stripe = y < height / 4;
            const unsigned char pixel[3] = {stripe ? static_cast<unsigned char>(255) : grey, grey, grey};
            out.write(reinterpret_cast<const char*>(pixel), 3);
        }
    }
}

class RecordingView : public gBatchView
{
public:
    void ShowTotalProgress(int) override
    {
    }
    void ShowFile(int index) override
    {
        fileInHand = index;
    }
    bool OverwriteExisting() override
    {
        return overwrite;
    }
    bool IsCancelled() override
    {
        return cancelled;
    }
    void YieldSafely() override
    {
    }
    void ReportLoadError(const wxString& input) override
    {
        loadErrors.push_back(input);
    }

    bool overwrite = false;
    bool cancelled = false;
    int fileInHand = -1;
    std::vector<wxString> loadErrors;
};

// Presses Cancel at the first progress report once the run has moved on to the
// given file, that is in the middle of its load, and from then on answers
// false, as the batch dialog's callback does. How many reports the files
// before it gave (the load reports on a timer too) does not matter.
class CancellingCallBack : public gPipeLineCallBack
{
public:
    CancellingCallBack(RecordingView& view, int cancelInFile) : view(view), cancelInFile(cancelInFile)
    {
    }
    bool Progress(int, int) override
    {
        if (view.fileInHand >= cancelInFile)
            view.cancelled = true;
        return !view.cancelled;
    }
    void Message(const char*) override
    {
    }

private:
    RecordingView& view;
    int cancelInFile;
};

// Records the message boxes instead of showing them.
class MessageRecorder : public wxModalDialogHook
{
public:
    MessageRecorder()
    {
        Register();
    }
    ~MessageRecorder() override
    {
        Unregister();
    }
    std::vector<std::pair<wxString, wxString>> messages; // title, text

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            messages.emplace_back(box->GetTitle(), box->GetMessage());
        return wxID_OK;
    }
    void Exit(wxDialog*) override
    {
    }
};

class BatchEngine : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        FreeImage_Initialise(FALSE);
    }
    static void TearDownTestSuite()
    {
        FreeImage_DeInitialise();
    }

    void SetUp() override
    {
        root = uitest::FreshTestFolder("batch-engine");
        fs::create_directories(root / "in");
        fs::create_directories(root / "out");

        ASSERT_EQ(gGetPipeLine(), nullptr);
        pipeLine = new gPipeLine(&events);
        gSetPipeLine(pipeLine);
        filmFilter = new gMonoline(&events);
        pipeLine->AddFilter(filmFilter);
        ASSERT_GT(filmFilter->films.Load(MZ_BUILD_DIR "/app/Data/Films"), 0)
            << "the sample film pack is built beside the program";
        filmFilter->SetFilm(0, true);
        filmFilter->Update(true);
    }

    void TearDown() override
    {
        gSetPipeLine(nullptr);
        delete pipeLine;
    }

    wxString Input(const std::string& name, int width = 48, int height = 32)
    {
        WritePpm(root / "in" / name, width, height);
        return wxString::FromUTF8((root / "in" / name).string());
    }

    wxString OutFolder() const
    {
        return wxString::FromUTF8((root / "out").string());
    }

    std::vector<gBatchFileResult> Run(const wxArrayString& inputs)
    {
        gPipeLineBatchEngine engine(pipeLine, filmFilter, nullptr);
        gPipeLineHold hold(pipeLine);
        return gRunBatch(inputs, OutFolder(), view, engine);
    }

    // Width, height and bits per pixel of a written TIFF; zeros when unreadable.
    static std::tuple<unsigned, unsigned, unsigned, FREE_IMAGE_TYPE> TiffShape(const fs::path& path)
    {
        FIBITMAP* bitmap = FreeImage_Load(FIF_TIFF, path.string().c_str(), 0);
        if (!bitmap)
            return {0, 0, 0, FIT_UNKNOWN};
        const auto shape = std::make_tuple(FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap),
                                           FreeImage_GetBPP(bitmap), FreeImage_GetImageType(bitmap));
        FreeImage_Unload(bitmap);
        return shape;
    }

    wxEvtHandler events; // receives the engine's notifications; nobody reads them
    gPipeLine* pipeLine = nullptr;
    gMonoline* filmFilter = nullptr; // owned by the pipeline
    RecordingView view;
    fs::path root;
};

TEST_F(BatchEngine, WritesOneGreyTiffPerImageNamedAfterIt)
{
    wxArrayString inputs;
    inputs.push_back(Input("first.ppm"));
    inputs.push_back(Input("second.image.ppm", 40, 60));
    const std::vector<gBatchFileResult> results = Run(inputs);

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, gBatchOutcome::Written);
    EXPECT_EQ(results[1].outcome, gBatchOutcome::Written);
    EXPECT_EQ(TiffShape(root / "out" / "first.tif"), std::make_tuple(48u, 32u, 16u, FIT_UINT16));
    EXPECT_EQ(TiffShape(root / "out" / "second.image.tif"), std::make_tuple(40u, 60u, 16u, FIT_UINT16));
}

TEST_F(BatchEngine, ExistingOutputIsKeptUnlessOverwriting)
{
    wxArrayString inputs;
    inputs.push_back(Input("photo.ppm"));
    std::ofstream(root / "out" / "photo.tif") << "an older result";

    EXPECT_EQ(Run(inputs)[0].outcome, gBatchOutcome::SkippedExisting);
    EXPECT_EQ(fs::file_size(root / "out" / "photo.tif"), std::string("an older result").size());

    view.overwrite = true;
    EXPECT_EQ(Run(inputs)[0].outcome, gBatchOutcome::Written);
    EXPECT_EQ(std::get<2>(TiffShape(root / "out" / "photo.tif")), 16u);
}

TEST_F(BatchEngine, StopsAtAnUnreadableFileWithItsName)
{
    wxArrayString inputs;
    inputs.push_back(Input("good.ppm"));
    std::ofstream(root / "in" / "broken.jpg") << "not a picture";
    inputs.push_back(wxString::FromUTF8((root / "in" / "broken.jpg").string()));
    inputs.push_back(Input("never.ppm"));

    const std::vector<gBatchFileResult> results = Run(inputs);
    EXPECT_EQ(results[0].outcome, gBatchOutcome::Written);
    EXPECT_EQ(results[1].outcome, gBatchOutcome::LoadFailed);
    EXPECT_EQ(results[2].outcome, gBatchOutcome::NotReached);
    ASSERT_EQ(view.loadErrors.size(), 1u);
    EXPECT_EQ(view.loadErrors[0], inputs[1]);
    EXPECT_FALSE(fs::exists(root / "out" / "never.tif"));
}

TEST_F(BatchEngine, CancelPartWayWritesNothingMore)
{
    wxArrayString inputs;
    inputs.push_back(Input("a.ppm"));
    inputs.push_back(Input("b.ppm", 400, 300));
    inputs.push_back(Input("c.ppm"));

    // Cancel once the second file's load has begun.
    CancellingCallBack callBack(view, 1);
    gPipeLineCallBackScope installed(&callBack);
    const std::vector<gBatchFileResult> results = Run(inputs);

    EXPECT_EQ(results[0].outcome, gBatchOutcome::Written);
    EXPECT_EQ(results[1].outcome, gBatchOutcome::Cancelled);
    EXPECT_EQ(results[2].outcome, gBatchOutcome::Cancelled);
    EXPECT_TRUE(view.loadErrors.empty());
    EXPECT_TRUE(fs::exists(root / "out" / "a.tif"));
    EXPECT_FALSE(fs::exists(root / "out" / "b.tif"));
    EXPECT_FALSE(fs::exists(root / "out" / "c.tif"));
}

TEST_F(BatchEngine, AnInputInTheOutputFolderIsNeverReplaced)
{
    view.overwrite = true;
    const fs::path scan = root / "out" / "scan.tif";
    WritePpm(root / "in" / "scan.ppm", 16, 16);
    fs::rename(root / "in" / "scan.ppm", scan); // a PPM named .tif: FreeImage reads by content
    const auto before = fs::file_size(scan);

    wxArrayString inputs;
    inputs.push_back(wxString::FromUTF8(scan.string()));
    EXPECT_EQ(Run(inputs)[0].outcome, gBatchOutcome::SkippedInput);
    EXPECT_EQ(fs::file_size(scan), before);
}

// A save cut short (the disk fills up, or the file-size limit is reached) is
// a failed file: the run lists it as not saved, stops, shows the save error,
// and the output it was to replace stays as it was.
TEST_F(BatchEngine, AnOutputThatCannotBeWrittenWholeIsListedAsFailedAndTheOldFileStays)
{
    view.overwrite = true;
    wxArrayString inputs;
    inputs.push_back(Input("photo.ppm", 200, 150)); // 60 KB of grey samples
    inputs.push_back(Input("next.ppm"));
    const std::string older(3000, 'o');
    std::ofstream(root / "out" / "photo.tif", std::ios::binary) << older;

    MessageRecorder boxes;
    std::vector<gBatchFileResult> results;
    {
        testsupport::FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.Active());
        results = Run(inputs);
    }

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, gBatchOutcome::SaveFailed);
    EXPECT_EQ(results[1].outcome, gBatchOutcome::NotReached);
    EXPECT_NE(gBatchSummary(results).Find("photo.ppm: could not be saved"), wxNOT_FOUND) << gBatchSummary(results);
    std::ifstream in(root / "out" / "photo.tif", std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), older);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "out"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"photo.tif"});
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0].first, "Saving Image");
    EXPECT_EQ(boxes.messages[0].second,
              "Error writing " + results[0].output + ": the file is larger than this disk or account allows.");
}
} // namespace
