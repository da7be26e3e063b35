// The main window in this process, worked as a user works it: the photograph
// arrives as a pending file, controls are changed through their own events,
// and the file dialogs and message boxes are answered by a dialog hook.

#include "app/drop_files.h"
#include "app/main_dialog.h"
#include "app/settings.h"
#include "engine/filter_plugin.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "engine/pipeline_events.h"
#include "tests/app/native_dialog.h"
#include "tests/app/photo_fixture.h"
#include "tests/app/x11_windows.h"
#include "tests/support/temp_folder.h"
#include "tests/support/display.h"
#include "tests/support/log_recorder.h"
#include "tests/support/window_driving.h"
#include "app/client_data.h"
#include "ui/proxy.h"
#include "ui/spectral.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <limits>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

// After the toolkit: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/image/camera_fixture.h"

#include <FreeImage.h>

namespace
{
using testsupport::Choose;
using testsupport::ClickOn;
using testsupport::LinkFilmPack;
using testsupport::Pump;
using testsupport::PumpUntil;
using testsupport::Slide;
using testsupport::Tick;

// Answers the program's modal dialogs: file dialogs get the next path of
// `savePaths` (none left: cancelled), message boxes are recorded and closed,
// anything else is cancelled and recorded.
class DialogAnswers : public wxModalDialogHook
{
public:
    DialogAnswers()
    {
        Register();
    }
    ~DialogAnswers() override
    {
        Unregister();
    }

    std::vector<std::string> savePaths;
    std::vector<wxString> proposedNames; // the file name each file dialog offered
    std::vector<wxString> messageTitles;
    std::vector<wxString> messageTexts;
    std::vector<wxString> otherDialogs;
    std::function<void()> duringOtherDialog;
    std::function<void()> duringMessage;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* files = dynamic_cast<wxFileDialog*>(dialog))
        {
            // The native file dialog passes this hook twice on its way to
            // showing itself.
            if (files == answered)
                return wxID_NONE;
            proposedNames.push_back(files->GetFilename());
            if (savePaths.empty())
                return wxID_CANCEL;
            files->SetPath(wxString::FromUTF8(savePaths.front()));
            savePaths.erase(savePaths.begin());
            answered = files;
            // The native dialog is shown and then confirmed like a click on
            // its Save button, so the program reads the path as typed.
            wxTheApp->CallAfter([files] { PressAccept(files); });
            return wxID_NONE;
        }
        if (dynamic_cast<wxMessageDialogBase*>(dialog))
        {
            messageTitles.push_back(dialog->GetTitle());
            messageTexts.push_back(static_cast<wxMessageDialogBase*>(dialog)->GetMessage());
            if (duringMessage)
                duringMessage();
            return wxID_OK;
        }
        otherDialogs.push_back(dialog->GetTitle());
        if (duringOtherDialog)
            duringOtherDialog();
        return wxID_CANCEL;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == answered)
            answered = nullptr;
    }

private:
    wxDialog* answered = nullptr;
};

// Whether the screen shows the "WORKING" notice over the preview: its dark
// blue letters stand out of the black-and-white picture around the spot
// where the notice is drawn.
bool ScreenShowsWorking(CMainDialog* window)
{
    wxSize image;
    {
        gPipeLine* pipeLine = gGetPipeLine();
        const wxImage* preview = pipeLine->LockPreviewImage();
        if (preview && preview->IsOk())
            image = preview->GetSize();
        pipeLine->UnlockPreviewImage();
    }
    CProxy* proxy = window->previewContainer->GetProxy();
    const wxRect area = proxy->GetScreenRect();
    const wxPoint centre(area.x + std::max(0, (area.width - image.x) / 2 & ~1) + image.x / 2,
                         area.y + std::max(0, (area.height - image.y) / 2 & ~1) + image.y - 60);
    X11Windows display;
    X11Windows::Screenshot shot;
    if (!display.GrabScreen(&shot))
        return false;
    int bluish = 0;
    for (int y = centre.y - 20; y < centre.y + 20; ++y)
        for (int x = centre.x - 50; x < centre.x + 50; ++x)
        {
            if (x < 0 || y < 0 || x >= shot.width || y >= shot.height)
                continue;
            const unsigned char* pixel = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
            if (pixel[2] > pixel[0] + 12)
                ++bluish;
        }
    return bluish >= 10;
}

// Stands in as the process-wide pipeline for a moment to count the view
// changes the window asks for.
class ViewCounter : public gPipeLine
{
public:
    ViewCounter() : gPipeLine(nullptr)
    {
    }
    void SetView(float, wxSize, bool) override
    {
        ++calls;
    }
    int calls = 0;
};

bool SameCurve(const gCurve& a, const gCurve& b)
{
    if (a.GetCount() != b.GetCount())
        return false;
    for (int i = 0; i < a.GetCount(); ++i)
    {
        if (std::abs(a.GetX(i) - b.GetX(i)) > 1e-9 || std::abs(a.GetY(i) - b.GetY(i)) > 1e-9)
            return false;
    }
    return true;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MainWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(LinkFilmPack());
        oldHome = wxGetenv("HOME");
        wxSetEnv("HOME", wxString::FromUTF8(home.Path("")));
        gAppSettings->SetFolder(wxString::FromUTF8(home.Path("")));
        FreeImage_Initialise(FALSE);

        window = new CMainDialog(nullptr, ID_MAIN_DIALOG, "Mezzotone");
        ASSERT_TRUE(window->initialised);
    }

    void TearDown() override
    {
        if (window)
        {
            delete window;
            window = nullptr;
        }
        if (!oldHome.empty())
            wxSetEnv("HOME", oldHome);
        FreeImage_DeInitialise();
    }

    // Opens the photograph as the command line does and waits for the first
    // rendered preview with the film's curves in place.
    void OpenAndRender(const std::string& photo)
    {
        window->AddPendingFile(wxString::FromUTF8(photo));
        ASSERT_TRUE(window->Show(true));
        const wxString name = wxString::FromUTF8(photo.substr(photo.rfind('/') + 1));
        ASSERT_TRUE(PumpUntil([&] { return window->GetTitle().Contains(name); }));
        ASSERT_TRUE(WaitForRender());
    }

    bool WaitForRender()
    {
        return PumpUntil([&] {
            gPipeLine* pipeLine = gGetPipeLine();
            wxImage* preview = pipeLine->LockPreviewImage();
            const bool ready = preview && preview->IsOk();
            pipeLine->UnlockPreviewImage();
            return ready && window->filmCurveReady && !pipeLine->IsDirty() && window->statusText->GetLabel() == "Ready";
        });
    }

    // Waits until the window's own ticks are over, the worker has nothing
    // left to do, and every event it posted has been handled: from then on
    // the preview changes only through what the test does.
    bool Settle()
    {
        return PumpUntil([&] {
            if (window->resizing || window->startupTickPending || window->filesPending)
                return false;
            {
                gPipeLine* pipeLine = gGetPipeLine();
                gPipeLineHold hold(pipeLine); // no pass starts while this looks
                if (pipeLine->IsDirty())
                    return false;
                for (int i = 0; i < pipeLine->GetFilterCount(); ++i)
                    if (!pipeLine->GetFilter(i)->IsUpToDate())
                        return false;
            }
            // Events come in the order they were posted: once this one has
            // run, so have the worker's.
            return HandlePosted();
        });
    }

    // Handles every event posted to the window so far.
    bool HandlePosted()
    {
        // Shared, so that a marker that comes after the wait has given up
        // writes nowhere stale.
        auto handled = std::make_shared<bool>(false);
        window->CallAfter([handled] { *handled = true; });
        return PumpUntil([handled] { return *handled; });
    }

    void TypeFilmFactor(const wxString& text)
    {
        window->filmFactorText->SetValue(text);
        wxCommandEvent event(wxEVT_TEXT_ENTER, ID_FILM_FACTOR);
        event.SetEventObject(window->filmFactorText);
        window->filmFactorText->GetEventHandler()->ProcessEvent(event);
    }

    void Menu(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        window->GetEventHandler()->ProcessEvent(event);
    }

    bool MenuEnabled(int id)
    {
        window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return window->GetMenuBar()->IsEnabled(id);
    }

    testsupport::TempFolder home{"mz-app"};
    wxString oldHome;
    CMainDialog* window = nullptr;
    DialogAnswers answers;
};
} // namespace

TEST_F(MainWindow, ShowsTheFilmPackAndTheZoomSteps)
{
    ASSERT_TRUE(window->Show(true));
    EXPECT_GT(window->filmTypeChoice->GetCount(), 0u);
    EXPECT_EQ(window->filmTypeChoice->GetSelection(), 0);
    const char* zooms[] = {"Zoom Fit", "100%", " 75%", " 50%", " 25%"};
    ASSERT_EQ(window->zoomChoice->GetCount(), 5u);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(window->zoomChoice->GetString(i), zooms[i]);
    EXPECT_FALSE(window->filmInfoText->GetLabel().Contains("Line Two"));
    EXPECT_EQ(window->attenuationLabel->GetLabel(), "Attenuation (0%)");
    EXPECT_EQ(window->GetTitle(), "Mezzotone");
    // At least the starting size, and never smaller than the layout needs.
    EXPECT_GE(window->GetSize().x, 1024);
    EXPECT_GE(window->GetSize().y, 680);
    EXPECT_GE(window->GetSize().x, window->GetMinSize().x);
    EXPECT_GE(window->GetSize().y, window->GetMinSize().y);

    // Help menu texts carry the product name.
    wxMenuBar* menus = window->GetMenuBar();
    EXPECT_EQ(menus->GetLabel(ID_APP_HELP), "Mezzotone &Help...\tF1");
    EXPECT_EQ(menus->GetLabel(ID_ONLINE), "Mezzotone Online...");

    // The shortcuts of the menu texts become accelerators.
    struct Shortcut
    {
        int id;
        int flags;
        int key;
    } shortcuts[] = {
        {wxID_OPEN, wxACCEL_CTRL, 'O'},        {ID_BATCH, wxACCEL_CTRL, 'B'},
        {wxID_SAVE, wxACCEL_CTRL, 'S'},        {wxID_SAVEAS, wxACCEL_CTRL | wxACCEL_SHIFT, 'S'},
        {ID_ZOOM_IN, wxACCEL_CTRL, '+'},       {ID_ZOOM_OUT, wxACCEL_CTRL, '-'},
        {ID_FIT_ON_SCREEN, wxACCEL_CTRL, '0'}, {ID_ACTUAL_PIXELS, wxACCEL_CTRL | wxACCEL_ALT, '0'},
        {ID_APP_HELP, wxACCEL_NORMAL, WXK_F1},
    };
    for (const auto& shortcut : shortcuts)
    {
        std::unique_ptr<wxAcceleratorEntry> accel(menus->FindItem(shortcut.id)->GetAccel());
        ASSERT_TRUE(accel) << shortcut.id;
        EXPECT_EQ(accel->GetFlags(), shortcut.flags) << shortcut.id;
        EXPECT_EQ(accel->GetKeyCode(), shortcut.key) << shortcut.id;
    }

    // Without an image there is nothing to save.
    EXPECT_FALSE(MenuEnabled(wxID_SAVEAS));
}

TEST_F(MainWindow, RendersChangesAndSavesThroughSaveAs)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 240, 160));
    const std::string photoBytes = ReadAll(photo);
    OpenAndRender(photo);

    EXPECT_EQ(window->GetTitle(), "Mezzotone - photo.tif");
    EXPECT_TRUE(window->spectralEnabledCheck->IsChecked());
    EXPECT_EQ(window->notebook->GetSelection(), 0);

    // Another film, one of its colour filters, grain intensity, resolution.
    ASSERT_GT(window->filmTypeChoice->GetCount(), 1u);
    const wxString firstInfo = window->filmInfoText->GetLabel();
    window->filmCurveReady = false;
    Choose(window->filmTypeChoice, 1);
    EXPECT_NE(window->filmInfoText->GetLabel(), firstInfo);
    ASSERT_TRUE(WaitForRender());
    EXPECT_EQ(window->filterChoice->GetString(0), "None");
    if (window->filterChoice->GetCount() > 1)
        Choose(window->filterChoice, 1);
    Slide(window->grainIntensitySlider, 150);
    EXPECT_EQ(window->grainIntensityLabel->GetLabel(), "Grain Intensity (150%)");
    Slide(window->imageResolutionSlider, 104);
    EXPECT_EQ(window->imageResolutionSlider->GetValue(), 100);
    EXPECT_EQ(window->imageResolutionLabel->GetLabel(), "Image Resolution: (100%)");
    Slide(window->imageResolutionSlider, 60);
    EXPECT_EQ(window->imageResolutionLabel->GetLabel(), "Image Resolution: (60%)");
    EXPECT_FLOAT_EQ(static_cast<float>(gGetPipeLine()->GetResolution()), 0.6f);
    ASSERT_TRUE(WaitForRender());

    // Save As proposes the photograph's folder; the answer is another file.
    const std::string result = home.Path("result.tif");
    answers.savePaths = {result};
    ASSERT_TRUE(MenuEnabled(wxID_SAVEAS));
    {
        // No preview pass may start meanwhile: the status line shows what the
        // save left in it once its queued texts have been handled.
        gPipeLineHold hold(gGetPipeLine());
        testsupport::LogRecorder log;
        Menu(wxID_SAVEAS);
        EXPECT_EQ(window->savePath, wxString::FromUTF8(result));
        EXPECT_TRUE(answers.messageTitles.empty());
        ASSERT_TRUE(HandlePosted());
        EXPECT_EQ(window->statusText->GetLabel(), "Ready") << "the render's own status texts come first";
        // The photograph's XMP packet holds no property: nothing of it is
        // lost, and the save said nothing of it.
        wxLog::FlushActive();
        EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());
    }

    const SavedTiff saved = InspectTiff(result);
    ASSERT_TRUE(saved.readable);
    EXPECT_EQ(saved.width, 240);
    EXPECT_EQ(saved.height, 160);
    EXPECT_EQ(saved.bitsPerSample, 16);
    EXPECT_EQ(saved.samplesPerPixel, 1);
    EXPECT_EQ(saved.compression, 1);
    EXPECT_EQ(saved.profileDescription, "Gray Gamma 2.2");
    EXPECT_EQ(saved.dotsPerMeterX, 11811u);
    EXPECT_EQ(saved.dotsPerMeterY, 5906u);
    // Nor is anything of that packet carried.
    EXPECT_FALSE(saved.hasFixtureXmp);

    // The last image folder is remembered in the settings file.
    gSettings reread;
    reread.SetFolder(wxString::FromUTF8(home.Path("")));
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.lastImage + "/", wxString::FromUTF8(home.Path("")));

    // Save writes to the same file again without asking.
    ASSERT_EQ(std::remove(result.c_str()), 0);
    Menu(wxID_SAVE);
    EXPECT_TRUE(InspectTiff(result).readable);
    EXPECT_EQ(ReadAll(photo), photoBytes);
}

TEST_F(MainWindow, ACameraPortraitIsShownAndSavedUprightWithItsCameraData)
{
    // 40 x 30 pixels as the camera stored them, orientation 6: a portrait.
    gFixtureFolder folder;
    CameraJpeg(folder);
    const std::string photo = folder.File("camera.jpg");
    OpenAndRender(photo);

    int width = 0, height = 0;
    gGetPipeLine()->GetImageSize(&width, &height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 40);
    {
        gPipeLine* pipeLine = gGetPipeLine();
        const wxImage* preview = pipeLine->LockPreviewImage();
        ASSERT_TRUE(preview && preview->IsOk());
        EXPECT_GT(preview->GetHeight(), preview->GetWidth()) << "the preview shows the picture upright";
        pipeLine->UnlockPreviewImage();
    }

    const std::string result = folder.File("camera-bw.tif");
    answers.savePaths = {result};
    Menu(wxID_SAVEAS);
    ASSERT_TRUE(answers.messageTitles.empty());
    // Read with Exiv2 alone: FreeImage hands back a freed profile for a TIFF
    // with an EXIF directory.
    const gExiv2Read original(photo);
    const gExiv2Read copy(result);
    EXPECT_EQ(copy.image->pixelWidth(), 30);
    EXPECT_EQ(copy.image->pixelHeight(), 40);
    EXPECT_EQ(copy.Exif("Exif.Image.XResolution"), "300/1") << "given only in the camera's EXIF";
    for (const char* key : kCameraTags)
        EXPECT_EQ(copy.Exif(key), original.Exif(key)) << key;
    EXPECT_EQ(copy.Exif("Exif.Image.Orientation"), "1");
    EXPECT_EQ(copy.Keywords(), original.Keywords());
    EXPECT_EQ(copy.Xmp("Xmp.dc.source"), "roll 12");
}

TEST_F(MainWindow, NeverSavesOverTheOpenedPhotograph)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 64, 48));
    const std::string photoBytes = ReadAll(photo);
    OpenAndRender(photo);

    // Save As offers another name beside the photograph (cancelled here).
    Menu(wxID_SAVEAS);
    ASSERT_EQ(answers.proposedNames.size(), 1u);
    EXPECT_EQ(answers.proposedNames[0], "photo-bw.tif");
    EXPECT_TRUE(window->savePath.empty());

    // A save file that names the source itself is refused under "Saving Image".
    window->savePath = wxString::FromUTF8(photo);
    Menu(wxID_SAVE);
    ASSERT_EQ(answers.messageTitles.size(), 1u);
    EXPECT_EQ(answers.messageTitles[0], "Saving Image");
    EXPECT_EQ(ReadAll(photo), photoBytes);
}

TEST_F(MainWindow, SavesAndLoadsPresetsWithThePreviewSwitchedOff)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 64, 48));
    Tick(window->previewEnabledCheck, false);
    window->AddPendingFile(wxString::FromUTF8(photo));
    ASSERT_TRUE(window->Show(true));
    ASSERT_TRUE(PumpUntil([&] { return window->GetTitle().Contains("photo.tif"); }));

    // The preset loader's wait for the film's curve ends without a pass: it
    // knows that none will run, instead of waiting for its time-out.
    window->filmCurveReady = false;
    Choose(window->filmTypeChoice, 1);
    window->filmCurveWaitMs = std::numeric_limits<long>::max();
    EXPECT_TRUE(window->WaitForFilmCurve());
    EXPECT_TRUE(window->filmCurveReady);
    EXPECT_EQ(window->directFilmCurves, 1);

    // Save works without a preview pass having run.
    const std::string result = home.Path("off.tif");
    answers.savePaths = {result};
    EXPECT_TRUE(MenuEnabled(wxID_SAVEAS));
    Menu(wxID_SAVEAS);
    const SavedTiff saved = InspectTiff(result);
    EXPECT_TRUE(saved.readable);
    EXPECT_EQ(saved.width, 64);
}

TEST_F(MainWindow, GreyPhotographOpensOnTheGrainPage)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 48, 32, true));
    OpenAndRender(photo);
    EXPECT_FALSE(window->spectralEnabledCheck->IsChecked());
    EXPECT_FALSE(window->dynamicEnabledCheck->IsChecked());
    EXPECT_EQ(window->notebook->GetSelection(), 2);
    // Stored in colour channels: the spectral controls stay enabled.
    EXPECT_TRUE(window->spectralEnabledCheck->IsEnabled());
}

TEST_F(MainWindow, FilmFactorTextIsCheckedBeforeItReachesTheFilter)
{
    ASSERT_TRUE(window->Show(true));
    const int custom = window->customSizeIndex;
    TypeFilmFactor("50");
    EXPECT_EQ(window->filmSizeChoice->GetSelection(), custom);
    EXPECT_EQ(window->filmFactorText->GetValue(), "50.00");
    TypeFilmFactor("12,5");
    EXPECT_EQ(window->filmFactorText->GetValue(), "12.50");
    for (const char* refused : {"0", "-5", "150", "abc", ""})
    {
        TypeFilmFactor(refused);
        EXPECT_EQ(window->filmFactorText->GetValue(), "12.50") << refused;
    }
}

TEST_F(MainWindow, ZoomCommandsStepThroughTheChoice)
{
    ASSERT_TRUE(window->Show(true));
    Menu(ID_ZOOM_IN);
    EXPECT_EQ(window->zoomChoice->GetSelection(), 4);
    EXPECT_EQ(window->zoomIndex, 4);
    Menu(ID_ZOOM_OUT);
    EXPECT_EQ(window->zoomChoice->GetSelection(), 0);
    Menu(ID_ZOOM_OUT);
    EXPECT_EQ(window->zoomChoice->GetSelection(), 0);
    Menu(ID_ACTUAL_PIXELS);
    EXPECT_EQ(window->zoomChoice->GetSelection(), 1);
    Menu(ID_ZOOM_IN);
    EXPECT_EQ(window->zoomChoice->GetSelection(), 1);
    Menu(ID_FIT_ON_SCREEN);
    EXPECT_EQ(window->zoomIndex, 0);
}

TEST_F(MainWindow, DroppedFilesQueueOrOpenTheBatchDialogOnce)
{
    ASSERT_TRUE(window->Show(true));
    ASSERT_TRUE(PumpUntil([&] { return !window->startupTickPending; })); // past the start-up tick
    CDropFiles drop(window);

    wxArrayString mixed;
    mixed.Add("/x/a.tif");
    mixed.Add("/x/notes.txt");
    EXPECT_FALSE(drop.OnDropFiles(0, 0, mixed));
    EXPECT_FALSE(window->filesPending);

    // Several images open the batch dialog once, even when the timer ticks
    // while it is open.
    wxArrayString images;
    images.Add(wxString::FromUTF8(home.Path("a.tif")));
    images.Add(wxString::FromUTF8(home.Path("b.png")));
    int ticksDuringDialog = 0;
    answers.duringOtherDialog = [&] {
        wxTimerEvent tick(window->timer);
        window->GetEventHandler()->ProcessEvent(tick);
        ++ticksDuringDialog;
    };
    EXPECT_TRUE(drop.OnDropFiles(0, 0, images));
    EXPECT_TRUE(window->filesPending);
    EXPECT_EQ(window->pendingFiles.size(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return !window->filesPending; }));
    EXPECT_EQ(ticksDuringDialog, 1);
    EXPECT_EQ(answers.otherDialogs.size(), 1u);
    EXPECT_TRUE(window->pendingFiles.empty());
}

TEST_F(MainWindow, PresetWaitIgnoresAnEarlierFilmsCurve)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 64, 48));
    OpenAndRender(photo);

    {
        // No pass may run meanwhile, so only the queued curve can arrive.
        gPipeLineHold hold(gGetPipeLine());
        window->filmCurveReady = false;
        wxPostEvent(window, wxCommandEvent(gEVT_SPECTRAL_READY)); // the earlier film's, still queued
        Choose(window->filmTypeChoice, 1);
        wxTheApp->ProcessPendingEvents();
        EXPECT_FALSE(window->filmCurveReady);
    }
    // Only the pass's own curve may end the wait: no time-out stands in for it.
    window->filmCurveWaitMs = std::numeric_limits<long>::max();
    EXPECT_TRUE(window->WaitForFilmCurve());
    EXPECT_TRUE(window->filmCurveReady);
    EXPECT_EQ(window->directFilmCurves, 0);
}

TEST_F(MainWindow, MemoryErrorBoxesDoNotStack)
{
    ASSERT_TRUE(window->Show(true));
    answers.duringMessage = [&] {
        wxCommandEvent again(gEVT_MEMORY_ERROR);
        window->GetEventHandler()->ProcessEvent(again);
    };
    wxCommandEvent error(gEVT_MEMORY_ERROR);
    window->GetEventHandler()->ProcessEvent(error);
    ASSERT_EQ(answers.messageTitles.size(), 1u);
    EXPECT_EQ(answers.messageTitles[0], "Mezzotone Memory Error");

    // A later error, after the box was closed, shows again.
    answers.duringMessage = nullptr;
    window->GetEventHandler()->ProcessEvent(error);
    EXPECT_EQ(answers.messageTitles.size(), 2u);
}

TEST_F(MainWindow, ImageResolutionFromPresetsIsClamped)
{
    ASSERT_TRUE(window->Show(true));
    window->ApplyImageResolution(10);
    EXPECT_EQ(window->imageResolutionSlider->GetValue(), 25);
    EXPECT_EQ(window->imageResolutionLabel->GetLabel(), "Image Resolution: (25%)");
    EXPECT_DOUBLE_EQ(gGetPipeLine()->GetResolution(), 0.25);
    window->ApplyImageResolution(250);
    EXPECT_EQ(window->imageResolutionLabel->GetLabel(), "Image Resolution: (100%)");
    EXPECT_DOUBLE_EQ(gGetPipeLine()->GetResolution(), 1.0);
}

TEST_F(MainWindow, AnUnreadableFileIsReportedAndTheOpenPhotographStays)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 64, 48));
    OpenAndRender(photo);

    const std::string broken = home.Path("broken.jpg");
    std::ofstream(broken, std::ios::binary) << "not a picture";
    window->AddPendingFile(wxString::FromUTF8(broken));
    ASSERT_TRUE(PumpUntil([&] { return !answers.messageTitles.empty(); }));
    EXPECT_EQ(answers.messageTitles[0], "Load Image");
    EXPECT_EQ(answers.messageTexts[0].utf8_string(),
              "Error loading " + broken + "\n\nThe image is damaged or incomplete.");
    EXPECT_EQ(window->GetTitle(), "Mezzotone - photo.tif");
    EXPECT_TRUE(PumpUntil([&] { return window->statusText->GetLabel() == "Ready"; }))
        << "the status line ends at Ready, after the loader's own texts";
    Pump(0.3);
    EXPECT_EQ(window->statusText->GetLabel(), "Ready");
    int width = 0, height = 0;
    EXPECT_TRUE(gGetPipeLine()->GetImageSize(&width, &height));
    EXPECT_EQ(width, 64);

    // Saving still protects the photograph that is open, not the failed one.
    EXPECT_EQ(window->currentPath, wxString::FromUTF8(photo));
    Menu(wxID_SAVEAS);
    ASSERT_EQ(answers.proposedNames.size(), 1u);
    EXPECT_EQ(answers.proposedNames[0], "photo-bw.tif");
}

TEST_F(MainWindow, AResizeDuringStartUpStillEnds)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 64, 48));
    window->AddPendingFile(wxString::FromUTF8(photo));
    ASSERT_TRUE(window->Show(true));
    // The photograph opens at the first tick; the start-up tick follows.
    ASSERT_TRUE(PumpUntil([&] { return window->filmFilter->IsGrainLoaded() || !window->startupTickPending; }));

    wxSizeEvent size(wxSize(1100, 700), window->GetId());
    size.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(size);
    EXPECT_TRUE(PumpUntil([&] { return !window->resizing && !window->startupTickPending; }));
    EXPECT_FALSE(gGetPipeLine()->IsInteracting());
}

TEST_F(MainWindow, ASizeEventWithoutAChangeKeepsTheRenderedPreview)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 64, 48));
    OpenAndRender(photo);

    // Showing another notebook page for the first time lays the window out
    // again, which the toolkit reports as a size event of the same size.
    window->notebook->SetSelection(1);
    EXPECT_FALSE(PumpUntil([] { return gGetPipeLine()->IsInteracting(); }, 1.0));
    wxSizeEvent same(window->GetSize(), window->GetId());
    same.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(same);
    EXPECT_FALSE(window->resizing);
    EXPECT_FALSE(gGetPipeLine()->IsInteracting());

    // A real change of size still switches to the quick frames.
    wxSizeEvent larger(window->GetSize() + wxSize(40, 30), window->GetId());
    larger.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(larger);
    EXPECT_TRUE(window->resizing);
    EXPECT_TRUE(PumpUntil([&] { return !window->resizing; }));
}

TEST_F(MainWindow, WorkingNoticeGoesWhenTheWorkEnds)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 600, 400));
    OpenAndRender(photo);
    ASSERT_TRUE(Settle());
    CProxy* proxy = window->previewContainer->GetProxy();
    // Whether the notice has gone from the preview and from the screen; the
    // screen catches up with the preview at its next paint.
    auto noticeGone = [&] { return !proxy->IsWorkingShown() && !ScreenShowsWorking(window); };
    ASSERT_TRUE(PumpUntil(noticeGone));

    {
        // No pass may start and end work behind the test's back meanwhile.
        gPipeLineHold hold(gGetPipeLine());

        proxy->ShowWorking();
        ASSERT_TRUE(PumpUntil([&] { return ScreenShowsWorking(window); })) << "the notice is seen on the screen";
        window->previewContainer->Refresh();
        ASSERT_TRUE(PumpUntil(noticeGone)) << "a plain repaint";

        // A quick pass: the work is announced and its preview is ready before
        // the window gets to paint.
        wxPostEvent(window, wxCommandEvent(gEVT_WORKING));
        wxPostEvent(window, wxCommandEvent(gEVT_PREVIEW_READY));
        ASSERT_TRUE(HandlePosted());
        EXPECT_FALSE(proxy->IsWorkingShown()) << "after a quick pass";
        EXPECT_TRUE(PumpUntil(noticeGone)) << "after a quick pass";

        // Work that ends without a new preview ends with "Ready" all the same.
        wxPostEvent(window, wxCommandEvent(gEVT_WORKING));
        ASSERT_TRUE(PumpUntil([&] { return ScreenShowsWorking(window); }));
        gGetPipeLine()->SetStatusText("Ready");
        EXPECT_TRUE(PumpUntil(noticeGone)) << "after Ready";
    }

    // A change that starts a long recomputation shows the notice until the
    // new preview has arrived.
    Choose(window->filmSizeChoice, 0);
    ASSERT_TRUE(WaitForRender());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(PumpUntil(noticeGone)) << "after a new film size";

    // Saving renders at full size on this thread; afterwards the preview is
    // shown without the notice.
    answers.savePaths = {home.Path("result.tif")};
    Menu(wxID_SAVEAS);
    ASSERT_TRUE(WaitForRender());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(PumpUntil(noticeGone)) << "after Save As";
}

TEST_F(MainWindow, FilmControlsDoWhatTheirUserExpects)
{
    const std::string photo = home.Path("photo.tif");
    ASSERT_TRUE(WritePhotograph(photo, 240, 160));
    OpenAndRender(photo);
    gFilmCollection& films = window->filmFilter->films;
    const gCurve filmCurve = window->spectralEditor->GetCurve();
    ASSERT_GE(filmCurve.GetCount(), 3);

    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"every film starts at its second size, or its only one, with Custom last",
         [&] {
             for (int film = films.GetCount() - 1; film >= 0; --film)
             {
                 window->filmCurveReady = false;
                 Choose(window->filmTypeChoice, film);
                 ASSERT_TRUE(WaitForRender());
                 const int sizes = films.Film(film)->sizes.GetCount();
                 EXPECT_EQ(window->filmSizeChoice->GetSelection(), sizes < 2 ? 0 : 1) << film;
                 EXPECT_EQ(window->customSizeIndex, sizes) << film;
                 EXPECT_EQ(window->filmSizeChoice->GetString(sizes), "Custom") << film;
             }
             ASSERT_TRUE(SameCurve(window->spectralEditor->GetCurve(), filmCurve));
         }},
        {"dragging the spectral curve turns the colour filter into Custom",
         [&] {
             CSpectral* editor = window->spectralEditor;
             const wxSize size = editor->GetClientSize();
             const wxPoint node(static_cast<int>(editor->GetNodeX(1) * size.x),
                                static_cast<int>((1.0 - editor->GetNodeY(1)) * size.y));
             const wxPoint from = editor->ClientToScreen(node);
             wxUIActionSimulator mouse;
             mouse.MouseDragDrop(from.x, from.y, from.x, from.y - size.y / 6);
             // The drag's events may still be on their way on a busy machine.
             testsupport::PumpUntil([&] { return window->filterChoice->GetStringSelection() == "Custom"; });
             EXPECT_FALSE(SameCurve(editor->GetCurve(), filmCurve));
             ASSERT_EQ(window->filterChoice->GetCount(), 1u);
             EXPECT_EQ(window->filterChoice->GetStringSelection(), "Custom");
             gCurve pending;
             window->filmFilter->GetSpectralCurve(pending);
             EXPECT_TRUE(SameCurve(pending, editor->GetCurve()));
         }},
        {"the spectral Reset brings back the film's curve and its filters",
         [&] {
             window->filmCurveReady = false;
             ClickOn(window->spectralResetButton);
             ASSERT_TRUE(WaitForRender());
             EXPECT_TRUE(SameCurve(window->spectralEditor->GetCurve(), filmCurve));
             EXPECT_EQ(window->filterChoice->GetCount(), 1u + films.Film(0)->filters.GetCount());
             EXPECT_EQ(window->filterChoice->GetStringSelection(), "None");
             EXPECT_FALSE(window->customCurve);
         }},
        {"the grain Reset returns resolution, intensity and film size",
         [&] {
             window->notebook->SetSelection(2);
             Slide(window->grainIntensitySlider, 150);
             Slide(window->imageResolutionSlider, 60);
             TypeFilmFactor("50");
             ClickOn(window->grainResetButton);
             const int sizes = films.Film(0)->sizes.GetCount();
             const int entry = sizes > 1 ? 1 : 0;
             EXPECT_EQ(window->grainIntensitySlider->GetValue(), 100);
             EXPECT_EQ(window->grainIntensityLabel->GetLabel(), "Grain Intensity (100%)");
             EXPECT_EQ(window->imageResolutionSlider->GetValue(), 100);
             EXPECT_EQ(window->imageResolutionLabel->GetLabel(), "Image Resolution: (100%)");
             EXPECT_DOUBLE_EQ(gGetPipeLine()->GetResolution(), 1.0);
             EXPECT_EQ(window->filmSizeChoice->GetSelection(), entry);
             const auto* data = static_cast<gClientData*>(window->filmSizeChoice->GetClientObject(entry));
             EXPECT_EQ(window->filmFactorText->GetValue(), wxString::Format("%.2f", data->factor * 100.0f));
         }},
        {"split-screen can be switched only while the preview is on",
         [&] {
             Tick(window->splitScreenCheck, true);
             Tick(window->previewEnabledCheck, false);
             window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
             EXPECT_FALSE(window->splitScreenCheck->IsEnabled());
             EXPECT_TRUE(window->splitScreenCheck->GetValue());
             Tick(window->previewEnabledCheck, true);
             window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
             EXPECT_TRUE(window->splitScreenCheck->IsEnabled());
             Tick(window->splitScreenCheck, false);
         }},
        {"Actual Pixels twice changes the view once",
         [&] {
             // A running pass looks the process-wide pipeline up (for its
             // lock among others) and would lock the stand-in, which may
             // then go away while held: the worker is held, so that no pass
             // runs while the stand-in is in place.
             gPipeLine* real = gGetPipeLine();
             gPipeLineHold hold(real);
             ViewCounter counter;
             gSetPipeLine(&counter);
             Menu(ID_ACTUAL_PIXELS);
             Menu(ID_ACTUAL_PIXELS);
             gSetPipeLine(real);
             EXPECT_EQ(counter.calls, 1);
             EXPECT_EQ(window->zoomChoice->GetSelection(), 1);
         }},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.run();
    }
}
