#ifndef KTL_DIR_H
#define KTL_DIR_H

// Folder listing, entry by entry.
//
// File names are UTF-8 on disk whatever the user's locale says; names that are
// not valid UTF-8 are left out (no path built from them could be opened).
// Patterns match case-insensitively ("*.info" finds "Film.INFO"); an empty
// pattern and "*.*" match every name. Entries come sorted by name (ASCII
// letters compared without case), so that a folder always loads in the same
// order.

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Sets *date to the file time in local time; an invalid date when the time
// cannot be converted (written to the debug log).
void ConvertFileTimeToWx(wxDateTime* date, const timespec& fileTime);

// The current entry of a listing.
struct gDirEntry
{
    wxDateTime lastWrite; // local time
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;
    bool folder = false;
    bool valid = false;

    // Everything but the date.
    void Clear();
    uint64_t GetSize() const
    {
        return (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    }
};

class gDirIterator
{
public:
    // Mode bits of a listing.
    enum
    {
        Files = 1,
        Folders = 2,
        // Also "." and ".."; without it every folder named "." or starting
        // with ".." is skipped.
        DotFolders = 8
    };

    gDirIterator() = default;
    ~gDirIterator()
    {
        Close();
    }

    gDirIterator(const gDirIterator&) = delete;
    gDirIterator& operator=(const gDirIterator&) = delete;

    // Lists the folder (a separator is appended) and moves to the first entry
    // that matches the pattern and passes the mode. False when the folder
    // cannot be read or holds no such entry; the current entry then stays as
    // it was.
    bool Open(const wxString& folder, const wxString& pattern, int mode);

    // Moves to the next entry; false at the end of the listing, and on every
    // later call until the listing is opened again.
    bool Next();

    void Close();

    const gDirEntry& GetEntry() const
    {
        return entry;
    }
    bool IsFolder() const
    {
        return entry.folder;
    }
    const wxString& GetFolder() const
    {
        return folder;
    }
    const wxString& GetName() const
    {
        return name;
    }
    const wxString& GetFullPath() const
    {
        return fullPath;
    }
    // The short alternate name; Linux file systems have none, so it is empty.
    const wxString& GetShortName() const
    {
        return shortName;
    }

private:
    gDirEntry entry;
    bool listing = false;
    size_t nextIndex = 0;
    std::vector<std::string> matches; // UTF-8 names, sorted
    int mode = 0;
    wxString folder;
    wxString name;
    wxString fullPath;
    wxString shortName;
};

#endif
