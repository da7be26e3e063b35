#pragma once
// Most makers' notes find their values by offsets counted from the TIFF
// header around them, not from the note's own start: a note moved whole to
// another place in another block reads its values from wherever the old
// offsets now point, unless they are moved with it.

#include "image/tiff/maker_note_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A makers' note as it stands in a TIFF structure (an EXIF block or a TIFF
// file): the value of the EXIF directory's entry 0x927C.
struct gPlacedMakerNote
{
    size_t at = 0; // from the TIFF header
    size_t size = 0;
    gMakerNote layout;
    bool little = true; // the order its directories are read in
};

// The makers' note of `tiff`, found with the make of its first directory,
// or by its own bytes; false when it has none, or none whose directory
// reads.
bool gFindPlacedMakerNote(const unsigned char* tiff, size_t size, gPlacedMakerNote* out);

// How many times this process has looked for a note's place
// (gFindPlacedMakerNote): once for each structure read or written, which
// tests hold to.
size_t gMakerNotePlacesFound();

// Whether the note's offsets count from the TIFF header, so that they
// change when the note moves.
bool gMakerNoteCountsFromHeader(const gMakerNote& layout);

// Whether the note `from`, its bytes at `note`, can be re-based: it counts
// from the TIFF header and every directory and value of it lies inside it.
// A note of a layout this program does not know counts from where its
// values say (see gFindUnknownMakerNote); one whose values do not say
// cannot be re-based.
bool gMakerNoteCanBeRebased(const unsigned char* note, const gPlacedMakerNote& from);

// Olympus writes some sub-directories of a note (an FE-370 its equipment and
// camera settings) just past the size the EXIF gives the note: the bytes
// from the note's start that its directories and values take, of the
// `available` bytes from there to its block's end, when only those
// sub-directories and their values lie past its size and the note can be
// re-based with them (its size when none do); 0 when it cannot be.
size_t gMakerNoteExtent(const unsigned char* note, size_t available, const gPlacedMakerNote& from);

// Whether the note's own directory fits inside it.
bool gMakerNoteDirectoryFits(const unsigned char* note, const gPlacedMakerNote& from);
// The note `from` now stands, byte for byte, at `at` in `tiff`: the
// offsets of its directory's values, and of the sub-directories its make
// keeps in it (Olympus 0x2010-0x5000, the camera information of Ricoh's GR,
// big-endian), are rewritten for that place, in the
// note's own byte order; the place a Canon note ends with (where it stood
// when its offsets were written) moves as far as they do. False, with
// nothing changed, when the note does not count from the TIFF header, does
// not fit at `at`, or has a sub-directory or a value outside its own bytes
// (which would not move with it).
bool gRebaseMakerNote(unsigned char* tiff, size_t size, const gPlacedMakerNote& from, size_t at);

// The same in two steps, for a note whose offsets are found once and moved
// after each write: the places of the offsets to rewrite in the note `from`
// (its bytes at `note`), from its start; false (none) when it cannot be
// re-based. Then those offsets rewritten in the same bytes standing at `at`
// in `tiff`; false, with nothing changed, where gRebaseMakerNote would
// refuse for the place.
bool gFindMakerNoteOffsets(const unsigned char* note, const gPlacedMakerNote& from, std::vector<uint32_t>* offsets);
bool gMoveMakerNoteOffsets(unsigned char* tiff, size_t size, const gPlacedMakerNote& from,
                           const std::vector<uint32_t>& offsets, size_t at);

// Some makers point at a preview stored beside the note, outside it, with
// a plain number in the note (Pentax, Casio, Minolta and Olympus, Nikon's
// preview directory; Canon's original decision data, whose number counts
// from the start of the file that held it): those bytes do not travel with the note, so the pair
// of entries (start and length) is taken out of `note`, the note's bytes
// in place, and the rest closes up. A preview inside the note stays, and
// gRebaseMakerNote moves its pointer with the note. So is a Nikon note's
// link to a preview directory that lies outside it. The pairs and links
// left out.
size_t gLeaveOutPreviewsBesideNote(unsigned char* note, const gPlacedMakerNote& from);

// The preview pointers of the makers' note of `written`, a TIFF structure
// written from `from`, that no longer point at the bytes they pointed at
// in `from` (a writer that rewrote the note kept the number, not the
// bytes): taken out of `written` in place, as above. How many.
size_t gLeaveOutPreviewsNotCarried(const unsigned char* from, size_t fromSize, unsigned char* written,
                                   size_t writtenSize);
// The same, with the notes of both found already (`was` of `from`, `now`
// of `written`).
size_t gLeaveOutPreviewsNotCarried(const unsigned char* from, size_t fromSize, const gPlacedMakerNote& was,
                                   unsigned char* written, size_t writtenSize, const gPlacedMakerNote& now);
