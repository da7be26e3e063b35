#pragma once
// What reading the camera data, checking them on receipt and writing them
// share: Exiv2's setting up, the structure checks both processes hold, and a
// makers' note moved as its bytes. Exiv2's exceptions pass through these.

#include "image/camera_data/camera_data_facts.h"
#include "image/camera_data/maker_note_rebase.h"
#include "image/camera_data/photo_metadata.h"

#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <string>
#include <vector>

// Exiv2's messages muted and its XMP toolkit started, once for the process.
void gQuietExiv2();

// Every datum of the key `name`.
template <class Data, class Key> void gEraseKey(Data* data, const char* name)
{
    typename Data::iterator found = data->findKey(Key(name));
    while (found != data->end())
    {
        data->erase(found);
        found = data->findKey(Key(name));
    }
}

// The XMP property bounds, counted from the packet's text before Exiv2
// reads it.
bool gXmpTextWithinBounds(const std::string& packet);

// Why the IPTC datasets are not carried (gPhotoMetadataLeftOut bits), 0
// when they are.
unsigned gIptcLeftOut(const std::vector<unsigned char>& iptc);

// A makers' note written as the bytes it is: where it stood before the
// write, for re-basing its offsets if they count from the TIFF header.
struct gNoteAsBytes
{
    bool carried = false;
    gPlacedMakerNote from;
    // The offsets to rewrite in it (gFindMakerNoteOffsets), found before the write.
    bool offsetsFound = false;
    std::vector<uint32_t> offsets;
    // The TIFF structure read, whose previews the note points at, and its
    // note there.
    const unsigned char* source = nullptr;
    size_t sourceSize = 0;
    bool sourceHasNote = false;
    gPlacedMakerNote sourceNote;
};

// The makers' note of `exif`, read from the TIFF structure `from`, taken to
// travel as its bytes where it can (see the source for when), as `facts`
// (found in `from`) describe it.
gNoteAsBytes gCarryMakerNoteAsBytes(Exiv2::ExifData* exif, const unsigned char* from, size_t fromSize,
                                    const gCameraDataFacts& facts, bool writtenLittle);
// The same, its facts found in `from` first.
gNoteAsBytes gCarryMakerNoteAsBytes(Exiv2::ExifData* exif, const unsigned char* from, size_t fromSize,
                                    bool writtenLittle);
// The same, the note of `from` found already (gFindPlacedMakerNote):
// `placed`, null when it has none.
gNoteAsBytes gCarryMakerNoteAsBytes(Exiv2::ExifData* exif, const unsigned char* from, size_t fromSize,
                                    const gPlacedMakerNote* placed, bool writtenLittle);

// False when the note carried as its bytes is not found whole in `written`
// or cannot be re-based there. The note's preview pointers that no longer
// point at the bytes they did, however the note was written, are taken out
// of `written`.
bool gRebaseCarriedMakerNote(const gNoteAsBytes& note, unsigned char* written, size_t size);
