// Which folder receives the settings file.

#include "app/settings_folder.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdlib>

namespace
{
class SettingsFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        root = wxString::FromUTF8(scratch.Path());
        // A regular file: nothing below it can be made, even by root.
        wxFFile(root + "/plain", "wb").Write("x", 1);
    }

    // Without the wxDIR_DIRS flag the listing stays in this one folder, so files further down do
    // not count. The hidden flag matters: a leftover file whose name starts with a dot would be
    // missed otherwise.
    size_t FileCount(const wxString& folder) const
    {
        wxArrayString names;
        wxDir::GetAllFiles(folder, &names, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
        return names.size();
    }

    testsupport::TempFolder scratch{"mz-folder"};
    wxString root;
};
} // namespace

TEST_F(SettingsFolder, ExistingFolderIsUsableAndKeepsNoTestFile)
{
    EXPECT_TRUE(gIsUsableFolder(root));
    EXPECT_TRUE(gIsUsableFolder(root + "/"));
    EXPECT_EQ(FileCount(root), 1u); // only "plain"
}

TEST_F(SettingsFolder, MissingFolderIsMadeWithItsParents)
{
    // Three levels are missing here (a, b and Mezzotone), so making only the last one would fail.
    const wxString deep = root + "/a/b/Mezzotone";
    EXPECT_TRUE(gIsUsableFolder(deep));
    EXPECT_TRUE(wxDirExists(deep));
    EXPECT_EQ(FileCount(deep), 0u);
}

TEST_F(SettingsFolder, PathsBelowAFileOrNamingAFileAreRefused)
{
    // Three refusals: a parent that is a regular file, a path that exists but is no folder, and an
    // empty path.
    EXPECT_FALSE(gIsUsableFolder(root + "/plain/Mezzotone"));
    EXPECT_FALSE(gIsUsableFolder(root + "/plain"));
    EXPECT_FALSE(gIsUsableFolder(""));
}

TEST_F(SettingsFolder, FirstUsableCandidateWins)
{
    wxArrayString candidates;
    candidates.Add(root + "/plain/Mezzotone");
    candidates.Add(root + "/home");
    candidates.Add(root + "/docs");
    EXPECT_EQ(gChooseSettingsFolder(candidates), root + "/home");
    // The check makes folders as it goes, so a missing docs folder shows that the search stopped
    // at home.
    EXPECT_FALSE(wxDirExists(root + "/docs"));

    wxArrayString none;
    none.Add(root + "/plain/x");
    none.Add(root + "/plain/y");
    EXPECT_TRUE(gChooseSettingsFolder(none).empty());
}

TEST_F(SettingsFolder, CandidatesFollowTheUsersConfigurationHome)
{
    wxString oldConfig;
    // Whether the variable was set is kept apart from its value, because an unset variable must
    // end up unset again, not empty.
    const bool hadConfig = wxGetEnv("XDG_CONFIG_HOME", &oldConfig);
    const wxString oldHome = wxGetenv("HOME");

    wxSetEnv("HOME", root);
    wxSetEnv("XDG_CONFIG_HOME", root + "/cfg");
    wxArrayString candidates = gSettingsFolderCandidates();
    // Asserted, not expected, because the next lines index the first two entries.
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], root + "/cfg/Mezzotone");
    EXPECT_EQ(candidates[1], root);

    // With the variable gone the first candidate falls back to .config below HOME.
    wxUnsetEnv("XDG_CONFIG_HOME");
    candidates = gSettingsFolderCandidates();
    EXPECT_EQ(candidates[0], root + "/.config/Mezzotone");
    for (const wxString& candidate : candidates)
        EXPECT_FALSE(candidate.StartsWith("/etc")) << candidate;

    wxSetEnv("HOME", oldHome);
    // Nothing to do otherwise: the variable was already unset above.
    if (hadConfig)
        wxSetEnv("XDG_CONFIG_HOME", oldConfig);
}
