#pragma once
// Checking the directory structure of a TIFF held in memory (an EXIF block
// is one) before a parser that follows its offsets is given it.

#include "image/tiff/maker_note_layout.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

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
// camera maker's note that readers of the saved file (Exiv2) read as such. No directory may be reached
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

// An entry of a directory the walk read, as gTiffDirectory reads it.
struct gTiffWalkedEntry
{
    gTiffEntry entry;
    uint64_t valueAt = 0; // where its value lies: its own field for four bytes or fewer
    bool broken = false;  // left out as a part
    // The directory read through it (the first of those it names), as an
    // index in what the walk found; -1 for none.
    int leads = -1;
};

// A directory the walk read, for what a saved file makes of the block.
struct gTiffWalkedDirectory
{
    gTiffGroup group = gTiffGroup::Other;
    size_t offset = 0;
    uint64_t end = 0;          // where its entries, and the link when it has one, end
    uint64_t base = 0;         // where the offsets of its values count from
    bool little = true;        // its byte order
    bool chained = false;      // a TIFF's own directory, followed by a link
    bool pictures = false;     // the first directory, the thumbnail's after it, or a sub-image either names
    bool makerNote = false;    // one of a makers' note's directories
    bool countDamaged = false; // its entries were taken as gTiffDirectory takes a damaged count's
    int node = -1;             // the walk's own
    bool leftOut = true;       // taken away with a part left out
    std::vector<gTiffWalkedEntry> entries;
    // Of an EXIF directory: the layout of the makers' note its first
    // MakerNote entry holds, as the walk found it (`noteKnown`: one this
    // program knows by its header or make, else one gFindUnknownMakerNote
    // found, `noteFound`); of one found so, whether its directory does not
    // read, or a value it stores apart, counted from the block's header,
    // lies outside the bytes.
    bool noteKnown = false;
    bool noteFound = false;
    gMakerNote note;
    bool noteReadsOutside = false;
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
//
// `found` is all a reader of the block needs of its structure: each
// directory with its entries, which of them were left out and where each
// pointer led, and the makers' note's layout; nothing of it is read again.
gBrokenParts gFindBrokenParts(const unsigned char* bytes, size_t size, std::vector<gTiffFault>* parts,
                              gTiffWalkWork* work = nullptr, std::vector<gTiffWalkedDirectory>* found = nullptr,
                              const gTiffHole& hole = gTiffHole());
