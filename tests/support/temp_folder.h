#pragma once

// Scratch folders for tests that write files.

#include <string>
#include <vector>

namespace testsupport
{
// A fresh folder under the system's temporary folder, named from the prefix
// and made unique; removed with everything in it, by the destructor or, in a
// process that ends without unwinding its stack (std::exit in a death test's
// child, or a signal that ends it: TERM, INT, HUP), as the process ends.
class TempFolder
{
public:
    // Memory: in /dev/shm where there is one, for tests that save files
    // thousands of times and should not wait for the disk each time.
    enum class Place
    {
        Disk,
        Memory
    };

    explicit TempFolder(const std::string& prefix = "mz-test", Place place = Place::Disk);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const
    {
        return m_path;
    }

    // The folder followed by "/" and name.
    std::string Path(const std::string& name) const
    {
        return m_path + "/" + name;
    }

    // The names of the entries in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::string m_path;
};

// Ends the process at once, as std::_Exit does (no destructors, no exit
// handlers: for a death test's child, which must not run what its test has
// yet to do), after removing the temporary folders this process made.
[[noreturn]] void ExitAtOnce(int status);
} // namespace testsupport
