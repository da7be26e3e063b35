#pragma once
// Reading a file's camera data: runs in the decoding process, on the
// untrusted file.

#include "image/camera_data/photo_metadata.h"
#include "image/decoder/bounds/tiff_first_directory.h"
#include "image/decoder/camera_read/file_container.h"

#include <cstddef>

// What the decoder knows of the file whose metadata are read.
struct gDecodedFile
{
    gFileContainer container = gFileContainer::Other; // from the decoder's format
    // The decoded picture as the file stores it, before it is turned upright.
    unsigned width = 0;
    unsigned height = 0;
    // The TIFF in the file's bytes without the entries of its first
    // directory its readers are not given (gTiffWithoutEntries: its colour
    // profile's and IPTC's), as long as they; null for none.
    const unsigned char* tiffWithoutEntries = nullptr;
    // A classic TIFF's first directory as the program's reader read it from
    // the file (the entries the TIFF without them lacks hold none of the
    // EXIF block's camera data), and a TIFF's as the TIFF library read it
    // from the file as the decoder's readers see it: each read here where
    // none is given.
    const gTiffFirstDirectory* tiffFirstDirectory = nullptr;
    gTiffLibraryReading* tiffLibrary = nullptr;
    // The decoder's reading of the file found camera data (gFoundCameraData).
    bool cameraDataFound = false;
};

// Reads the metadata of a whole image file held in memory, looking for them
// only where its container keeps them. The EXIF block
// is taken byte for byte as the file holds it (gFindExifBlock), never
// re-encoded: the save carries it at its own offsets, and what breaks its
// structure is left for the receiving process's check
// (gDeserialisePhotoMetadata), which runs before anything reads it there. A
// block past kMaxCarriedExifBytes, or a container's EXIF that cannot be read,
// is named in `leftOut`. Of a JPEG's EXIF segments, the one gFindExifBlock
// takes is sent; the tags of the others that it lacks count among the
// photograph's (`census`). The orientation and the EXIF resolution are read
// from the block's first directory (the orientation from the XMP when the
// block has no sound one: one SHORT or LONG of 1-8). The XMP packet is taken
// out of the file where its container keeps it (gFindXmpPacket; a TIFF's
// from its first directory) and bounded by its text's counts before Exiv2
// parses it (gReadXmpPacket); the IPTC is read by Exiv2, a TIFF's from its
// first directory, others' from the file without its EXIF, XMP, profile and
// picture. A part over its bound, IPTC whose structure is damaged (of a
// JPEG's, only a last dataset that runs past the IPTC's end when the others
// are whole, and of a TIFF's two copies the one that holds less:
// iptc_read.h), and an XMP packet Exiv2 cannot read, are left out alone and
// named in `leftOut`. The XMP packet that Exiv2 reads properties in is sent
// as Exiv2 writes it anew, corrected for the picture the program saves
// (gCorrectXmp): the decoded one turned upright. A packet without
// properties carries nothing and is not sent: `xmpWithoutProperties`, when
// given, is set true when the file's packet was such a one, for nothing of
// it is lost. A JPEG's camera makers' own segments, which no saved file
// carries, are named in `makerSegments`. False, with `out` empty
// (orientation 1), when the file carries none. A TIFF's block is taken from
// `file.tiffWithoutEntries` when given, since the profile and the IPTC
// travel on their own. A BigTIFF's camera data cannot be carried: when the
// decoder found some (`file.cameraDataFound`) they are named in `leftOut`
// (kLeftOutBigTiff), and nothing of them is read but the orientation, from
// its first directory.
bool gReadPhotoMetadata(const unsigned char* bytes, size_t size, const gDecodedFile& file, gPhotoMetadata* out,
                        bool* xmpWithoutProperties = nullptr);

// Sets Exiv2 up (its messages muted, its XMP toolkit started), as the first
// read or write does. The decoding service calls it once before it forks, so
// that no decoding process repeats the work.
void gPreparePhotoMetadata();
