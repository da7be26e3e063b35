#include "engine/platform_paths.h"

#include "ktl/src/file.h"

#include <unistd.h>

#include <vector>

bool gGetProgramFolder(wxString* folder)
{
    folder->clear();

    // /proc/self/exe names the executable even when it was started through a
    // link or a relative path.
    std::vector<char> buffer(4096);
    for (;;)
    {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) < buffer.size())
        {
            buffer[static_cast<size_t>(length)] = '\0';
            break;
        }
        buffer.resize(buffer.size() * 2);
    }

    wxString name;
    wxString extension;
    gSplitPath(wxString::FromUTF8(buffer.data()), folder, &name, &extension);
    if (folder->empty())
        return false;
    gAppendSeparator(*folder);
    return true;
}
