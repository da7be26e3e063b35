#pragma once
// A camera photograph with its metadata (EXIF, IPTC, XMP), and reading the
// metadata back with Exiv2 (FreeImage cannot be asked: for a TIFF with an
// EXIF directory it hands back a freed profile).

#include "image/image.h"
#include "image/save/camera_data_write.h"
#include "tests/image/fixture_files.h"

#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The loaded photograph's grey values as the 16-bit result the save writes.
void GreyOf(const gImage& photograph, gImageGray<unsigned short>* grey);

// A camera TIFF of `width` x `height` 8-bit pixels of 0x80 (RGB, or grey for
// one sample), in either byte order, as the TIFF library lays it out: its
// strips first, from byte 8, then its directories, a make ("Maker") and an
// EXIF directory holding a user comment ("a comment of the camera's")
// among them. False when it could not be written.
bool WritePictureFirstCameraTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples,
                                 bool bigEndian = false);

// Where the first strip of the TIFF at `path` starts; 0 when it cannot be read.
uint64_t FirstStripAt(const std::string& path);

// Bytes held around a hole (tiff_bytes.h) made whole, the hole as zeros
// (as a save leaves what of it its picture does not take).
std::vector<unsigned char> WithTheHoleAsZeros(const unsigned char* held, size_t size, const gTiffHole& hole);

// A laid-out save whole, as the save writes it: the block around its hole,
// its cleared ranges zeros, then the head over them.
std::vector<unsigned char> WholeLaidOutTiff(const gLaidOutTiff& saved);

// A laid-out save whole with the 16-bit grey pixels of `picture` in one
// strip, placed as the save places them.
std::vector<unsigned char> WholeSavedTiff(const gLaidOutTiff& saved, FIBITMAP* picture);

// `metadata` laid out by gWritePhotoMetadata with a `width` x `height`
// picture (MakeFixtureBitmap's 16-bit grey pixels, 72 dpi, `profile`
// embedded: none when empty), written as the file at `path`; the answer,
// and in `lost` (when given) what the file lacks of the photograph's tags.
gPhotoMetadataWrite WritePhotoMetadataAs(const gCheckedPhotoMetadata& metadata, int width, int height,
                                         const std::string& path, std::vector<gCameraGroupLoss>* lost = nullptr,
                                         const std::vector<unsigned char>& profile = {});

// The EXIF of a small TIFF saved with `metadata` (in their byte order), as
// Exiv2 reads it: empty when the save wrote none.
Exiv2::ExifData SavedExif(const gCheckedPhotoMetadata& metadata);

// The size of the smallest file that holds `metadata`'s EXIF block whole,
// the picture in its hole counted: the source the loader's check is told of
// for camera data a test sends.
uint64_t SmallestSource(const gPhotoMetadata& metadata);

// `metadata` as the save gets them: sent as the decoding process sends them,
// and through the loader's check of them. When the check refuses them, the
// test fails, and the check of no metadata at all is given.
gCheckedPhotoMetadata ThroughTheCheck(const gPhotoMetadata& metadata);

// The camera's tags that a saved TIFF must keep.
extern const char* const kCameraTags[8];

// A portrait photograph as a camera stores it: 40 x 30 pixels turned on their
// side (orientation 6), 300 dpi in its EXIF only (no density in its JFIF
// segment), a thumbnail, camera tags, IPTC keywords ("harbour", "dusk") and
// XMP (Xmp.xmp.Rating 4, Xmp.dc.source "roll 12"). Written as camera.jpg in
// `folder`; its bytes.
std::vector<unsigned char> CameraJpeg(const gFixtureFolder& folder);

// The same metadata in a PNG, written as camera.png (no thumbnail); its bytes.
std::vector<unsigned char> CameraPng(const gFixtureFolder& folder);

// An XMP packet with `doctype` before its root and `properties` (attributes
// of the default namespaces and of ns:) beside Xmp.xmp.Rating 4.
std::string XmpPacket(const std::string& doctype, const std::string& properties);

// The XMP of the JPEG or PNG at `path` replaced by `packet` as it is, readable
// or not (Exiv2 writes only packets it can read): in an APP1 segment after a
// JPEG's start, in an iTXt chunk after a PNG's header.
void PutXmpPacket(const std::string& path, const std::string& packet);

// A file's metadata as Exiv2 reads them; "(none)" for a missing key.
struct gExiv2Read
{
    Exiv2::Image::AutoPtr image;
    explicit gExiv2Read(const std::string& path) : image(Exiv2::ImageFactory::open(path))
    {
        image->readMetadata();
    }
    std::string Exif(const char* key) const
    {
        Exiv2::ExifData::const_iterator found = image->exifData().findKey(Exiv2::ExifKey(key));
        return found == image->exifData().end() ? "(none)" : found->toString();
    }
    std::string Xmp(const char* key) const
    {
        Exiv2::XmpData::const_iterator found = image->xmpData().findKey(Exiv2::XmpKey(key));
        return found == image->xmpData().end() ? "(none)" : found->toString();
    }
    std::vector<std::string> Keywords() const
    {
        std::vector<std::string> words;
        for (const Exiv2::Iptcdatum& datum : image->iptcData())
            if (datum.key() == "Iptc.Application2.Keywords")
                words.push_back(datum.toString());
        return words;
    }
    bool HasThumbnail() const
    {
        for (const Exiv2::Exifdatum& datum : image->exifData())
            if (datum.groupName() == "Thumbnail")
                return true;
        return false;
    }
};
