#pragma once
// Small film packs for the loader's tests: a complete description as text
// that each case edits, written into a temporary folder with or without its
// grain file.

#include "tests/support/temp_folder.h"

#include <string>

// A description that loads: standard chart (6 patches), 24 measured values,
// six grey-step flags, one colour filter, a sample of `width` x `height`.
std::string ValidInfo(const std::string& film, unsigned width = 2362, unsigned height = 1732);

// The same with the IT8 chart: 228 patches, 228 measured and filter values.
std::string ValidIt8Info(const std::string& film, int patches = 228);

// Replaces the first occurrence of `from` (which must occur) by `to`.
std::string Edit(std::string text, const std::string& from, const std::string& to);

// A fresh, empty folder below the system's temporary folder, removed with
// everything in it when the object goes (testsupport::TempFolder).
class TempPack
{
public:
    TempPack();
    const std::string& Path() const
    {
        return root;
    }

    // Writes <root>/<folder>/<id>.info and, unless told otherwise, an empty
    // <id>.grain beside it (the loader only needs the file to exist).
    void AddFilm(const std::string& folder, const std::string& id, const std::string& info, bool withGrain = true);
    void WriteFile(const std::string& relativePath, const std::string& bytes);

private:
    testsupport::TempFolder folder{"mz_films"};
    std::string root = folder.Path();
};
