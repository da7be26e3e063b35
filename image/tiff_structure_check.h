#pragma once
// Checking the directory structure of a TIFF held in memory (an EXIF block
// is one) before a parser that follows its offsets is given it.

#include <cstddef>
#include <cstdint>
#include <functional>

// One entry of the first directory, its value within the checked bytes.
struct gTiffFirstDirectoryEntry
{
    uint32_t tag;
    uint32_t type;
    const unsigned char* value;
    size_t bytes;
};

// What one check cost: the entries and directory pointers it read, and the
// most directories it held waiting to be read at once.
struct gTiffWalkWork
{
    size_t steps = 0;
    size_t mostPending = 0;
};

// Where a check found the structure broken: the smallest whole part whose
// leaving out may let the rest pass.
struct gTiffFault
{
    enum class Part
    {
        Whole,    // the header, the first directory or a bound of the whole: nothing can be kept
        Entry,    // one entry: its value lies outside the bytes, or what it names cannot be read
        NextLink, // a directory's link to the next one, which cannot be read
    };
    Part part = Part::Whole;
    size_t directory = 0;   // where the directory holding the entry or the link starts
    size_t entry = 0;       // the entry's index in it (for a link, the count of its entries)
    bool little = true;     // that directory's byte order
    bool makerNote = false; // a maker's directory, which has no link to a next one
};

// True when the bytes hold a classic TIFF (either byte order) whose
// directories all lie within them: the chain of directories from the first,
// and the EXIF, GPS, interoperability and sub-image directories its
// pointers lead to (of type LONG, SLONG or IFD; sub-images' own sub-images
// too), and the directories of a
// camera maker's note that Exiv2 reads as such. No directory may be reached
// twice, at most 512 are named in all (counted as they are named, before
// any is read), no more than 8 pointers deep, together taking no more bytes
// than there are (so none can be read over and over), every entry's value
// within the bytes, and the values together no more than twice the bytes
// (a maker's note holds the values of its own directories). Types not known
// take one byte a value, as EXIF readers take them. The work is linear in
// the bytes, the memory bounded, and nothing is thrown: a check that cannot
// be completed answers false. `visit`, when given, sees each entry of the
// first directory and may refuse it (false); `work`, when given, is told
// what the check cost; `fault`, when given, where a structure that fails
// broke (a refusal of `visit` fails the whole).
bool gTiffStructureSound(const unsigned char* bytes, size_t size,
                         const std::function<bool(const gTiffFirstDirectoryEntry&)>& visit = nullptr,
                         gTiffWalkWork* work = nullptr, gTiffFault* fault = nullptr);
