// Presets and batch runs through the real main window, as a user works them:
// the modal dialogs are answered by a hook, controls are changed through
// their own events, and the results are read back from the files and
// controls.

#include "app/main_dialog.h"
#include "app/settings.h"
#include "engine/monoline.h"
#include "engine/pipeline.h"
#include "tests/support/display.h"
#include "tests/support/window_driving.h"
#include "tests/ui/test_main.h"
#include "ui/batch_dialog.h"
#include "ui/dynamic.h"
#include "ui/preset_dialogs.h"
#include "ui/preset_file.h"
#include "ui/spectral.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// After the toolkit: FreeImage defines names the toolkit tests for.
#include <FreeImage.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
using testsupport::Choose;
using testsupport::ClickOn;
using testsupport::LinkFilmPack;
using testsupport::PumpUntil;
using testsupport::Slide;
using testsupport::Tick;

// Answers the modal dialogs: the save dialog with the name and options set
// by the test, the preset list with its entry, the batch dialog by pressing
// Run; message boxes are recorded and closed.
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

    std::vector<wxString> names; // one per showing of the save dialog; none left: cancel
    bool saveFilm = true;
    wxString presetToLoad;
    struct Message
    {
        wxString title;
        wxString text;
    };
    std::vector<Message> messages;
    int questionAnswer = wxID_OK; // the answer to a question box (OK and Cancel)
    unsigned batchKeptFiles = 0;  // files the batch dialog still listed after a refused run
    int saveDialogShown = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* save = dynamic_cast<CSavePreset*>(dialog))
        {
            ++saveDialogShown;
            if (names.empty())
                return wxID_CANCEL;
            save->nameText->SetValue(names.front());
            save->saveFilmCheck->SetValue(saveFilm);
            names.erase(names.begin());
            return wxID_OK;
        }
        if (auto* list = dynamic_cast<CPresets*>(dialog))
        {
            const int entry = list->presetList->FindString(presetToLoad);
            if (entry == wxNOT_FOUND)
                return wxID_CANCEL;
            list->presetList->SetSelection(entry);
            return wxID_OK;
        }
        if (auto* batch = dynamic_cast<CBatchDialog*>(dialog))
        {
            batch->CallAfter([this, batch] {
                wxCommandEvent run(wxEVT_BUTTON, ID_BATCH_RUN);
                batch->GetEventHandler()->ProcessEvent(run);
                // A run refused before it began leaves the dialog open with
                // its files; the user gives up with Cancel.
                if (batch->IsModal())
                {
                    batchKeptFiles = batch->fileList->GetCount();
                    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
                    batch->GetEventHandler()->ProcessEvent(cancel);
                }
            });
            return wxID_NONE; // shown for real; the run ends it
        }
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
        {
            messages.push_back({box->GetTitle(), box->GetMessage()});
            return (box->GetMessageDialogStyle() & wxCANCEL) ? questionAnswer : wxID_OK;
        }
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override
    {
    }
};

// A small colour picture as a binary PPM.
void WritePicture(const fs::path& path, int width, int height)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const char pixel[3] = {static_cast<char>(x * 255 / width), static_cast<char>(y * 255 / height),
                                   static_cast<char>(90)};
            out.write(pixel, 3);
        }
}

class PresetMainWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(LinkFilmPack());
        root = uitest::FreshTestFolder("preset-window");
        gAppSettings->SetFolder(wxString::FromUTF8(root.string()));
        wxString presets;
        gGetPresetsFolder(presets);
        presetFolder = fs::path(presets.utf8_string());
        fs::remove_all(presetFolder);
        fs::create_directories(presetFolder);
        FreeImage_Initialise(FALSE);

        // The window shows a photograph, so that preview passes compute the
        // films' curves as the user sees them.
        photo = root / "shown.ppm";
        WritePicture(photo, 120, 90);
        window = new CMainDialog(nullptr, ID_MAIN_DIALOG, "Mezzotone");
        ASSERT_TRUE(window->initialised);
        if (OpensPhoto())
            window->AddPendingFile(wxString::FromUTF8(photo.string()));
        ASSERT_TRUE(window->Show(true));
        ASSERT_GT(window->filmTypeChoice->GetCount(), 1u);
        // With a photograph: until the film's curves have arrived; without
        // one: until the start-up tick has passed.
        ASSERT_TRUE(PumpUntil([&] {
            return OpensPhoto() ? window->GetTitle().Contains("shown.ppm") && window->filmCurveReady
                                : !window->startupTickPending;
        }));
    }

    virtual bool OpensPhoto() const
    {
        return true;
    }

    // Two small pictures for a batch run, and the output folder it remembers.
    wxArrayString BatchInputs()
    {
        fs::create_directories(root / "in");
        fs::create_directories(root / "out");
        gAppSettings->lastBatchOutput = wxString::FromUTF8((root / "out").string());
        wxArrayString files;
        for (const char* name : {"a.ppm", "b.ppm"})
        {
            WritePicture(root / "in" / name, 64, 48);
            files.push_back(wxString::FromUTF8((root / "in" / name).string()));
        }
        return files;
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        FreeImage_DeInitialise();
    }

    void Press(int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        window->GetEventHandler()->ProcessEvent(event);
    }

    // A look that differs from every film's starting values.
    void MakeALook()
    {
        Choose(window->filmTypeChoice, 1);
        ASSERT_TRUE(PumpUntil([&] { return window->filmCurveReady; }));
        Tick(window->spectralEnabledCheck, false);
        Slide(window->attenuationSlider, 35);
        Slide(window->grainIntensitySlider, 150);
        Slide(window->imageResolutionSlider, 60);
    }

    fs::path root;
    fs::path photo;
    fs::path presetFolder;
    CMainDialog* window = nullptr;
    DialogAnswers answers;
};

TEST_F(PresetMainWindow, SavedLookComesBackOnLoad)
{
    MakeALook();
    const wxString filmName = window->filmTypeChoice->GetStringSelection();
    const int spectralNodes = window->spectralEditor->GetNodeCount();
    const double firstNodeY = window->spectralEditor->GetNodeY(0);

    answers.names = {"my: look"};
    Press(ID_PRESET_SAVE);
    ASSERT_TRUE(fs::exists(presetFolder / "my look.mzpreset"));
    EXPECT_TRUE(answers.messages.empty());

    // Everything back to another film's starting values.
    Choose(window->filmTypeChoice, 0);
    ASSERT_TRUE(PumpUntil([&] { return window->filmCurveReady; }));
    Tick(window->spectralEnabledCheck, true);
    ASSERT_NE(window->attenuationSlider->GetValue(), 35);

    answers.presetToLoad = "my look";
    Press(ID_PRESET_LOAD);
    EXPECT_EQ(window->filmTypeChoice->GetStringSelection(), filmName);
    EXPECT_FALSE(window->spectralEnabledCheck->GetValue());
    EXPECT_EQ(window->attenuationSlider->GetValue(), 35);
    EXPECT_EQ(window->grainIntensitySlider->GetValue(), 150);
    EXPECT_EQ(window->imageResolutionSlider->GetValue(), 60);
    ASSERT_EQ(window->spectralEditor->GetNodeCount(), spectralNodes);
    EXPECT_NEAR(window->spectralEditor->GetNodeY(0), firstNodeY, 1e-6);
    EXPECT_TRUE(answers.messages.empty());

    // The film filter has the preset's curve, not the film's own.
    gCurve pending;
    window->filmFilter->GetSpectralCurve(pending);
    ASSERT_EQ(pending.GetCount(), spectralNodes);
    EXPECT_NEAR(pending.GetY(0), firstNodeY, 1e-6);
}

TEST_F(PresetMainWindow, RefusedNamesAskAgain)
{
    answers.names = {"/..", ""}; // then no answer: the dialog is cancelled
    Press(ID_PRESET_SAVE);
    EXPECT_EQ(answers.saveDialogShown, 3);
    ASSERT_EQ(answers.messages.size(), 2u);
    EXPECT_EQ(answers.messages[0].title, "Save Preset");
    EXPECT_TRUE(fs::is_empty(presetFolder));
}

TEST_F(PresetMainWindow, OverwritingAnExistingPresetIsAskedFirst)
{
    const fs::path file = presetFolder / "same.mzpreset";
    std::ofstream(file) << "kept";

    // Declined: the dialog comes back, and closing it writes nothing.
    answers.names = {"same"};
    answers.questionAnswer = wxID_CANCEL;
    Press(ID_PRESET_SAVE);
    EXPECT_EQ(answers.saveDialogShown, 2);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "The preset same already exists.\nConfirm overwriting preset?");
    EXPECT_EQ(fs::file_size(file), 4u);

    answers.names = {"same"};
    answers.questionAnswer = wxID_OK;
    Press(ID_PRESET_SAVE);
    gPreset written;
    EXPECT_EQ(gReadPresetFile(wxString::FromUTF8(file.string()), written, nullptr), gPresetReadStatus::Loaded);
}

TEST_F(PresetMainWindow, BrokenPresetChangesNothing)
{
    MakeALook();
    const int film = window->filmTypeChoice->GetSelection();
    std::ofstream(presetFolder / "broken.mzpreset")
        << "<MezzotonePreset><General><film>none-such</film></General></MezzotonePreset>";
    std::ofstream(presetFolder / "short.mzpreset")
        << R"(<MezzotonePreset><General/><Grain Enabled="1" Intensity="10"/>)"
           R"(<Dynamic Enabled="1"><Point x="0" y="0"/><Point x="1" y="1"/></Dynamic></MezzotonePreset>)";

    EXPECT_FALSE(window->LoadPreset("broken", true));
    EXPECT_FALSE(window->LoadPreset("short", true));
    ASSERT_EQ(answers.messages.size(), 2u);
    EXPECT_EQ(answers.messages[0].title, "Load Preset");
    EXPECT_EQ(answers.messages[0].text, "The film defined in the preset is not present. Preset cannot be loaded.");
    EXPECT_TRUE(answers.messages[1].text.StartsWith("Invalid preset file."));
    EXPECT_EQ(window->filmTypeChoice->GetSelection(), film);
    EXPECT_EQ(window->grainIntensitySlider->GetValue(), 150);
    EXPECT_GE(window->dynamicEditor->GetCurve().GetCount(), 3);

    // Files that cannot be read as presets at all are refused the same way.
    std::ofstream(presetFolder / "text.mzpreset") << "just text";
    std::ofstream(presetFolder / "other.mzpreset") << "<Other><General/></Other>";
    for (const char* unreadable : {"text", "other", "missing"})
    {
        answers.messages.clear();
        EXPECT_FALSE(window->LoadPreset(unreadable, true)) << unreadable;
        ASSERT_EQ(answers.messages.size(), 1u) << unreadable;
        EXPECT_EQ(answers.messages[0].title, "Load Preset");
        EXPECT_TRUE(answers.messages[0].text.StartsWith("Invalid preset file.")) << answers.messages[0].text;
    }
    EXPECT_EQ(window->filmTypeChoice->GetSelection(), film);
    EXPECT_EQ(window->grainIntensitySlider->GetValue(), 150);
}

// The dialog lists every preset file and selects the first; one that cannot
// be read must stop the run instead of letting it go on with whatever the
// window shows.
TEST_F(PresetMainWindow, BatchWithAnUnreadablePresetProcessesNothing)
{
    std::ofstream(presetFolder / "aaa not a preset.mzpreset") << "just text";
    gAppSettings->lastPreset.clear();
    const wxArrayString inputs = BatchInputs();
    // The folder the run would make: the refusal comes before it.
    const fs::path newFolder = root / "new" / "out";
    gAppSettings->lastBatchOutput = wxString::FromUTF8(newFolder.string());
    window->QueueBatchFiles(inputs);
    ASSERT_TRUE(PumpUntil([&] { return window->pendingFiles.empty() && !answers.messages.empty(); }));

    EXPECT_EQ(answers.messages[0].title, "Load Preset");
    EXPECT_TRUE(answers.messages[0].text.StartsWith("Invalid preset file.")) << answers.messages[0].text;
    EXPECT_EQ(answers.batchKeptFiles, 2u) << "the dialog closed: the files must be chosen again";
    EXPECT_FALSE(fs::exists(root / "new")) << "the output folder was made for a refused run";
    EXPECT_TRUE(window->GetTitle().Contains("shown.ppm"));
}

TEST_F(PresetMainWindow, BatchRunAppliesThePresetAndGivesTheImageBack)
{
    MakeALook();
    answers.names = {"batch look"};
    Press(ID_PRESET_SAVE);
    Slide(window->grainIntensitySlider, 80); // the run must bring back 150
    gAppSettings->lastPreset = "batch look";
    window->QueueBatchFiles(BatchInputs());
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(root / "out" / "b.tif") && window->pendingFiles.empty(); }));

    EXPECT_TRUE(fs::exists(root / "out" / "a.tif"));
    EXPECT_EQ(window->grainIntensitySlider->GetValue(), 150);
    EXPECT_EQ(gAppSettings->lastPreset, "batch look");
    EXPECT_TRUE(answers.messages.empty());
    // The window shows, and would save, the photograph it showed before.
    int width = 0, height = 0;
    ASSERT_TRUE(gGetPipeLine()->GetImageSize(&width, &height));
    EXPECT_EQ(wxSize(width, height), wxSize(120, 90));
    EXPECT_TRUE(window->GetTitle().Contains("shown.ppm"));
}
TEST_F(PresetMainWindow, BatchWithAPresetOfAMissingFilmProcessesNothing)
{
    std::ofstream(presetFolder / "lost film.mzpreset")
        << "<MezzotonePreset><General><film>not-installed</film></General></MezzotonePreset>";
    gAppSettings->lastPreset = "lost film";
    const int intensity = window->grainIntensitySlider->GetValue();
    window->QueueBatchFiles(BatchInputs());
    ASSERT_TRUE(PumpUntil([&] { return window->pendingFiles.empty() && !answers.messages.empty(); }));

    EXPECT_EQ(answers.messages[0].title, "Load Preset");
    EXPECT_EQ(answers.batchKeptFiles, 2u);
    EXPECT_FALSE(fs::exists(root / "out" / "a.tif"));
    EXPECT_EQ(window->grainIntensitySlider->GetValue(), intensity);
    EXPECT_TRUE(window->GetTitle().Contains("shown.ppm"));
}

// The same window before any photograph was opened.
class PresetMainWindowWithoutImage : public PresetMainWindow
{
protected:
    bool OpensPhoto() const override
    {
        return false;
    }
};

TEST_F(PresetMainWindowWithoutImage, BatchRunLeavesTheWindowWithoutAnImage)
{
    gAppSettings->lastPreset.clear();
    window->QueueBatchFiles(BatchInputs());
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(root / "out" / "b.tif") && window->pendingFiles.empty(); }));

    int width = 0, height = 0;
    EXPECT_FALSE(gGetPipeLine()->GetImageSize(&width, &height));
    EXPECT_EQ(window->GetTitle(), "Mezzotone");
    EXPECT_TRUE(window->currentPath.empty());
}

TEST_F(PresetMainWindowWithoutImage, PresetsWaitForTheFilmsOwnCurves)
{
    // Before a photograph brings the film's grain and curves, the editors
    // hold placeholders: the preset buttons stay disabled and a click on
    // Save writes nothing.
    answers.names = {"too early"};
    window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(window->presetSaveButton->IsEnabled());
    EXPECT_FALSE(window->presetLoadButton->IsEnabled());
    ClickOn(window->presetSaveButton);
    EXPECT_EQ(answers.saveDialogShown, 0);
    EXPECT_FALSE(fs::exists(presetFolder / "too early.mzpreset"));

    window->AddPendingFile(wxString::FromUTF8(photo.string()));
    ASSERT_TRUE(PumpUntil([&] {
        window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return window->filmCurveReady && window->presetSaveButton->IsEnabled();
    }));
    ClickOn(window->presetSaveButton);
    EXPECT_EQ(answers.saveDialogShown, 1);
    gPreset saved;
    ASSERT_EQ(gReadPresetFile(wxString::FromUTF8((presetFolder / "too early.mzpreset").string()), saved, nullptr),
              gPresetReadStatus::Loaded);
    gCurve film;
    window->filmFilter->GetSpectralCurve(film);
    ASSERT_EQ(saved.spectral.points.size(), static_cast<size_t>(film.GetCount()));
    ASSERT_GT(film.GetCount(), 3);
    for (int i = 0; i < film.GetCount(); ++i)
        EXPECT_NEAR(saved.spectral.points[i].y, film.GetY(i), 1e-5) << i;
}

TEST_F(PresetMainWindowWithoutImage, StatusLineEndsAtReadyAfterAPresetsFilm)
{
    const gFilmRecord* record = window->filmFilter->films.Film(1);
    ASSERT_TRUE(record);
    std::ofstream(presetFolder / "film only.mzpreset")
        << "<MezzotonePreset><General><film>" << record->id.utf8_string() << "</film></General></MezzotonePreset>";

    EXPECT_TRUE(window->LoadPreset("film only", true));
    EXPECT_EQ(window->filmTypeChoice->GetStringSelection(), record->film);
    testsupport::Pump(0.3);
    EXPECT_EQ(window->statusText->GetLabel(), "Ready");
}
} // namespace
