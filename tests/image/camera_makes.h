#pragma once
// Small photographs that carry the structures of real camera files, made with
// Exiv2: the makers' notes of the main makes, EXIF-directory tags in the first
// directory (as some compacts, camcorders and raw developers write them), and
// TIFF sources with GeoTIFF tags, IPTC and XMP; each in either byte order.

#include "tests/image/fixture_files.h"

#include <exiv2/exiv2.hpp>

#include <string>
#include <vector>

// One tag as the fixture sets it: its key, Exiv2's type, and its value as
// Exiv2 reads it from text.
struct gFixtureTag
{
    const char* key;
    Exiv2::TypeId type;
    const char* value;
};

enum class gCameraContainer
{
    Jpeg,
    Tiff
};

struct gCameraFile
{
    const char* name;
    gCameraContainer container;
    Exiv2::ByteOrder order;
    // The group of the makers' note's tags ("Canon", "Nikon3"); empty when
    // the file has none.
    const char* makersNoteGroup;
    std::vector<gFixtureTag> tags;
    bool withXmp = false;
    bool withIptc = false;
    // The makers' note of a little-endian Canon file, carried as its bytes
    // into the file's other byte order, as editors that turn the EXIF round
    // leave it (its offsets moved for its new place): Exiv2 then reads no
    // tag of it, though it does in a little-endian file.
    bool noteLeftInItsOrder = false;
    // The tags of that note.
    std::vector<gFixtureTag> noteTags = {};
};

// The makers' notes of the main makes, in either byte order, as JPEGs; the
// EXIF-directory tags in the first directory as a JPEG and a TIFF; a TIFF
// with GeoTIFF tags, XMP and a makers' note, and IPTC where FreeImage reads
// it (the decoder's FreeImage ends on IPTC stored as LONGs in a big-endian
// TIFF); a Canon note left little-endian in a big-endian EXIF.
std::vector<gCameraFile> CameraFiles();

// Writes `file` into `folder` (40 x 30 pixels); its path.
std::string WriteCameraFile(const gFixtureFolder& folder, const gCameraFile& file);
