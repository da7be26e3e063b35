#include "ktl/src/file.h"

#include "ktl/src/ktl_dir.h"

#include <sys/stat.h>

#include <cstdlib>

void gFile::Close()
{
    if (stream && !borrowed)
        std::fclose(stream);
    stream = nullptr;
}

void gFile::Attach(gFile& other, bool borrow)
{
    if (&other == this)
        return;
    stream = other.GetHandle();
    borrowed = borrow || other.borrowed;
    if (!borrowed)
        other.borrowed = true; // one owner only
}

gTempFile::~gTempFile()
{
    Close();
    if (!fileName.empty())
        std::remove(fileName.utf8_string().c_str());
}

void gStripSeparator(wxString& path)
{
    if (path.length() > 1 && path.Last() == '/')
        path.RemoveLast();
}

void gAppendSeparator(wxString& path)
{
    if (!path.empty() && path.Last() != '/')
        path += '/';
}

void gToBackslashes(wxString& path)
{
    path.Replace("/", "\\");
}

void gSplitPath(const wxString& path, wxString* folder, wxString* name, wxString* extension)
{
    if (folder)
        folder->clear();
    if (name)
        name->clear();
    if (extension)
        extension->clear();

    wxString rest = path;
    for (size_t i = rest.length(); i-- > 1;)
    {
        const wxUniChar c = rest[i];
        if (c == '/')
            break;
        if (c == '.')
        {
            if (extension)
                *extension = rest.Mid(i);
            rest.Truncate(i);
            break;
        }
    }

    const size_t slash = rest.rfind('/');
    if (slash == wxString::npos)
    {
        if (name)
            *name = rest;
        return;
    }
    if (name)
        *name = rest.Mid(slash + 1);
    if (folder)
        *folder = rest.Left(slash + 1);
}

bool gFileExists(const wxString& path, wxString* fullName)
{
    wxString folder, name, extension;
    gSplitPath(path, &folder, &name, &extension);
    const wxString last = name + extension;

    struct stat info;
    if (!path.empty() && lstat(path.utf8_string().c_str(), &info) == 0)
    {
        if (fullName)
            *fullName = path;
        return true;
    }
    if (last.find_first_of("*?[") == wxString::npos)
        return false;

    gDirIterator search;
    if (!search.Open(folder, last, gDirIterator::Files | gDirIterator::Folders))
        return false;
    if (fullName)
    {
        *fullName = folder;
        gAppendSeparator(*fullName);
        *fullName += search.GetName();
    }
    return true;
}

std::string gSaveTargetOf(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    {
        if (char* real = realpath(path.c_str(), nullptr))
        {
            std::string target(real);
            std::free(real);
            return target;
        }
    }
    return path;
}
