#pragma once
// Small photographs that carry the structures of real camera files, made with
// Exiv2: the makers' notes of the main makes, EXIF-directory tags in the first
// directory (as some compacts, camcorders and raw developers write them), and
// TIFF sources with GeoTIFF tags, IPTC and XMP; each in either byte order.

#include "tests/image/fixture_files.h"

#include <exiv2/exiv2.hpp>

#include <cstdint>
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
    Tiff,
    // The EXIF block of the same file as a JPEG (written beside it as
    // camera.jpg), carried as it is in a PNG's eXIf chunk or in the EXIF
    // chunk of a WebP that Exiv2 wrote.
    Png,
    WebP,
    // The same, in a JPEG 2000 file's EXIF box (WriteWithExifBlock only).
    Jp2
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
    // The makers' note of a file in the other byte order, carried as its
    // bytes into this one, as editors that turn the EXIF round leave it
    // (its offsets moved for its new place): Exiv2 then reads no tag of it.
    bool noteLeftInItsOrder = false;
    // That note's make and tags.
    const char* noteMake = "";
    std::vector<gFixtureTag> noteTags = {};
};

// The makers' notes of the main makes, in either byte order, as JPEGs, PNGs
// and WebPs; the EXIF-directory tags in the first directory as a JPEG and a
// TIFF; a TIFF with GeoTIFF tags, XMP and a makers' note, and IPTC where
// FreeImage reads it (the decoder's FreeImage ends on IPTC stored as LONGs
// in a big-endian TIFF); a Canon note left little-endian in a big-endian
// EXIF, ending with the offset of itself as Canon's do, in each container;
// a big-endian EXIF that holds the bytes of a little-endian TIFF header in
// a value.
std::vector<gCameraFile> CameraFiles();

// The values of the makers' note of the file at `path`, a directory
// at the note's start read in the order given, as a reader finds them: each
// entry's tag, type and count, and the bytes its value holds or its offset
// (counted from the TIFF header, `moved` bytes on: how far a note moved
// whole has moved since its offsets were written) points at. Empty when
// there is no note.
std::vector<std::vector<unsigned char>> MakersNoteValues(const std::string& path, bool noteLittle, int64_t moved = 0);

// The TIFF structure of the JPEG's EXIF segment.
std::vector<unsigned char> ExifBlockOf(const std::vector<unsigned char>& jpeg);

// Writes `file` into `folder` (40 x 30 pixels); its path. A PNG or a WebP
// has the JPEG it was made from beside it (JpegTwinOf).
std::string WriteCameraFile(const gFixtureFolder& folder, const gCameraFile& file);

// A photograph of 40 x 30 pixels (64 x 48 in a JPEG 2000 file) in
// `container` (JPEG, PNG, WebP or JPEG 2000) whose
// EXIF is the TIFF structure `block` as it is, written into `folder`; its
// path.
std::string WriteWithExifBlock(const gFixtureFolder& folder, gCameraContainer container,
                               const std::vector<unsigned char>& block);

// Each container WriteWithExifBlock writes, named for a test's trace.
struct gNamedContainer
{
    gCameraContainer container;
    const char* name;
};
extern const gNamedContainer kExifBlockContainers[4];

// The JPEG whose EXIF block the PNG or WebP of `file` carries, in `folder`.
std::string JpegTwinOf(const gFixtureFolder& folder);

// Where the makers' note of the JPEG, TIFF, PNG or WebP `file` stands,
// counted from the header of its TIFF structure (at `tiffAt`: a JPEG's EXIF,
// a chunk's data, or the file), and
// its size in `noteSize` when asked; 0 when it has none.
uint32_t MakersNoteAt(const std::vector<unsigned char>& file, size_t* tiffAt, uint32_t* noteSize = nullptr);

// Loads `source` through the decoding process and saves a grey picture of
// its size as `saved`; the save's warnings.
std::vector<std::string> LoadAndSaveWarnings(const std::string& source, const std::string& saved);
