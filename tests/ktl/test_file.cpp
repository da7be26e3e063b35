/*
 * Covers the stream wrapper with its rules of ownership, the temporary file that deletes itself,
 * and the helpers that take paths apart and look files up. Ownership is checked by counting how
 * often a custom stream is closed, since a stream closed twice or not at all would otherwise be
 * hard to notice. The path helpers work on strings in place or fill optional outputs, and just the
 * lookup needs real files in a scratch folder.
 */
#include "ktl/src/file.h"

#include "tests/support/temp_folder.h"
#include "tests/support/thread_locale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <locale.h>
#include <stdlib.h>
#include <string>

namespace
{

// A stream whose closing is counted (GNU custom stream).
struct CountedStream
{
    int closes = 0;
    FILE* Open()
    {
        // The other hooks stay null; the tests open and close the stream but do not read from it.
        cookie_io_functions_t io = {};
        // A lambda without captures converts to the C function pointer needed here, so the counter
        // has to come in through the cookie.
        io.close = [](void* cookie) {
            ++static_cast<CountedStream*>(cookie)->closes;
            return 0;
        };
        // The stream keeps the address of this object, which therefore has to stay in place until
        // the stream is closed.
        return fopencookie(this, "r", io);
    }
};

using testsupport::CLocale;

// A one-byte file in the folder; returns its path.
std::string Touch(const testsupport::TempFolder& folder, const std::string& name)
{
    const std::string full = folder.Path(name);
    std::ofstream(full) << "x";
    return full;
}

} // namespace

TEST(File, ClosesAnOwnedStreamExactlyOnce)
{
    // Lives outside the block so that the count can be read after the wrapper's destructor has
    // run.
    CountedStream counted;
    {
        gFile file(counted.Open());
        EXPECT_TRUE(file.IsOpen());
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetHandle(), nullptr);
        // Closing again and then destroying the wrapper must both do nothing, which keeps the
        // count at 1.
        file.Close();
    }
    EXPECT_EQ(counted.closes, 1);

    gFile none(nullptr);
    EXPECT_FALSE(none.IsOpen());
}

TEST(File, NeverClosesABorrowedStream)
{
    CountedStream counted;
    FILE* stream = counted.Open();
    {
        gFile owner(stream);
        {
            gFile borrower;
            borrower.Attach(owner, true);
            EXPECT_EQ(borrower.GetHandle(), stream);
            borrower.Close(); // forgets, leaves it open
            EXPECT_FALSE(borrower.IsOpen());
            EXPECT_EQ(counted.closes, 0);
            // Borrowed again so that the destructor is tested as well as the explicit Close.
            borrower.Attach(owner, true);
        }
        EXPECT_EQ(counted.closes, 0);
        EXPECT_TRUE(owner.IsOpen());
    }
    EXPECT_EQ(counted.closes, 1);
}

TEST(File, TakingOverAStreamLeavesOneOwner)
{
    CountedStream counted;
    {
        gFile first(counted.Open());
        gFile second;
        // With false, ownership moves: the second wrapper becomes the owner and the first turns
        // into a borrower of the same handle. The second is destroyed first and closes the stream,
        // so the first is left with a stale handle that it must not close.
        second.Attach(first, false);
        EXPECT_FALSE(second.IsBorrowed());
        EXPECT_TRUE(first.IsBorrowed());
        EXPECT_EQ(first.GetHandle(), second.GetHandle());
    }
    EXPECT_EQ(counted.closes, 1);

    // Taking over from a borrower borrows as well: the stream has an owner.
    CountedStream shared;
    FILE* stream = shared.Open();
    {
        // Declared before the owner and so destroyed after it: the borrower outlives the stream
        // and must leave it alone.
        gFile borrower;
        gFile realOwner(stream);
        borrower.Attach(realOwner, true);
        {
            gFile third;
            // Asks to take over, but the source has no ownership to give, so the result is one
            // more borrower.
            third.Attach(borrower, false);
            EXPECT_TRUE(third.IsBorrowed());
        }
        EXPECT_EQ(shared.closes, 0);
    }
    EXPECT_EQ(shared.closes, 1);
}

TEST(File, SetHandleDoesNotCloseThePrevious)
{
    CountedStream a, b;
    FILE* first = a.Open();
    {
        gFile file(first);
        // The old stream is simply forgotten, and closing it is up to the caller, as the last line
        // does. The new one belongs to the wrapper and is closed at the end of the block.
        file.SetHandle(b.Open());
        EXPECT_EQ(a.closes, 0);
    }
    EXPECT_EQ(b.closes, 1);
    fclose(first);
}

TEST(File, TempFileIsDeletedAfterClosing)
{
    CLocale c;
    testsupport::TempFolder folder{"mz-file"};
    const std::string path = folder.Path() + "/Vorl\xC3\xA4ufig \xE2\x80\x93 grain.tmp";
    {
        // Opening for writing creates the file. The path is passed along because a stream does not
        // know its name, and the deletion needs it.
        gTempFile temp(fopen(path.c_str(), "wb"), wxString::FromUTF8(path));
        ASSERT_TRUE(temp.IsOpen());
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Paths, StripSeparator)
{
    // One separator is removed per call, so "data//" becomes "data/". A lone "/" stays, as it
    // would otherwise turn from the root into an empty path, and a backslash is an ordinary
    // character.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"/", "/"}, {"/data/", "/data"}, {"data//", "data/"}, {"", ""}, {"data", "data"}, {"data\\", "data\\"},
    };
    for (const auto& c : cases)
    {
        wxString path = c.in;
        gStripSeparator(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

TEST(Paths, AppendSeparatorAndBackslashes)
{
    // An empty path stays empty, because adding a separator would turn it into the root. "C:\data"
    // gets a forward slash, as that is the separator used here.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"/data", "/data/"}, {"data", "data/"}, {"", ""}, {"data/", "data/"}, {"/", "/"}, {"C:\\data", "C:\\data/"},
    };
    for (const auto& c : cases)
    {
        wxString path = c.in;
        gAppendSeparator(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
    wxString text = "a/b/c\\d";
    gToBackslashes(text);
    EXPECT_EQ(text, "a\\b\\c\\d");
}

TEST(Paths, SplitPath)
{
    CLocale c;
    // The folder runs up to and including the last slash, and the extension starts at the last dot
    // after it, so the dot in "/dir.x/file" does not count. A dot that opens the whole path starts
    // no extension: ".profile" is all name, but "dir/.hidden" has an empty name and the extension
    // ".hidden". Backslashes and drive letters are plain parts of the name.
    const struct
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    } cases[] = {
        {"/dir/photo.final.tif", "/dir/", "photo.final", ".tif"},
        {"/dir.x/file", "/dir.x/", "file", ""},
        {"photo", "", "photo", ""},
        {".profile", "", ".profile", ""},
        {"dir/.hidden", "dir/", "", ".hidden"},
        {"archive.tar.gz", "", "archive.tar", ".gz"},
        {"C:file.txt", "", "C:file", ".txt"},
        {"a\\b.txt", "", "a\\b", ".txt"},
        {"/", "/", "", ""},
        {"dir/", "dir/", "", ""},
        {"", "", "", ""},
        {"/Fotos/Stra\xC3\x9F"
         "e \xE6\x9D\xB1\xE4\xBA\xAC.jpeg",
         "/Fotos/",
         "Stra\xC3\x9F"
         "e \xE6\x9D\xB1\xE4\xBA\xAC",
         ".jpeg"},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.path);
        // Filled beforehand so that a part missing from the path has to be overwritten with an
        // empty string.
        wxString folder = "stale", name = "stale", extension = "stale";
        gSplitPath(wxString::FromUTF8(t.path), &folder, &name, &extension);
        EXPECT_EQ(folder.utf8_string(), t.folder);
        EXPECT_EQ(name.utf8_string(), t.name);
        EXPECT_EQ(extension.utf8_string(), t.extension);
    }
    wxString name;
    // Null marks a part the caller does not want.
    gSplitPath("/a/b.c", nullptr, &name, nullptr);
    EXPECT_EQ(name, "b");
}

TEST(Paths, FileExists)
{
    CLocale c;
    testsupport::TempFolder folder{"mz-file"};
    const std::string stored = Touch(folder, "Photo \xC3\xA9t\xC3\xA9.tif");
    std::filesystem::create_directory(folder.Path() + "/Presets");
    const wxString base = wxString::FromUTF8(folder.Path()) + "/";

    // The old content has to give way to the name that was found.
    wxString fullName = "stale";
    EXPECT_TRUE(gFileExists(wxString::FromUTF8(stored), &fullName));
    EXPECT_EQ(fullName.utf8_string(), stored);
    EXPECT_TRUE(gFileExists(base + "Presets")) << "a folder is an entry too";
    EXPECT_TRUE(gFileExists(base + "Presets/"));

    // Names are exact on this system: another case is another file.
    EXPECT_FALSE(gFileExists(base + wxString::FromUTF8("photo \xC3\xA9t\xC3\xA9.TIF")));
    EXPECT_FALSE(gFileExists(base + "missing.tif"));
    EXPECT_FALSE(gFileExists(""));
    EXPECT_FALSE(gFileExists(base + "missing/photo.tif"));

    // Wildcards match case-insensitively; the name comes back as stored.
    fullName.clear();
    // The pattern differs in case from the stored name, so a returned name equal to the stored
    // path was read from the folder and not copied from the argument.
    EXPECT_TRUE(gFileExists(base + "photo*.TIF", &fullName));
    EXPECT_EQ(fullName.utf8_string(), stored);
    EXPECT_FALSE(gFileExists(base + "*.jpg"));
}
