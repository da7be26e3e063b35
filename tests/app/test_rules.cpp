// The main window's decisions that need no display: drops, the film-size
// factor, zoom steps, image resolution, the Save As proposal and the
// colour-or-grey test.

#include "app/main_window_rules.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/filename.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace
{
wxArrayString Names(std::initializer_list<const char*> names)
{
    wxArrayString out;
    for (const char* name : names)
        out.Add(wxString::FromUTF8(name));
    return out;
}
} // namespace

TEST(DropRules, AcceptsOnlyWhenEveryExtensionIsOnTheList)
{
    struct Case
    {
        wxArrayString names;
        bool accepted;
        const char* why;
    } cases[] = {
        {Names({"/p/IMG_0001.JPG"}), true, "capitals compare in lower case"},
        {Names({"/p/a.png"}), true, "png"},
        {Names({"/p/a.tif", "/p/b.tiff", "/p/c.psd"}), true, "several images"},
        {Names({"/p/a.jpeg"}), false, "jpeg is offered by the dialog but not dropped"},
        {Names({"/p/a.pbm"}), false, "pbm"},
        {Names({"/p/a.tif", "/p/notes.txt"}), false, "one wrong file refuses the whole drop"},
        {Names({"/p/README"}), false, "no extension"},
        {Names({"/p.jpg/README"}), false, "a dot in a folder is no extension"},
        {Names({}), false, "nothing dropped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gAcceptDroppedFiles(c.names), c.accepted) << c.why;
}

TEST(FilmFactor, ParsesPercentWithPointOrComma)
{
    struct Case
    {
        const char* text;
        float factor;
    } cases[] = {
        {"50", 0.5f}, {"100", 1.0f}, {"12,5", 0.125f}, {"12.5", 0.125f}, {" 75 ", 0.75f}, {"0.01", 0.0001f},
    };
    for (const auto& c : cases)
    {
        float factor = -1.0f;
        ASSERT_TRUE(gParseFilmFactor(c.text, &factor)) << c.text;
        EXPECT_FLOAT_EQ(factor, c.factor) << c.text;
    }
    EXPECT_EQ(gFormatFilmFactor(0.5f), "50.00");
    EXPECT_EQ(gFormatFilmFactor(0.125f), "12.50");
}

TEST(FilmFactor, RefusesWhatTheGrainCropCannotUse)
{
    for (const char* text : {"", "   ", "abc", "150", "100.5", "0", "-20", "nan", "inf", "1e400", "12x"})
    {
        float factor = 0.3f;
        EXPECT_FALSE(gParseFilmFactor(text, &factor)) << text;
        EXPECT_EQ(factor, 0.3f) << text;
    }
}

TEST(ZoomSteps, InAndOutFollowTheChoiceOrder)
{
    // entry:            fit  100  75  50  25
    const int in[] = {4, 1, 1, 2, 3};
    const int out[] = {0, 2, 3, 4, 0};
    for (int entry = 0; entry < 5; ++entry)
    {
        EXPECT_EQ(gZoomInStep(entry), in[entry]) << entry;
        EXPECT_EQ(gZoomOutStep(entry), out[entry]) << entry;
    }
}

TEST(ImageResolution, ClampsToTheUsableRange)
{
    EXPECT_EQ(gClampImageResolution(104), 100);
    EXPECT_EQ(gClampImageResolution(101), 100);
    EXPECT_EQ(gClampImageResolution(100), 100);
    EXPECT_EQ(gClampImageResolution(60), 60);
    EXPECT_EQ(gClampImageResolution(25), 25);
    EXPECT_EQ(gClampImageResolution(-7), 25);
    EXPECT_EQ(gClampImageResolution(1000000), 100);
}

class SaveProposal : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        folder = wxString::FromUTF8(scratch.Path()) + "/";
    }

    void Touch(const wxString& path)
    {
        wxFFile(path, "wb").Write("x", 1);
    }

    testsupport::TempFolder scratch{"mz-save"};
    wxString folder;
};

TEST_F(SaveProposal, ComesFromSaveFileThenOpenedImageThenLastFolder)
{
    EXPECT_EQ(gProposeSavePath("/out/result.tif", "/in/photo.jpg", "/last"), "/out/result.tif");
    EXPECT_EQ(gProposeSavePath("", "/in/photo.jpg", "/last"), "/in/photo.tif");
    EXPECT_EQ(gProposeSavePath("", "/in/photo.JPG", "/last"), "/in/photo.tif");
    EXPECT_EQ(gProposeSavePath("", "", "/last"), "/last/Untitled.tif");
    EXPECT_EQ(gProposeSavePath("", "", ""), "Untitled.tif");
}

TEST_F(SaveProposal, NeverProposesTheOpenedPhotograph)
{
    const wxString source = folder + "scan.tif";
    Touch(source);
    EXPECT_EQ(gProposeSavePath("", source, folder), folder + "scan-bw.tif");
    // A save file chosen earlier that is the source (typed by hand) is not proposed either.
    EXPECT_EQ(gProposeSavePath(source, source, folder), folder + "scan-bw.tif");
    // ".TIF" in capitals: the proposal "scan.tif" is another file on this system.
    const wxString upper = folder + "upper.TIF";
    Touch(upper);
    EXPECT_EQ(gProposeSavePath("", upper, folder), folder + "upper.tif");
}

TEST_F(SaveProposal, SameFileSeesThroughDotsAndLinks)
{
    const wxString source = folder + "photo.tif";
    Touch(source);
    ASSERT_EQ(symlink(source.utf8_str(), (folder + "link.tif").utf8_str()), 0);
    EXPECT_TRUE(gIsSameFile(source, source));
    EXPECT_TRUE(gIsSameFile(folder + "./sub/../photo.tif", source));
    EXPECT_TRUE(gIsSameFile(folder + "link.tif", source));
    EXPECT_FALSE(gIsSameFile(folder + "other.tif", source));
    EXPECT_FALSE(gIsSameFile(source, ""));
}

TEST(ColourOrGrey, NeutralOnlyWhenRedGreenAndBlueAgreeEverywhere)
{
    // 2 x 2 ARGB8 with a padded stride of 12 bytes; padding holds colour on purpose.
    std::uint8_t argb8[2 * 12] = {
        255, 10, 10, 10, 0, 200, 200, 200, 1, 2, 3, 4, 7, 50, 50, 50, 9, 0, 0, 0, 5, 6, 7, 8,
    };
    EXPECT_TRUE(gIsNeutralARGB(argb8, 2, 2, 12, 4));
    argb8[12 + 4 + 3] = 1; // one blue sample off in the last pixel
    EXPECT_FALSE(gIsNeutralARGB(argb8, 2, 2, 12, 4));

    std::uint16_t argb16[1 * 4] = {0, 60000, 60000, 60000};
    EXPECT_TRUE(gIsNeutralARGB(argb16, 1, 1, 8, 8));
    argb16[2] = 59999;
    EXPECT_FALSE(gIsNeutralARGB(argb16, 1, 1, 8, 8));

    // Alpha does not count.
    std::uint8_t alphaOnly[4] = {0, 9, 9, 9};
    EXPECT_TRUE(gIsNeutralARGB(alphaOnly, 1, 1, 4, 4));
}

TEST(TimerSteps, PendingFilesComeFirstThenStartupThenResize)
{
    struct Case
    {
        bool files, startup;
        int countdown;
        gTimerStep step;
    } cases[] = {
        {true, true, 2, gTimerStep::TakePendingFiles}, {true, false, 0, gTimerStep::TakePendingFiles},
        {false, true, 2, gTimerStep::EndStartup},      {false, false, 2, gTimerStep::CountDown},
        {false, false, 0, gTimerStep::Stop},           {false, false, -1, gTimerStep::Stop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gNextTimerStep(c.files, c.startup, c.countdown), c.step) << c.files << c.startup << c.countdown;

    // A file from the command line is taken at the first tick; the timer keeps
    // running so that the start-up tick comes one period later. A resize under
    // way keeps it running past the start-up tick, so that the resize ends.
    EXPECT_TRUE(gTimerStillNeeded(true, false));
    EXPECT_TRUE(gTimerStillNeeded(false, true));
    EXPECT_TRUE(gTimerStillNeeded(true, true));
    EXPECT_FALSE(gTimerStillNeeded(false, false));
}

TEST(TimerSteps, ResizeEndsAtTheThirdTickAfterTheLastSizeEvent)
{
    int countdown = 2; // every size event sets it to 2
    int ticks = 0;
    for (;;)
    {
        ++ticks;
        if (gNextTimerStep(false, false, countdown) == gTimerStep::Stop)
            break;
        --countdown;
    }
    EXPECT_EQ(ticks, 3);
}
