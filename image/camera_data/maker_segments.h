#pragma once
// The camera makers' own data that some JPEGs keep in APPn segments of their
// own, outside the EXIF: a TIFF has no place for JPEG segments, so a save
// cannot carry them. The decoding process notes which kinds the photograph
// had (gPhotoMetadata::makerSegments), the loader's check takes only these
// bits, and the save names each kind once.
//
// A kind counts when its segment is known by its marker and the name at its
// start as a camera maker's own format (it holds what the camera recorded:
// settings, thermal readings, motion data). Segments of standard formats are
// not counted, whether the save carries them (EXIF, XMP, Photoshop's IPTC, a
// colour profile) or they hold no camera data (JFIF, Adobe's, previews and
// their indexes such as MPF and FlashPix's screen nail, an editor's comments
// or settings); nor is an APPn segment of no known name.

enum gMakerSegment : unsigned
{
    kMakerSegmentCanonCiff = 1u << 0,    // APP0, a CIFF heap: "II" or "MM", 4 bytes, "HEAPJPGM"
    kMakerSegmentFlir = 1u << 1,         // APP1 "FLIR\0": a thermal camera's readings
    kMakerSegmentCasioQvci = 1u << 2,    // APP1 "QVCI\0"
    kMakerSegmentInfiRay = 1u << 3,      // APP2 of 4 bytes then "IJPEG\0": a thermal camera's, with APP3-APP9 after it
    kMakerSegmentKodakMeta = 1u << 4,    // APP3 "Meta\0\0", "META\0\0" or "Exif\0\0"
    kMakerSegmentRicohRmeta = 1u << 5,   // APP5 "RMETA\0"
    kMakerSegmentGoPro = 1u << 6,        // APP6 "GoPro\0"
    kMakerSegmentHpTdhd = 1u << 7,       // APP6 "TDHD" and its version 1
    kMakerSegmentPentax = 1u << 8,       // APP7 "PENTAX \0"
    kMakerSegmentHuawei = 1u << 9,       // APP7 "HUAWEI\0\0"
    kMakerSegmentQualcomm = 1u << 10,    // APP7 "\x1aQualcomm Camera Attributes"
    kMakerSegmentPictureInfo = 1u << 11, // APP12 text with "[picture info]" near its start
    kMakerSegmentScalado = 1u << 12,     // APP4 "SCALADO\0": a phone camera's, in parts counted after the name
    kMakerSegmentsAll = (1u << 13) - 1
};

// The kinds' names, in the order of their bits, as the save's warning gives
// them to a photographer.
constexpr const char* kMakerSegmentNames[] = {"Canon CIFF",  "FLIR",         "Casio QVCI", "InfiRay", "Kodak Meta",
                                              "Ricoh RMETA", "GoPro",        "HP TDHD",    "Pentax",  "Huawei",
                                              "Qualcomm",    "Picture Info", "Scalado"};
static_assert(kMakerSegmentsAll == (1u << (sizeof kMakerSegmentNames / sizeof kMakerSegmentNames[0])) - 1,
              "a bit for each name");
