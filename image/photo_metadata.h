#pragma once
// Carrying a photograph's metadata (EXIF, IPTC, XMP) into the saved TIFF.
//
// FreeImage keeps only part of a camera file's metadata through a save, so
// the metadata are read from the source file's bytes with Exiv2 when it is
// decoded (in the decoding process, on an untrusted file), handed to the
// loading process as a checked blob, and written into the saved TIFF with
// Exiv2, corrected to describe the new pixels. No function here throws; Exiv2's
// own exceptions end in a false result.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct gPhotoMetadata
{
    std::vector<unsigned char> exif; // Exiv2's EXIF encoding (a TIFF structure), thumbnail removed
    std::vector<unsigned char> iptc; // IPTC IIM datasets as Exiv2 encodes them
    std::string xmp;                 // the XMP packet (UTF-8)
    int orientation = 1;             // EXIF orientation 1-8 of the stored pixels (1 when none is given)
    // The resolution in the file's EXIF, in pixels per resolution unit
    // (2 inch, 3 centimetre).
    bool hasExifResolution = false;
    double xResolution = 0;
    double yResolution = 0;
    int resolutionUnit = 2;
    // True when the file gives no resolution other than its EXIF one (a JPEG
    // without a JFIF density): the decoder then reports a default resolution,
    // and the EXIF resolution is the one to save. The caller may set it.
    bool resolutionOnlyInExif = false;
};

// Reads the metadata of a whole image file held in memory. False, with `out`
// empty (orientation 1), when the file carries none that Exiv2 can read or
// Exiv2 cannot parse it: that is no reason to refuse the picture.
bool gReadPhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out);

// Sets Exiv2 up (its messages muted, its XMP toolkit started), as the first
// read or write does. The decoding service calls it once before it forks, so
// that no decoding process repeats the work.
void gPreparePhotoMetadata();

// The metadata as one blob, and back. Deserialising checks every length and
// value and refuses (false, `out` untouched) a blob that is not exactly one
// well-formed record: it comes from the process that parsed the file.
std::vector<unsigned char> gSerialisePhotoMetadata(const gPhotoMetadata& metadata);
bool gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out);

enum class gPhotoMetadataWrite
{
    Written,            // the file with its metadata went to `write`, which answered true
    MetadataNotWritten, // the metadata could not be added; nothing went to `write`
    WriteFailed         // `write` answered false
};

// Adds the metadata to a freshly made TIFF of `width` x `height` pixels (the
// upright picture) held in memory, and hands the finished file to `write`
// (once, whole), so that the file is written once. The TIFF's own structure
// (size, samples, compression, strips, photometric, embedded ICC profile)
// stays as it is. EXIF, IPTC and XMP are written, with orientation 1, the new
// pixel size and an uncalibrated colour space in EXIF and XMP, and no
// thumbnail; the TIFF's resolution becomes the EXIF one (its sides exchanged
// for a turned picture) when `resolutionOnlyInExif` is set. Whatever metadata
// the file held before are replaced. The bytes of `tiff` may be changed in
// place, also when the metadata cannot be added (Exiv2's exceptions end
// there too): the caller then makes the file again without them or fails.
gPhotoMetadataWrite gWritePhotoMetadata(unsigned char* tiff, size_t size, const gPhotoMetadata& metadata, int width,
                                        int height, const std::function<bool(const unsigned char*, size_t)>& write);
