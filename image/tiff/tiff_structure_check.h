#pragma once
// Checking the directory structure of a TIFF held in memory (an EXIF block
// is one) before a parser that follows its offsets is given it.

#include "image/tiff/tiff_bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The directories whose tags a photograph's census counts (as gCameraGroup),
// and Other for those it does not (a thumbnail's, sub-images', a makers'
// note's own sub-directories).
enum class gTiffGroup : unsigned
{
    First,
    Exif,
    Gps,
    Interoperability,
    MakerNote,
    Other
};

// One entry as the census walk reports it. `unread` marks an entry that
// names a directory (or holds a makers' note) that cannot be read: it
// stands for that directory, and `group` is the directory's.
struct gTiffCensusEntry
{
    gTiffGroup group;
    uint32_t tag;
    uint32_t type;
    uint32_t count;
    bool unread;
};

// What one check cost: the entries and directory pointers it read, and the
// most directories it held waiting to be read at once.
struct gTiffWalkWork
{
    size_t steps = 0;
    size_t mostPending = 0;
    size_t walks = 0; // the walks of the whole block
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

// Every walk reads a directory's entries as gTiffDirectory takes them: of a
// directory whose entry count is damaged, the entries it really holds.
// Only a TIFF's own directories (the first and those chained after it,
// sub-images) have a link to a next one that is followed.
//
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
// (a maker's note holds the values of its own directories). An entry of a
// type TIFF does not define (0, or past 13: the 64-bit types 16-18 exist
// only in BigTIFF) is broken alone, once the rest passes (its value taken
// as one byte a count until then). The work is linear in
// the bytes, the memory bounded, and nothing is thrown: a check that cannot
// be completed answers false. `work`, when given, is told what the check
// cost; `fault`, when given, where a structure that fails broke.
bool gTiffStructureSound(const unsigned char* bytes, size_t size, gTiffWalkWork* work = nullptr,
                         gTiffFault* fault = nullptr);

// The same walk, refusing nothing within the bounds on directories (how
// many are named, how deep, the bytes they take), for counting what a block
// holds: each entry is reported with its group, wherever its value lies
// and whatever its type. A directory that cannot be read is reported as the
// entry naming it (unread), one named twice only the first time (named
// again as another group's directory, it counts as that one unread too).
// Past a bound the walk stops, what was reported standing. Throws nothing but std::bad_alloc (or what `visit`
// throws).
void gWalkTiffEntries(const unsigned char* bytes, size_t size,
                      const std::function<void(const gTiffCensusEntry&)>& visit, gTiffWalkWork* work = nullptr);

// What one walk that leaves out found.
enum class gBrokenParts
{
    Found,   // `parts` are all the block's broken parts (none: it is sound)
    Whole,   // what gTiffStructureSound refuses whole (its header, its first directory, a bound of the whole)
    TooMany, // more than 32 parts are broken: no camera's damage
};

// A directory the walk read, for what a saved file makes of the block.
struct gTiffWalkedDirectory
{
    gTiffGroup group;
    size_t offset;
    uint64_t base;       // where the offsets of its values count from
    bool little;         // its byte order
    bool chained;        // a TIFF's own directory, followed by a link
    bool pictures;       // the first directory, the thumbnail's after it, or a sub-image either names
    bool countDamaged;   // its entries were taken as gTiffDirectory takes a damaged count's
    int node;            // the walk's own
    bool leftOut = true; // taken away with a part left out
};

// The walk of gTiffStructureSound, going on past each broken part as if it
// had been left out (the part, and what it names, no longer counted
// against the bounds of the whole): `parts` gets every part that
// gTiffStructureSound would find, in the order it would find them, their
// indices as in `bytes`; nothing is changed. Values that together pass
// their bound do not refuse the whole: after the broken parts, the fewest
// entries are left out that bring them within (those whose values, with
// what they name, weigh most), counted against no bound on the parts
// broken. An entry of a type TIFF does not define comes after every other
// part, as there. `found`, when given,
// gets every directory read. With a `hole`, `bytes` are the whole but
// it (tiff_bytes.h): what would lie in it lies outside the bytes, and the
// bounds count the bytes held. Throws nothing.
gBrokenParts gFindBrokenParts(const unsigned char* bytes, size_t size, std::vector<gTiffFault>* parts,
                              gTiffWalkWork* work = nullptr, std::vector<gTiffWalkedDirectory>* found = nullptr,
                              const gTiffHole& hole = gTiffHole());
