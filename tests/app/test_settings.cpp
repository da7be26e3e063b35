// The settings record and its file: round trip, broken files, cut values and
// the preset folder.

#include "app/settings.h"

#include "tests/support/hang_limit.h"
#include "tests/support/save_failures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
class SettingsFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        folder = wxString::FromUTF8(scratch.Path());
        settings.SetFolder(folder);
    }

    std::string ReadFile() const
    {
        wxFFile file(settings.GetFilePath(), "rb");
        wxString text;
        file.ReadAll(&text, wxConvUTF8);
        return std::string(text.utf8_str());
    }

    void WriteFile(const char* text) const
    {
        wxFFile file(settings.GetFilePath(), "wb");
        file.Write(text, strlen(text));
    }

    testsupport::TempFolder scratch{"mz-settings"};
    wxString folder;
    gSettings settings;
};
} // namespace

TEST_F(SettingsFile, FolderGetsOneSeparatorAndTheFileIsNamedInside)
{
    gSettings withSlash;
    withSlash.SetFolder(folder + "/");
    EXPECT_EQ(withSlash.GetFilePath(), folder + "/.mz.settings");
    EXPECT_EQ(settings.GetFilePath(), folder + "/.mz.settings");
}

TEST_F(SettingsFile, RoundTripKeepsEveryValueIncludingAccentedFolders)
{
    settings.lastPreset = wxString::FromUTF8("Straton push");
    settings.lastImage = wxString::FromUTF8("/home/zoë/Fotografías");
    settings.lastBatchOutput = "/tmp/out";
    settings.overwriteOutput = true;
    ASSERT_TRUE(settings.Save());

    gSettings loaded;
    loaded.SetFolder(folder);
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.lastPreset, settings.lastPreset);
    EXPECT_EQ(loaded.lastImage, settings.lastImage);
    EXPECT_EQ(loaded.lastBatchOutput, settings.lastBatchOutput);
    EXPECT_TRUE(loaded.overwriteOutput);
}

TEST_F(SettingsFile, SavingTwiceGivesTheSameFileWithEveryChildEvenEmptyOnes)
{
    ASSERT_TRUE(settings.Save());
    const std::string first = ReadFile();
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ReadFile(), first);
    for (const char* child : {"<MZSettings>", "<Global>", "<lastpreset", "<lastimage", "<lastbatchoutput",
                              "<overwriteoutput>0</overwriteoutput>"})
        EXPECT_NE(first.find(child), std::string::npos) << child;
    // Written through a temporary file: nothing else is left in the folder.
    wxArrayString names;
    wxDir::GetAllFiles(folder, &names, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN);
    EXPECT_EQ(names.size(), 1u);
}

TEST_F(SettingsFile, MissingOrBrokenFilesLeaveTheStartingValues)
{
    gSettings fresh;
    fresh.SetFolder(folder);
    EXPECT_FALSE(fresh.Load());
    EXPECT_TRUE(fresh.lastImage.empty());

    const char* broken[] = {
        "not xml at all <",
        "<?xml version=\"1.0\" ?><Other><Global><lastimage>/x</lastimage></Global></Other>",
        "<?xml version=\"1.0\" ?><MZSettings><Local><lastimage>/x</lastimage></Local></MZSettings>",
    };
    for (const char* text : broken)
    {
        WriteFile(text);
        gSettings loaded;
        loaded.SetFolder(folder);
        EXPECT_FALSE(loaded.Load()) << text;
        EXPECT_TRUE(loaded.lastImage.empty()) << text;
    }
}

// A settings file the program cannot honestly have written (nested deep
// enough to exhaust the XML reader's stack) or a named pipe in its place
// gives the starting values, as any unreadable file does, instead of a crash
// or a start that waits for a writer. Each load runs in a child process, which
// an alarm ends at the hang limit should the load wait.
TEST_F(SettingsFile, DeepNestingOrANamedPipeGiveTheStartingValues)
{
    std::string deep = "<?xml version=\"1.0\" ?><MZSettings><Global><lastimage>/x</lastimage>";
    for (int i = 0; i < 80000; ++i)
        deep += "<x>";
    const wxString path = settings.GetFilePath();
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const bool pipe : {false, true})
    {
        wxRemoveFile(path);
        if (pipe)
            ASSERT_EQ(mkfifo(path.utf8_string().c_str(), 0600), 0);
        else
            WriteFile(deep.c_str());
        EXPECT_EXIT(
            {
                alarm(static_cast<unsigned>(testsupport::kHangLimit.count()));
                gSettings loaded;
                loaded.SetFolder(folder);
                std::exit(!loaded.Load() && loaded.lastImage.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << (pipe ? "named pipe" : "deep nesting");
    }
}

TEST_F(SettingsFile, OverwriteFlagReadsOneZeroOrMissing)
{
    struct Case
    {
        const char* body;
        bool expected;
    } cases[] = {
        {"<overwriteoutput>1</overwriteoutput>", true},
        {"<overwriteoutput>0</overwriteoutput>", false},
        {"<lastimage>/a</lastimage>", false},
    };
    for (const auto& c : cases)
    {
        const std::string text =
            std::string("<?xml version=\"1.0\" ?><MZSettings><Global>") + c.body + "</Global></MZSettings>";
        WriteFile(text.c_str());
        gSettings loaded;
        loaded.SetFolder(folder);
        ASSERT_TRUE(loaded.Load()) << c.body;
        EXPECT_EQ(loaded.overwriteOutput, c.expected) << c.body;
    }
}

TEST_F(SettingsFile, LongValuesComeBackCutAtACharacterBoundary)
{
    // 200 two-byte letters: 400 bytes, cut to at most 255 bytes of whole letters.
    wxString longName;
    for (int i = 0; i < 200; ++i)
        longName += wxString::FromUTF8("é");
    settings.lastImage = longName;
    ASSERT_TRUE(settings.Save());

    gSettings loaded;
    loaded.SetFolder(folder);
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.lastImage, longName.Left(127));
}

TEST_F(SettingsFile, UnwritableFolderFailsAndKeepsTheValues)
{
    // A path below a regular file can never be written, even by root.
    WriteFile("x");
    gSettings blocked;
    blocked.SetFolder(settings.GetFilePath() + "/sub");
    blocked.lastImage = "/kept";
    EXPECT_FALSE(blocked.Save());
    EXPECT_EQ(blocked.lastImage, "/kept");
}

namespace
{
// The settings file as it was, byte for byte, and the entries of its folder
// other than the settings file and the disk's filler ("" when there are none).
struct FolderState
{
    std::string settings;
    std::string strayEntries;
    bool operator==(const FolderState& other) const
    {
        return settings == other.settings && strayEntries == other.strayEntries;
    }
};

FolderState StateOf(const std::string& folder)
{
    FolderState state;
    std::ifstream in(folder + "/.mz.settings", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    state.settings = bytes.str();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        if (name != ".mz.settings" && name != "filler")
            state.strayEntries += name + " ";
    }
    return state;
}
} // namespace

// A save that fails part-way (a file-size limit, a full disk) answers false
// and leaves the settings file that was there.
TEST_F(SettingsFile, ASaveThatFailsPartWayKeepsThePreviousFile)
{
    settings.lastImage = "/photos/kept";
    ASSERT_TRUE(settings.Save());
    const FolderState before = StateOf(scratch.Path());
    ASSERT_EQ(before.strayEntries, "");
    settings.lastImage = "/photos/" + wxString('n', 200);
    bool saved = true;
    {
        testsupport::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        saved = settings.Save();
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(StateOf(scratch.Path()) == before) << StateOf(scratch.Path()).strayEntries;

    testsupport::TempFolder mountPoint{"mz-settings-disk"};
    std::string message;
    const auto run = testsupport::RunOnSmallDisk(
        mountPoint.Path(), 256 * 1024,
        [&](const std::string& disk) -> std::string {
            gSettings onDisk;
            onDisk.SetFolder(wxString::FromUTF8(disk));
            onDisk.lastImage = "/photos/kept";
            if (!onDisk.Save())
                return "the first save failed";
            const FolderState previous = StateOf(disk);
            onDisk.lastImage = "/photos/new";
            if (!testsupport::FillDisk(disk, 0))
                return "the disk did not fill";
            if (onDisk.Save())
                return "the save onto the full disk reported success";
            const FolderState after = StateOf(disk);
            if (after.settings != previous.settings)
                return "the previous file changed";
            if (!after.strayEntries.empty())
                return "left behind: " + after.strayEntries;
            return std::string();
        },
        &message);
    if (run == testsupport::SmallDiskResult::NotPermitted)
        GTEST_SKIP() << message;
    EXPECT_EQ(message, "");
}

TEST_F(SettingsFile, PresetFolderIsMadeOnceUnderHome)
{
    const wxString oldHome = wxGetenv("HOME");
    wxSetEnv("HOME", folder);
    wxString first, second;
    gGetPresetsFolder(first);
    gGetPresetsFolder(second);
    wxSetEnv("HOME", oldHome);

    EXPECT_EQ(first, folder + "/Mezzotone");
    EXPECT_EQ(second, first);
    EXPECT_TRUE(wxDirExists(first));
}
