/*
 * Tests the dialogs for saving and choosing presets against files in the presets folder. SetUp
 * empties that folder, a test adds the files it needs and only then builds the dialog, whose
 * controls it reads or drives directly. Button presses and state updates are triggered from code,
 * so no user input or modal loop is involved.
 */
#include "ui/preset_dialogs.h"

#include "app/settings.h"
#include "tests/support/display.h"
#include "tests/support/standard_error_capture.h"
#include "tests/support/window_driving.h"
#include "ui/preset_file.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class PresetDialogs : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        wxString folderText;
        gGetPresetsFolder(folderText);
        folder = fs::path(folderText.utf8_string());
        // This deletes the whole presets folder, so the tests rely on the program's main having
        // pointed HOME at a temporary folder.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    void AddPreset(const char* name)
    {
        // The unnamed stream is closed at the end of the statement, so the file is complete when
        // the next dialog looks for it.
        std::ofstream(folder / (std::string(name) + ".mzpreset")) << "<MezzotonePreset><General/></MezzotonePreset>";
    }

    fs::path folder;
};

TEST_F(PresetDialogs, SaveDialogStartsWithEveryOptionChecked)
{
    CSavePreset dialog(nullptr);
    EXPECT_EQ(dialog.GetName(), "dialog");
    EXPECT_EQ(dialog.GetTitle(), "Save Preset");
    EXPECT_TRUE(dialog.SaveFilm());
    EXPECT_TRUE(dialog.SaveSpectral());
    EXPECT_TRUE(dialog.SaveDynamic());
    EXPECT_TRUE(dialog.SaveGrain());
    EXPECT_TRUE(dialog.GetTypedName().empty());
    EXPECT_EQ(dialog.FindWindow(ID_PRESET_NAME), dialog.nameText);
    EXPECT_EQ(dialog.saveGrainCheck->GetLabel(), "Save Grain Settings");
    EXPECT_NE(dialog.FindWindow(wxID_OK), nullptr);
    EXPECT_NE(dialog.FindWindow(wxID_CANCEL), nullptr);
}

// Shown, each dialog gives each control at least the room it needs: a
// control squeezed below that is cut, and makes the toolkit print criticals.
TEST_F(PresetDialogs, EachDialogGivesEveryControlItsRoom)
{
    AddPreset("warm");
    const struct
    {
        const char* name;
        std::function<wxDialog*()> make;
    } dialogs[] = {
        {"Save Preset", [] { return new CSavePreset(nullptr); }},
        {"Presets", [] { return new CPresets(nullptr); }},
    };
    for (const auto& d : dialogs)
    {
        SCOPED_TRACE(d.name);
        testsupport::StandardErrorCapture errors;
        ASSERT_TRUE(errors.Capturing());
        {
            // The dialog lives in an inner block, so that messages from its destruction are
            // captured too before the text is read.
            std::unique_ptr<wxDialog> dialog(d.make());
            bool painted = false;
            dialog->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
                painted = true;
                // Skip passes the event on, so that the dialog still paints itself.
                event.Skip();
            });
            dialog->Show();
            // The toolkit lays a window out before it paints it.
            ASSERT_TRUE(testsupport::PumpUntil([&] { return painted; }));
            std::vector<wxWindow*> controls(dialog->GetChildren().begin(), dialog->GetChildren().end());
            // The list grows while it is walked: the children of each control go to the end, so
            // nested ones are measured too. An index survives the reallocation that an insert may
            // cause, where an iterator would not.
            for (size_t i = 0; i < controls.size(); ++i)
            {
                wxWindow* control = controls[i];
                controls.insert(controls.end(), control->GetChildren().begin(), control->GetChildren().end());
                SCOPED_TRACE(control->GetClassInfo()->GetClassName() + (" " + control->GetLabel()));
                EXPECT_GE(control->GetSize().x, control->GetBestSize().x);
                EXPECT_GE(control->GetSize().y, control->GetBestSize().y);
            }
        }
        EXPECT_EQ(testsupport::ToolkitWarnings(errors.Text()), "");
    }
}

// Sorting ignores case, since by bytes "Cool" would come before "b&w.v2". Only the last extension
// is cut off, so the dot in the name stays, and the text file is left out.
TEST_F(PresetDialogs, ListShowsStoredPresetsSorted)
{
    AddPreset("warm");
    AddPreset("Cool");
    AddPreset("b&w.v2");
    std::ofstream(folder / "notes.txt") << "not a preset";

    CPresets dialog(nullptr);
    ASSERT_NE(dialog.presetList, nullptr);
    ASSERT_EQ(dialog.presetList->GetCount(), 3u);
    EXPECT_EQ(dialog.presetList->GetString(0), "b&w.v2");
    EXPECT_EQ(dialog.presetList->GetString(1), "Cool");
    EXPECT_EQ(dialog.presetList->GetString(2), "warm");
    EXPECT_TRUE(dialog.GetSelectedName().empty());
}

TEST_F(PresetDialogs, DeleteRemovesTheSelectedPresetAtOnce)
{
    AddPreset("one");
    AddPreset("two");
    CPresets dialog(nullptr);
    wxWindow* deleteButton = dialog.FindWindow(ID_PRESET_DELETE);
    ASSERT_NE(deleteButton, nullptr);

    // The button's state comes from update events, which the toolkit otherwise sends when idle;
    // this runs them at once.
    dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(deleteButton->IsEnabled());

    // Index 1 is "two", as the list is sorted.
    dialog.presetList->SetSelection(1);
    EXPECT_EQ(dialog.GetSelectedName(), "two");
    dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(deleteButton->IsEnabled());

    wxCommandEvent press(wxEVT_BUTTON, ID_PRESET_DELETE);
    press.SetEventObject(deleteButton);
    dialog.GetEventHandler()->ProcessEvent(press);

    EXPECT_FALSE(fs::exists(folder / "two.mzpreset"));
    EXPECT_TRUE(fs::exists(folder / "one.mzpreset"));
    ASSERT_EQ(dialog.presetList->GetCount(), 1u);
    EXPECT_EQ(dialog.presetList->GetString(0), "one");
}
} // namespace
