/*
 * Runs gRunBatch against real files in a scratch folder, with a fake engine and a recording view
 * in place of rendering and the window, and checks the helpers for gauges, output names and the
 * summary on their own. A test writes its inputs with Input, sets switches on the view or engine,
 * calls Run, then compares the outcomes with the files on disk and with what the view recorded.
 * The fakes keep their state across runs within one test, so recorded lists grow if Run is called
 * twice. Outcomes come back in input order, one for each input, even when the run stops early.
 */
#include "ui/batch_runner.h"

#include "tests/ui/test_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace
{
struct GaugeCase
{
    int total;
    int done;
    int expected;
};

TEST(BatchGauges, ImageGaugeFollowsProgressReports)
{
    // The gauge stays within 1 to 100 and rounds down: 1 of 200 is 0 percent and is raised to 1, 2
    // of 3 gives 66, and 20 of 10 is held at 100. A total of 0 must give 1 without dividing.
    const GaugeCase cases[] = {{0, 0, 1},     {0, 5, 1},  {200, 1, 1},    {200, 100, 50},
                               {10, 20, 100}, {3, 2, 66}, {100, 100, 100}};
    for (const GaugeCase& c : cases)
        EXPECT_EQ(gBatchImageGauge(c.total, c.done), c.expected) << c.total << "/" << c.done;
}

TEST(BatchGauges, TotalGaugeShowsTheShareBeforeEachFile)
{
    // The index counts the files already finished, so the first of three shows 0 percent raised to
    // 1 and the third shows 66. The helper does not give 100 for the last file; the run reports
    // that itself once it completes.
    EXPECT_EQ(gBatchTotalGauge(0, 3), 1);
    EXPECT_EQ(gBatchTotalGauge(1, 3), 33);
    EXPECT_EQ(gBatchTotalGauge(2, 3), 66);
}

TEST(BatchOutputPath, NamesTheOutputAfterTheInput)
{
    EXPECT_EQ(gBatchOutputPath("/out", "/in/photo.jpg"), "/out/photo.tif");
    EXPECT_EQ(gBatchOutputPath("/out/", "/in/photo.jpg"), "/out/photo.tif");
    // Only the last extension is replaced, so the inner dot in the name survives.
    EXPECT_EQ(gBatchOutputPath("/out", "/in/holiday.2024.jpeg"), "/out/holiday.2024.tif");
    EXPECT_EQ(gBatchOutputPath("/out", "/in/noextension"), "/out/noextension.tif");
    // The dot belongs to the folder, not to the file name, so it must not be taken for the start
    // of an extension.
    EXPECT_EQ(gBatchOutputPath("/out", "/in.d/raw"), "/out/raw.tif");
}

// A view that records what the run showed and can cancel at a chosen file.
class RecordingView : public gBatchView
{
public:
    void ShowTotalProgress(int percent) override
    {
        totals.push_back(percent);
    }
    // The cancel is raised here because this call comes before the file is loaded. The flag then
    // stays set for the rest of the run, and the default cancelAtFile of -1 matches no index.
    void ShowFile(int index) override
    {
        shown.push_back(index);
        if (index == cancelAtFile)
            cancelled = true;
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
        ++yields;
    }
    void ReportLoadError(const wxString& input) override
    {
        loadErrors.push_back(input);
    }

    bool overwrite = false;
    bool cancelled = false;
    int cancelAtFile = -1;
    int yields = 0;
    std::vector<int> totals;
    std::vector<int> shown;
    std::vector<wxString> loadErrors;
};

// An engine that "renders" by writing the input's text to the output, so the
// test can tell which input ended up where. Files whose text is "broken" do
// not load; sizes come from the text's length.
class FakeEngine : public gBatchEngine
{
public:
    bool LoadSource(const wxString& path, wxSize* size) override
    {
        // The path is noted before the file is opened, so failed loads count too, and an empty
        // list proves that no load was tried.
        loads.push_back(path);
        std::ifstream in(path.utf8_string());
        std::stringstream text;
        text << in.rdbuf();
        // A missing file leaves the stream in a failed state and is refused like a "broken" one.
        // Both leave source and size as they were.
        if (!in || text.str() == "broken")
            return false;
        source = text.str();
        *size = wxSize(static_cast<int>(source.size()), 1);
        return true;
    }
    void PrepareForNewSize() override
    {
        ++prepares;
    }
    // The input path is ignored: the text comes from the last successful LoadSource, so a render
    // without the matching load would write the wrong file's text and show up in the test.
    bool RenderAndSave(const wxString&, const wxString& output) override
    {
        // Fails before the output is opened, so no file is created or cut to zero length.
        if (failSave)
            return false;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the call returns.
        std::ofstream(output.utf8_string()) << "rendered " << source;
        return true;
    }

    bool failSave = false;
    int prepares = 0;
    std::string source;
    std::vector<wxString> loads;
};

class BatchRun : public testing::Test
{
protected:
    void SetUp() override
    {
        root = uitest::FreshTestFolder("batch-runner");
        fs::create_directories(root / "in");
        fs::create_directories(root / "out");
    }

    // Creates an input file and returns its full path. The name may hold a subfolder, as in
    // "one/p.jpg", which is created first because opening a stream does not create folders.
    wxString Input(const std::string& name, const std::string& text)
    {
        const fs::path path = root / "in" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return wxString::FromUTF8(path.string());
    }

    wxString OutFolder() const
    {
        return wxString::FromUTF8((root / "out").string());
    }

    // A file that can't be opened reads as an empty string, so comparing with the expected text
    // also fails when the output is missing.
    std::string Read(const fs::path& path) const
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Keeps the full results in the fixture for gBatchSummary and returns just the outcomes, which
    // can be compared with a list in one step.
    std::vector<gBatchOutcome> Run(const wxArrayString& inputs, const wxString& folder)
    {
        results = gRunBatch(inputs, folder, view, engine);
        std::vector<gBatchOutcome> outcomes;
        for (const gBatchFileResult& r : results)
            outcomes.push_back(r.outcome);
        return outcomes;
    }

    fs::path root;
    RecordingView view;
    FakeEngine engine;
    std::vector<gBatchFileResult> results;
};

using O = gBatchOutcome;

TEST_F(BatchRun, WritesEveryFileAndShowsProgress)
{
    wxArrayString inputs;
    inputs.push_back(Input("a.jpg", "aa"));
    inputs.push_back(Input("b.png", "bb"));
    inputs.push_back(Input("c.tiff", "ccc"));

    EXPECT_EQ(Run(inputs, OutFolder()), (std::vector<O>{O::Written, O::Written, O::Written}));
    EXPECT_EQ(Read(root / "out" / "a.tif"), "rendered aa");
    EXPECT_EQ(Read(root / "out" / "c.tif"), "rendered ccc");
    // The total is shown before each file and once more at the end: 0 of 3 raised to 1, then 33,
    // 66 and 100.
    EXPECT_EQ(view.totals, (std::vector<int>{1, 33, 66, 100}));
    EXPECT_EQ(view.shown, (std::vector<int>{0, 1, 2}));
    // Two images of the same size share one preparation of the film filter.
    EXPECT_EQ(engine.prepares, 2);
    // A run that wrote everything has nothing to tell, so its summary is empty.
    EXPECT_TRUE(gBatchSummary(results).empty());
}

TEST_F(BatchRun, ExistingOutputsAreSkippedOrOverwrittenAsChosen)
{
    wxArrayString inputs;
    inputs.push_back(Input("a.jpg", "new"));
    std::ofstream(root / "out" / "a.tif") << "old";

    EXPECT_EQ(Run(inputs, OutFolder()), std::vector<O>{O::SkippedExisting});
    EXPECT_EQ(Read(root / "out" / "a.tif"), "old");
    EXPECT_EQ(view.shown, std::vector<int>{0}); // still selected in the list
    // The existing output is noticed before the input is loaded, so a skipped file costs no
    // decoding.
    EXPECT_TRUE(engine.loads.empty());
    EXPECT_NE(gBatchSummary(results).Find("a.jpg: skipped: the output file exists"), wxNOT_FOUND);

    view.overwrite = true;
    EXPECT_EQ(Run(inputs, OutFolder()), std::vector<O>{O::Written});
    EXPECT_EQ(Read(root / "out" / "a.tif"), "rendered new");
}

TEST_F(BatchRun, NeverWritesOverAnInputFile)
{
    // The output folder is the input folder and one input is a TIFF: its
    // output would be the input itself, also through another spelling.
    view.overwrite = true;
    wxArrayString inputs;
    inputs.push_back(Input("scan.tif", "original scan"));
    inputs.push_back(Input("b.jpg", "bb"));
    // "out/../in" names the input folder, so comparing the path strings as they stand would miss
    // the match.
    const wxString sameFolderOtherSpelling = wxString::FromUTF8((root / "out" / ".." / "in").string());

    EXPECT_EQ(Run(inputs, sameFolderOtherSpelling), (std::vector<O>{O::SkippedInput, O::Written}));
    EXPECT_EQ(Read(root / "in" / "scan.tif"), "original scan");
    EXPECT_NE(gBatchSummary(results).Find("scan.tif: skipped: the output file is one of the input files"), wxNOT_FOUND);
}

TEST_F(BatchRun, NeverWritesOverThePhotographOpenInTheMainWindow)
{
    view.overwrite = true;
    std::ofstream(root / "out" / "shown.tif") << "the open photograph";
    wxArrayString inputs;
    inputs.push_back(Input("shown.jpg", "a batch image"));

    // The last argument is the photograph open in the main window. It is not among the inputs, so
    // neither the input rule nor the permission to overwrite can account for the skip.
    results = gRunBatch(inputs, OutFolder(), view, engine, wxString::FromUTF8((root / "out" / "shown.tif").string()));
    // Stops the test here if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, O::SkippedOpenImage);
    EXPECT_EQ(Read(root / "out" / "shown.tif"), "the open photograph");
}

TEST_F(BatchRun, ALaterInputIsNotOverwrittenBeforeItsTurn)
{
    view.overwrite = true;
    wxArrayString inputs;
    inputs.push_back(Input("x.jpg", "first"));
    inputs.push_back(Input("x.tif", "second input")); // x.jpg's output would replace it

    EXPECT_EQ(Run(inputs, wxString::FromUTF8((root / "in").string())),
              (std::vector<O>{O::SkippedInput, O::SkippedInput}));
    EXPECT_EQ(Read(root / "in" / "x.tif"), "second input");
}

TEST_F(BatchRun, TwoInputsWithOneOutputNameAreNotWrittenOverEachOther)
{
    view.overwrite = true;
    wxArrayString inputs;
    inputs.push_back(Input("one/p.jpg", "first"));
    inputs.push_back(Input("two/p.png", "second"));
    inputs.push_back(Input("q.jpg", "third"));

    // Both p files map to out/p.tif and the first one wins, even with overwriting on. A duplicate
    // is skipped without ending the run, so q.jpg is still written.
    EXPECT_EQ(Run(inputs, OutFolder()), (std::vector<O>{O::Written, O::SkippedDuplicate, O::Written}));
    EXPECT_EQ(Read(root / "out" / "p.tif"), "rendered first");
    EXPECT_NE(gBatchSummary(results).Find("p.png: skipped: an earlier file was written under the same name"),
              wxNOT_FOUND);
}

TEST_F(BatchRun, StopsAtTheFirstUnreadableFile)
{
    wxArrayString inputs;
    inputs.push_back(Input("a.jpg", "aa"));
    inputs.push_back(Input("b.jpg", "broken"));
    inputs.push_back(Input("c.jpg", "cc"));

    // A load failure ends the run, unlike a skip: later files are marked NotReached, and they
    // count among the files not written, which makes 2 of 3.
    EXPECT_EQ(Run(inputs, OutFolder()), (std::vector<O>{O::Written, O::LoadFailed, O::NotReached}));
    ASSERT_EQ(view.loadErrors.size(), 1u);
    EXPECT_EQ(view.loadErrors[0], inputs[1]);
    EXPECT_FALSE(fs::exists(root / "out" / "c.tif"));
    EXPECT_EQ(view.totals, (std::vector<int>{1, 33})); // a stopped run is not complete
    const wxString summary = gBatchSummary(results);
    EXPECT_NE(summary.Find("2 of 3 files were not written"), wxNOT_FOUND) << summary;
    EXPECT_NE(summary.Find("b.jpg: could not be loaded"), wxNOT_FOUND);
    EXPECT_NE(summary.Find("c.jpg: not processed"), wxNOT_FOUND);
}

TEST_F(BatchRun, StopsWhenSavingFails)
{
    engine.failSave = true;
    wxArrayString inputs;
    inputs.push_back(Input("a.jpg", "aa"));
    inputs.push_back(Input("b.jpg", "bb"));
    EXPECT_EQ(Run(inputs, OutFolder()), (std::vector<O>{O::SaveFailed, O::NotReached}));
    // A failed save ends the run as well, but it is not passed to ReportLoadError.
    EXPECT_TRUE(view.loadErrors.empty());
}

TEST_F(BatchRun, CancelPartWayKeepsWhatWasWritten)
{
    wxArrayString inputs;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        inputs.push_back(Input(name, name));
    view.cancelAtFile = 1; // pressed while the second file is taken up

    // The fake's load does not look at the flag; a real load stopped by the
    // callback answers false, as here from the second file on.
    struct CancellingEngine : FakeEngine
    {
        // Must be set before the run, because LoadSource uses it unchecked.
        RecordingView* view = nullptr;
        bool LoadSource(const wxString& path, wxSize* size) override
        {
            // The flag is tested first, so a cancelled load neither opens the file nor records its
            // path.
            return !view->IsCancelled() && FakeEngine::LoadSource(path, size);
        }
    } cancelling;
    cancelling.view = &view;
    results = gRunBatch(inputs, OutFolder(), view, cancelling);

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].outcome, O::Written);
    // The load answers false here just as for a broken file. The runner tells the two apart by the
    // view's cancel flag, giving Cancelled instead of LoadFailed.
    EXPECT_EQ(results[1].outcome, O::Cancelled);
    EXPECT_EQ(results[2].outcome, O::Cancelled); // not reached after the cancel
    EXPECT_TRUE(view.loadErrors.empty());        // a cancel is not a broken file
    EXPECT_TRUE(fs::exists(root / "out" / "a.tif"));
    EXPECT_FALSE(fs::exists(root / "out" / "b.tif"));
    // The total keeps the share it had reached: it never reads complete.
    EXPECT_EQ(view.totals, (std::vector<int>{1, 33}));
}

TEST_F(BatchRun, CancelBetweenFilesStopsBeforeTheNext)
{
    wxArrayString inputs;
    inputs.push_back(Input("a.jpg", "aa"));
    inputs.push_back(Input("b.jpg", "bb"));
    view.cancelAtFile = 0; // the fake engine finishes the file; the flag is seen after it
    EXPECT_EQ(Run(inputs, OutFolder()), (std::vector<O>{O::Written, O::Cancelled}));
    EXPECT_EQ(engine.loads.size(), 1u);
    // The cancel is seen before the second file's share is shown, so 33 never appears.
    EXPECT_EQ(view.totals, (std::vector<int>{1}));
    const wxString summary = gBatchSummary(results);
    EXPECT_NE(summary.Find("b.jpg: cancelled"), wxNOT_FOUND) << summary;
    // An incomplete run also lists what was written, while a complete one leaves the summary
    // empty.
    EXPECT_NE(summary.Find("Written: a.jpg"), wxNOT_FOUND) << summary;
}

// The summary names the first 20 problem files and counts the rest: of f0 to f29 it lists up to
// f19 and adds "and 10 more". The paths need not exist, since the text is built from the results
// alone.
TEST(BatchSummary, ShortensLongLists)
{
    std::vector<gBatchFileResult> results(30);
    for (size_t i = 0; i < results.size(); ++i)
    {
        results[i].input = wxString::Format("/in/f%zu.jpg", i);
        results[i].outcome = gBatchOutcome::SkippedExisting;
    }
    const wxString summary = gBatchSummary(results);
    EXPECT_NE(summary.Find("f19.jpg"), wxNOT_FOUND);
    EXPECT_EQ(summary.Find("f20.jpg"), wxNOT_FOUND);
    EXPECT_NE(summary.Find("and 10 more"), wxNOT_FOUND);
}
} // namespace
