#include "ui/preset_dialogs.h"

#include "app/settings.h"
#include "tests/support/display.h"
#include "ui/preset_file.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>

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
        fs::remove_all(folder);
        fs::create_directories(folder);
    }

    void AddPreset(const char* name)
    {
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

    dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(deleteButton->IsEnabled());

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
