/*
 * Lists a folder from a sorted snapshot of its names. Open reads and filters all names in one go,
 * closes the directory again and sorts; Next then walks that list and queries each name only when
 * it is reached. Names therefore date from Open, while kind, size and time are as fresh as the
 * step that read them, and a name deleted in between is passed over.
 */
#include "ktl/src/ktl_dir.h"

#include "ktl/src/file.h"

#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/stat.h>

namespace
{

// Names are UTF-8 whatever the process locale is: matching runs in the UTF-8
// variant of the C locale, so "?" takes one character and case folding knows
// more than ASCII. Without that locale the bytes are matched as they are.
locale_t Utf8MatchingLocale()
{
    // Created once, on first use, and kept. If newlocale fails, the stored 0 tells NameMatches to
    // leave the thread's locale alone.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

bool NameMatches(const std::string& pattern, const char* name)
{
    if (pattern.empty() || pattern == "*.*")
        return true;
    const locale_t utf8 = Utf8MatchingLocale();
    // uselocale affects the calling thread only; the previous locale must be restored before
    // returning, or later code on this thread would run in this one.
    const locale_t previous = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
    // FNM_PERIOD is not given, so "*" also matches names with a leading dot.
    const bool matches = fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
    if (utf8)
        uselocale(previous);
    return matches;
}

std::string FoldAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// ASCII letters without case first, then the exact bytes: the same order in
// every locale.
bool NameBefore(const std::string& a, const std::string& b)
{
    const std::string foldedA = FoldAscii(a);
    const std::string foldedB = FoldAscii(b);
    // "a.txt" comes before "B.txt" because "a.txt" < "b.txt". "A" and "a" fold to the same text,
    // so the bytes decide and "A" (65) precedes "a" (97).
    return foldedA != foldedB ? foldedA < foldedB : a < b;
}

bool IsDotFolderName(const std::string& name)
{
    // "..old" counts as well as "." and "..", but ".git" does not.
    return name[0] == '.' && (name.size() == 1 || name[1] == '.');
}

} // namespace

void ConvertFileTimeToWx(wxDateTime* date, const timespec& fileTime)
{
    struct tm local;
    if (!localtime_r(&fileTime.tv_sec, &local))
    {
        wxLogDebug("ConvertFileTimeToWx: localtime_r failed (error %d)", errno);
        *date = wxInvalidDateTime;
        return;
    }
    // tm_year counts from 1900 and tm_mon from 0, like wxDateTime::Month. A leap second of 60 is
    // cut to 59, and 250000000 ns become 250 ms.
    date->Set(static_cast<wxDateTime::wxDateTime_t>(local.tm_mday), static_cast<wxDateTime::Month>(local.tm_mon),
              local.tm_year + 1900, static_cast<wxDateTime::wxDateTime_t>(local.tm_hour),
              static_cast<wxDateTime::wxDateTime_t>(local.tm_min),
              static_cast<wxDateTime::wxDateTime_t>(local.tm_sec > 59 ? 59 : local.tm_sec),
              static_cast<wxDateTime::wxDateTime_t>(fileTime.tv_nsec / 1000000));
}

void gDirEntry::Clear()
{
    valid = false;
    folder = false;
    sizeHigh = 0;
    sizeLow = 0;
}

bool gDirIterator::Open(const wxString& listedFolder, const wxString& pattern, int listingMode)
{
    mode = listingMode;
    folder = listedFolder;
    gAppendSeparator(folder);
    // The old listing is dropped before anything can fail, so after an unsuccessful read Next
    // returns false instead of going on with the former names.
    Close();

    const std::string folderPath = folder.empty() ? std::string(".") : folder.utf8_string();
    DIR* dir = opendir(folderPath.c_str());
    if (!dir)
        return false;
    const std::string utf8Pattern = pattern.utf8_string();
    std::vector<std::string> found;
    while (const dirent* d = readdir(dir))
    {
        if (!NameMatches(utf8Pattern, d->d_name))
            continue;
        if (wxString::FromUTF8(d->d_name).empty())
            continue; // not UTF-8
        found.emplace_back(d->d_name);
    }
    closedir(dir);
    if (found.empty())
        return false;

    std::sort(found.begin(), found.end(), NameBefore);
    matches.swap(found);
    listing = true;
    return Next();
}

bool gDirIterator::Next()
{
    while (listing)
    {
        // At the end listing stays true and nextIndex stays put, so later calls land here again.
        // Name and full path keep the values of the last name examined.
        if (nextIndex >= matches.size())
        {
            entry.Clear();
            return false;
        }
        const std::string& found = matches[nextIndex++];
        const wxString foundName = wxString::FromUTF8(found);
        const wxString foundPath = folder + foundName;
        const std::string path = foundPath.utf8_string();

        // A link counts as what it points to; a dangling one as a file.
        struct stat info;
        if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0)
            continue; // gone since the folder was read

        fullPath = foundPath;
        name = foundName;
        shortName.clear();
        entry.valid = true;
        entry.folder = S_ISDIR(info.st_mode);
        const uint64_t size = entry.folder ? 0 : static_cast<uint64_t>(info.st_size);
        // A file of 5368709120 bytes is split into high 1 and low 1073741824; GetSize joins them
        // again.
        entry.sizeHigh = static_cast<uint32_t>(size >> 32);
        entry.sizeLow = static_cast<uint32_t>(size);
        ConvertFileTimeToWx(&entry.lastWrite, info.st_mtim);

        // Mode 3 lists files and folders without the dot folders, 11 includes them. DotFolders
        // alone lists nothing, since a folder must pass the Folders bit first.
        if (entry.folder ? !(mode & Folders) : !(mode & Files))
            continue;
        if (!entry.folder || (mode & DotFolders) || !IsDotFolderName(found))
            return true;
    }
    return false;
}

void gDirIterator::Close()
{
    listing = false;
    matches.clear();
    nextIndex = 0;
}
