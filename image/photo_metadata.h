#pragma once
// Carrying a photograph's metadata (EXIF, IPTC, XMP) into the saved TIFF.
//
// FreeImage keeps only part of a camera file's metadata through a save, so
// the metadata are read from the source file's bytes with Exiv2 when it is
// decoded (in the decoding process, on an untrusted file), handed to the
// loading process as a checked blob, and written into the saved TIFF with
// Exiv2, corrected to describe the new pixels. No function here throws; Exiv2's
// own exceptions end in a false result.

#include "image/shared/camera_data_census.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// What is carried is bounded, so that a hostile or bloated file cannot make
// the save spend seconds on it: a part over its bound is left out whole (the
// XMP SDK's work grows with the square of the properties it finds side by
// side). Real camera files stay far below these.
constexpr size_t kMaxCarriedExifBytes = size_t(4) << 20;
constexpr size_t kMaxCarriedIptcBytes = size_t(1) << 20;
// Exiv2 spends some microseconds on each IPTC dataset it reads and writes.
constexpr size_t kMaxCarriedIptcDatasets = 10000;
constexpr size_t kMaxCarriedXmpBytes = size_t(2) << 20;
constexpr size_t kMaxCarriedXmpProperties = 50000;
// Properties of one schema or one structure; also the most schemas, and the
// most namespaces the properties are named in.
constexpr size_t kMaxCarriedXmpPropertiesTogether = 1000;
// Elements open at once: the XMP toolkit reads nested elements recursively.
constexpr size_t kMaxCarriedXmpDepth = 100;
// The names of the namespaces, counted once for each property named in them
// (gXmpPropertyCount::namespaceBytes): the XMP toolkit keeps a copy of the
// name with every property it reads, so a long name given to many
// properties takes gigabytes. Real packets stay below 3 MB (50000 properties
// in names of 60 bytes).
constexpr size_t kMaxCarriedXmpNamespaceBytes = size_t(16) << 20;

// Why a part of the photograph's metadata was left out when it was read
// (bits of gPhotoMetadata::leftOut).
enum gPhotoMetadataLeftOut : unsigned
{
    kLeftOutXmpUnreadable = 1u << 0, // the packet is no XMP Exiv2 can read (damaged XML, a DOCTYPE)
    kLeftOutXmpTooLarge = 1u << 1,   // over kMaxCarriedXmpBytes
    // Over a bound counted from the packet's text: the properties in all or
    // under one parent, the namespaces, their names' bytes, or the nesting depth.
    kLeftOutXmpTooManyProperties = 1u << 2,
    kLeftOutExifTooLarge = 1u << 3,        // over kMaxCarriedExifBytes
    kLeftOutIptcTooLarge = 1u << 4,        // over kMaxCarriedIptcBytes
    kLeftOutExifDamaged = 1u << 5,         // its first directory or its whole break what gTiffStructureSound checks
    kLeftOutIptcDamaged = 1u << 6,         // its datasets break the structure gIptcStructureSound checks
    kLeftOutIptcTooManyDatasets = 1u << 7, // over kMaxCarriedIptcDatasets
    // Only its last dataset, which runs past the IPTC's end: the datasets
    // before it are carried.
    kLeftOutIptcLastDatasetDamaged = 1u << 8,
    kLeftOutAll = (1u << 9) - 1
};

struct gPhotoMetadata
{
    // Exiv2's EXIF encoding, as a TIFF holds it (a TIFF structure, of up to
    // kMaxCarriedExifBytes, not cut to a JPEG segment's 64 KB), thumbnail removed.
    std::vector<unsigned char> exif;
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
    // The parts left out when the file was read (gPhotoMetadataLeftOut bits),
    // for the save to tell.
    unsigned leftOut = 0;
    // The tags the photograph had, from the raw entries of its EXIF block
    // where the file's bytes show them (a JPEG's or a TIFF's), else from what
    // Exiv2 read: what the saved file's are compared with.
    gCameraCensus census;
};

// Reads the metadata of a whole image file held in memory. False, with `out`
// empty (orientation 1), when the file carries none that Exiv2 can read or
// Exiv2 cannot parse it: that is no reason to refuse the picture. A part over
// its bound, IPTC whose structure is damaged (of a JPEG's, only a last
// dataset that runs past the IPTC's end when the others are whole), and an
// XMP packet Exiv2 cannot read, are left out alone and named in `leftOut`.
// Of the EXIF, tags whose value Exiv2 could not read are left out, and what
// breaks its structure by the smallest whole part (gLeaveOutBrokenParts), the
// whole named in `leftOut` only when nothing could be kept; a JPEG's EXIF
// that Exiv2 cannot read at all is left out so, the IPTC and XMP read
// without it. Of a JPEG's EXIF segments, the one gFindExifBlock takes is
// read; the tags of the others that it lacks count among the photograph's
// (`census`). The orientation is still read from its own tag when that is sound
// (one SHORT or LONG of 1-8).
bool gReadPhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out);

// Sets Exiv2 up (its messages muted, its XMP toolkit started), as the first
// read or write does. The decoding service calls it once before it forks, so
// that no decoding process repeats the work.
void gPreparePhotoMetadata();

// The metadata as one blob, and back. Deserialising checks every length and
// value and refuses (false, `out` untouched) a blob that is not exactly one
// well-formed record (its magic, lengths, orientation, flags, resolution).
// A part that breaks a bound or a structure the reading holds (EXIF
// directories within their block, whole IPTC datasets, the XMP property
// bounds counted from the packet's text) is left out alone, named in
// `leftOut`, before Exiv2 reads anything of it: the blob comes from the
// process that parsed the file. Of the EXIF, only what breaks the structure
// is left out, by the smallest whole part, as when the file was read. Neither throws; serialising gives an empty
// blob when there is no memory for it.
std::vector<unsigned char> gSerialisePhotoMetadata(const gPhotoMetadata& metadata);
bool gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size, gPhotoMetadata* out);

enum class gPhotoMetadataWrite
{
    Written,            // the file with its metadata went to `write`, which answered true
    WrittenWithoutXmp,  // the same, but for the XMP packet, which could not be read and was left out
    MetadataNotWritten, // the metadata could not be added; nothing went to `write`
    WriteFailed         // `write` answered false
};

// Adds the metadata to a freshly made TIFF of `width` x `height` pixels (the
// upright picture) held in memory, and hands the finished file to `write`
// (once, whole), so that the file is written once. The TIFF's own structure
// (size, samples, compression, strips, photometric, embedded ICC profile)
// stays as it is. EXIF, IPTC and XMP are written, with orientation 1, the new
// pixel size and an uncalibrated colour space in EXIF and XMP, and no
// thumbnail; an XMP packet that cannot be read is left out, the rest still
// written (no packet of the file's is kept then). Metadata that break the
// bounds or structures deserialising checks are not written, nor is
// anything when metadata the TIFF already holds break them: Exiv2 reads
// those too. When Exiv2 cannot write them all, the parts
// are left out one more at a time until it can: the EXIF's maker's note, its
// EXIF directory, its GPS directory, the whole EXIF, then the IPTC. The
// TIFF's resolution becomes the EXIF one (its sides exchanged
// for a turned picture) when `resolutionOnlyInExif` is set. Whatever metadata
// the file held before are replaced. The bytes of `tiff` may be changed in
// place, also when the metadata cannot be added (Exiv2's exceptions end
// there too): the caller then makes the file again without them or fails.
// `lost`, when given, is told what the finished file's EXIF lacks of the
// photograph's tags (`metadata.census`), read from the file's bytes.
gPhotoMetadataWrite gWritePhotoMetadata(unsigned char* tiff, size_t size, const gPhotoMetadata& metadata, int width,
                                        int height, const std::function<bool(const unsigned char*, size_t)>& write,
                                        std::vector<gCameraGroupLoss>* lost = nullptr);
