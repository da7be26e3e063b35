#pragma once
// The one walk of a TIFF structure held in memory (an EXIF block is one):
// the directories it holds, each with its entries and what of them was
// left out, read once. A photograph's census (camera_data_census.h) and
// the plan of a saved file (camera_block_plan.h) are both made from what
// it found; neither reads a directory of the bytes again.

#include "image/tiff/maker_note_layout.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

#include <cstddef>
#include <cstdint>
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

// An entry of a directory the walk read, as gTiffDirectory reads it.
struct gTiffWalkedEntry
{
    gTiffEntry entry;
    uint64_t valueAt = 0; // where its value lies: its own field for four bytes or fewer
    bool broken = false;  // left out as a part
    // The directory read through it (the first of those it names), as an
    // index in the walk's directories; -1 for none.
    int leads = -1;
};

// A directory the walk read.
struct gTiffWalkedDirectory
{
    gTiffGroup group = gTiffGroup::Other;
    uint64_t offset = 0;
    uint64_t end = 0;          // where its entries, and the link when it has one, end
    uint64_t base = 0;         // where the offsets of its values count from
    bool little = true;        // its byte order
    bool chained = false;      // a TIFF's own directory, followed by a link
    bool pictures = false;     // the first directory, the thumbnail's after it, or a sub-image either names
    bool makerNote = false;    // one of a makers' note's directories
    bool countDamaged = false; // its entries were taken as gTiffDirectory takes a damaged count's
    // Read for its entries alone, not walked: a makers' note's directory of
    // more entries than readers take (no reader of the note's bytes reads
    // it), or one found in what is left of a note cut short by the bytes'
    // end. None of its values is checked nor anything it names followed,
    // and it counts against no bound.
    bool walked = true;
    bool leftOut = true; // taken away with a part left out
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

// A directory of a group the census counts that an entry names but the
// walk did not read through it (it cannot be read, it was left out, or the
// entry cannot name it), by the entry naming it.
struct gTiffUnreadDirectory
{
    gTiffGroup group; // what the entry names it as
    uint16_t tag;     // the entry's
    // It was named before, as `namedAs`, and so not read again.
    bool namedBefore = false;
    gTiffGroup namedAs = gTiffGroup::Other;
};

// What the walk cost: the entries and directory pointers it read, and the
// most directories it held waiting to be read at once.
struct gTiffWalkWork
{
    size_t steps = 0;
    size_t mostPending = 0;
};

struct gTiffWalk
{
    enum class Outcome
    {
        Walked,  // every broken part was left out (none: the structure is sound)
        Whole,   // its header, its first directory or a bound of the whole is broken: nothing can be kept
        TooMany, // more than 32 parts are broken: no camera's damage
    };
    Outcome outcome = Outcome::Whole;
    // Every directory read, in the order read; one taken away with a part
    // left out may have been read again through another.
    std::vector<gTiffWalkedDirectory> directories;
    std::vector<gTiffUnreadDirectory> unread;
    // The parts left out: entries, links, directories with the entry
    // naming them, and the entries left out for the bound on values.
    size_t partsLeftOut = 0;
    gTiffWalkWork work;

    bool Sound() const
    {
        return outcome == Outcome::Walked && partsLeftOut == 0;
    }
};

// Walks the classic TIFF (either byte order) in `bytes`: the chain of
// directories from the first, and the EXIF, GPS, interoperability and
// sub-image directories their pointers lead to (of type LONG, SLONG or IFD;
// sub-images' own sub-images too), and the directories of a camera maker's
// note that readers of a saved file (Exiv2) read as such. Each directory's
// entries are taken as gTiffDirectory takes them (of a directory whose
// entry count is damaged, the entries it really holds); only a TIFF's own
// directories (the first and those chained after it, sub-images) have a
// link to a next one, which is followed.
//
// A sound structure has: no directory reached twice, every directory
// within the bytes, at most 512 named in all (counted as they are named,
// before any is read), no more than 8 pointers deep, together taking no
// more bytes than there are (so none can be read over and over), every
// entry's value within the bytes, the values together no more than twice
// the bytes (a maker's note holds the values of its own directories), and
// every entry of a type TIFF defines (1-13; the 64-bit types 16-18 exist
// only in BigTIFF).
//
// What breaks the rules is left out by the smallest whole part, and the
// walk goes on as if it had been: an entry, a directory with the entry or
// the link naming it (the part, and what it names, taken off the bounds
// of the whole). Values that together pass their bound
// leave out, once every directory is read, the fewest entries that bring
// them within (those whose values, with what they name, weigh most); an
// entry of a type TIFF does not define is left out last, alone (its value
// taken as one byte a count until then). Only the header, the first
// directory and the bounds on directories break the whole; past 32 broken
// parts nothing more is left out. The walk stops only at a bound on
// directories: the work is linear in the bytes, the memory bounded by the
// directories' bytes. With a `hole`, `bytes` are the whole but it
// (tiff_bytes.h): what would lie in it lies outside the bytes, and the
// bounds count the bytes held. Throws only std::bad_alloc.
gTiffWalk gWalkTiff(const unsigned char* bytes, size_t size, const gTiffHole& hole = gTiffHole());
