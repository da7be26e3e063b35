#pragma once
// Carrying a photograph's metadata (EXIF, IPTC, XMP) into the saved TIFF.
//
// FreeImage keeps only part of a camera file's metadata through a save, so
// the metadata are read from the source file's bytes when it is decoded (in
// the decoding process, on an untrusted file: camera_data_read.h), handed to
// the loading process as a blob that it checks (camera_data_blob.h), and
// written into the saved TIFF, the EXIF block as the camera wrote it and
// the rest describing the new pixels (camera_data_write.h); the XMP is
// corrected for them where it is read. This header
// holds what the three share: the metadata and their bounds. No function of
// theirs throws. Only the decoding process reads camera data with Exiv2 (the
// IPTC and the XMP, which it sends as Exiv2 writes them again); there its
// exceptions end in a false result, or in the part left out.

#include "image/camera_data/camera_block_plan.h"
#include "image/camera_data/camera_data_census.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What is carried is bounded, so that a hostile or bloated file cannot make
// the load or the save spend seconds on it: a part over its bound is left
// out whole. Real camera files stay far below these.
constexpr size_t kMaxCarriedExifBytes = size_t(4) << 20;
constexpr size_t kMaxCarriedIptcBytes = size_t(1) << 20;
// The decoding process's Exiv2 spends some microseconds on each IPTC dataset
// it reads and writes.
constexpr size_t kMaxCarriedIptcDatasets = 10000;
constexpr size_t kMaxCarriedXmpBytes = size_t(2) << 20;
// The XMP's bounds are counted from its text (gXmpPropertyCount) before any
// XML parser reads it, and set from what the decoding process spends on a
// packet at each bound (bench/bench_xmp_parse.cpp: Exiv2 reading it, and
// writing it anew): the costliest shapes within them take a few tens of
// milliseconds, a small part of the five seconds the least decode may take
// (decode_time_limits.h), which hold for a processor three times slower and
// busy. Real packets, cameras' and editors', stay far below them.
// Elements and attributes: Exiv2 spends some microseconds on each (an
// array's items cost the most: 10000 take it about 20 ms).
constexpr size_t kMaxCarriedXmpNodes = 10000;
// The steps that find the properties by their paths: the XMP toolkit looks
// each one up among the properties its parent already holds, so that its
// work grows with the square of the properties side by side (1000 in one
// schema take about 12 ms; 62 structures of 100 fields, about 25 ms).
constexpr size_t kMaxCarriedXmpLookups = 500000;
// The namespaces the properties are named in: Exiv2 and the XMP toolkit
// look each one up among those they know (200 take about 4 ms).
constexpr size_t kMaxCarriedXmpNamespaces = 200;
// Elements open at once: the XMP toolkit reads nested elements recursively.
constexpr size_t kMaxCarriedXmpDepth = 100;
// The names of the namespaces, counted once for each property named in them
// (gXmpPropertyCount::namespaceBytes): the XMP toolkit copies and compares
// the name with every property it reads, so a long name given to many
// properties takes time and memory by the megabyte (at the bound, about
// 20 ms). Real packets stay below 1 MB: 10000 properties in names of 100
// bytes.
constexpr size_t kMaxCarriedXmpNamespaceBytes = size_t(2) << 20;

// Why a part of the photograph's metadata was left out when it was read
// (bits of gPhotoMetadata::leftOut).
enum gPhotoMetadataLeftOut : unsigned
{
    // The packet is no XMP the decoding process could read (damaged XML, a
    // document type declaration), or text no sound decoding process sends
    // (gXmpSentLeftOut).
    kLeftOutXmpUnreadable = 1u << 0,
    kLeftOutXmpTooLarge = 1u << 1, // over kMaxCarriedXmpBytes
    // Over a bound counted from the packet's text: its elements and
    // attributes, the lookups of its properties, their namespaces, or those
    // namespaces' names.
    kLeftOutXmpTooManyProperties = 1u << 2,
    kLeftOutExifTooLarge = 1u << 3,        // over kMaxCarriedExifBytes
    kLeftOutIptcTooLarge = 1u << 4,        // over kMaxCarriedIptcBytes
    kLeftOutExifDamaged = 1u << 5,         // no TIFF structure where it was found, or its walk (gWalkTiff) keeps none
    kLeftOutIptcDamaged = 1u << 6,         // its datasets break the structure gIptcStructureSound checks
    kLeftOutIptcTooManyDatasets = 1u << 7, // over kMaxCarriedIptcDatasets
    // Only its last dataset, which runs past the IPTC's end: the datasets
    // before it are carried.
    kLeftOutIptcLastDatasetDamaged = 1u << 8,
    kLeftOutXmpTooDeep = 1u << 9, // elements nested over kMaxCarriedXmpDepth deep
    // All of a BigTIFF's: its directories' offsets are of 64 bits, which a
    // saved TIFF's are not, and its camera data are carried at their own
    // offsets or not at all.
    kLeftOutBigTiff = 1u << 10,
    // One of two copies of the IPTC record that differ (a TIFF's IPTC entry
    // and the IPTC among its Photoshop resources): the other is carried.
    kLeftOutIptcOtherCopy = 1u << 11,
    kLeftOutAll = (1u << 12) - 1
};

struct gPhotoMetadata
{
    // The photograph's EXIF block byte for byte as its file holds it (a TIFF
    // structure of up to kMaxCarriedExifBytes: a JPEG's segment after
    // "Exif\0\0", a PNG's or WebP's chunk or text, a TIFF's bytes from its
    // header to the end of its camera data), never changed: what the
    // loader's check leaves out of it is left out of its plan.
    std::vector<unsigned char> exif;
    // A TIFF's picture, where it lies between its camera data: those bytes
    // of the block are not in `exif`, which holds the bytes before them and
    // then those after (tiff_bytes.h). Only camera data count against the
    // block's bound.
    gTiffHole exifHole;
    std::vector<unsigned char> iptc; // IPTC IIM datasets as the decoding process wrote them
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
    // and the EXIF resolution is the one to save. The decoder sets it, and
    // it travels with the rest through the check.
    bool resolutionOnlyInExif = false;
    // The parts left out when the file was read (gPhotoMetadataLeftOut bits),
    // for the save to tell.
    unsigned leftOut = 0;
    // The tags the photograph had, from the raw entries of its EXIF block:
    // what the saved file keeps of them is compared with these.
    gCameraCensus census;
    // The camera makers' own JPEG segments the photograph had
    // (gMakerSegment bits), which no saved file carries.
    unsigned makerSegments = 0;
};

class gCheckedPhotoMetadata;

// The check of the metadata handed from the decoding process
// (camera_data_blob.h); null when it refuses them.
std::unique_ptr<gCheckedPhotoMetadata> gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size,
                                                                 uint64_t sourceBytes);

// Metadata that passed the loader's one check of them, which the save takes
// as they are without checking them again. Only that check makes them, so
// metadata built or changed anywhere else cannot reach the save: they are
// read here, never changed. Copies are as checked as their original.
class gCheckedPhotoMetadata
{
public:
    const gPhotoMetadata& Metadata() const
    {
        return m_metadata;
    }
    // What the save makes of the EXIF block (empty when it has none).
    const gCameraBlockPlan& Plan() const
    {
        return m_plan;
    }
    // The EXIF block's header says "MM" (no block: false).
    bool ExifBigEndian() const
    {
        return m_metadata.exif.size() >= 2 && m_metadata.exif[0] == 'M' && m_metadata.exif[1] == 'M';
    }

private:
    gCheckedPhotoMetadata(gPhotoMetadata metadata, gCameraBlockPlan plan)
        : m_metadata(std::move(metadata)), m_plan(std::move(plan))
    {
    }
    friend std::unique_ptr<gCheckedPhotoMetadata> gDeserialisePhotoMetadata(const unsigned char* bytes, size_t size,
                                                                            uint64_t sourceBytes);

    gPhotoMetadata m_metadata;
    gCameraBlockPlan m_plan;
};
