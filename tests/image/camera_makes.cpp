// The toolkit before FreeImage, which defines _WINDOWS_.
#include "image/image.h"
#include "tests/support/log_recorder.h"

#include "tests/image/camera_makes.h"
#include "tests/image/png_bytes.h"
#include "tests/image/save_grey.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <deque>
#include <cstring>
#include <iterator>
#include <memory>

namespace
{

// What every camera file carries, in its EXIF directory and beside it.
const std::vector<gFixtureTag> kCommonTags = {
    {"Exif.Image.Model", Exiv2::asciiString, "Model 7"},
    {"Exif.Image.DateTime", Exiv2::asciiString, "2021:06:05 14:03:22"},
    {"Exif.Photo.ExposureTime", Exiv2::unsignedRational, "1/125"},
    {"Exif.Photo.FNumber", Exiv2::unsignedRational, "28/10"},
    {"Exif.Photo.ISOSpeedRatings", Exiv2::unsignedShort, "200"},
    {"Exif.Photo.DateTimeOriginal", Exiv2::asciiString, "2021:06:05 14:03:22"},
    {"Exif.Photo.ExifVersion", Exiv2::undefined, "48 50 51 48"},
    {"Exif.Photo.FocalLength", Exiv2::unsignedRational, "58/10"},
    {"Exif.GPSInfo.GPSLatitudeRef", Exiv2::asciiString, "N"},
    {"Exif.GPSInfo.GPSLatitude", Exiv2::unsignedRational, "52/1 31/1 1234/100"},
    {"Exif.Iop.InteroperabilityIndex", Exiv2::asciiString, "R98"},
};

// The tags of the EXIF directory that cameras and editors also put in the
// first directory, where FreeImage's TIFF writer cannot take them.
const std::vector<gFixtureTag> kExifTagsInFirstDirectory = {
    {"Exif.Image.ExposureTime", Exiv2::unsignedRational, "1/125"},
    {"Exif.Image.FNumber", Exiv2::unsignedRational, "28/10"},
    {"Exif.Image.ISOSpeedRatings", Exiv2::unsignedShort, "200"},
    {"Exif.Image.DateTimeOriginal", Exiv2::asciiString, "2021:06:05 14:03:22"},
    {"Exif.Image.0x9286", Exiv2::undefined, "65 83 67 73 73 0 0 0 100 117 115 107"}, // UserComment
    {"Exif.Image.0xa401", Exiv2::unsignedShort, "0"},                                // CustomRendered
    {"Exif.Image.0xa402", Exiv2::unsignedShort, "0"},                                // ExposureMode
    {"Exif.Image.0xa403", Exiv2::unsignedShort, "0"},                                // WhiteBalance
    {"Exif.Image.0xa404", Exiv2::unsignedRational, "0/100"},                         // DigitalZoomRatio
    {"Exif.Image.0xa405", Exiv2::unsignedShort, "35"},                               // FocalLengthIn35mmFilm
    {"Exif.Image.0xa406", Exiv2::unsignedShort, "0"},                                // SceneCaptureType
    {"Exif.Image.0xa407", Exiv2::unsignedShort, "0"},                                // GainControl
    {"Exif.Image.0xa408", Exiv2::unsignedShort, "0"},                                // Contrast
    {"Exif.Image.0xa409", Exiv2::unsignedShort, "0"},                                // Saturation
    {"Exif.Image.0xa40a", Exiv2::unsignedShort, "0"},                                // Sharpness
    {"Exif.Image.0xa40b", Exiv2::undefined, "1 2 3 4 5 6"},                          // DeviceSettingDescription
    {"Exif.Image.0xa40c", Exiv2::unsignedShort, "2"},                                // SubjectDistanceRange
};

// GeoTIFF's tags, which a TIFF source carries in its first directory.
const std::vector<gFixtureTag> kGeoTiffTags = {
    {"Exif.Image.0x830e", Exiv2::tiffDouble, "0.5 0.5 0"},                        // ModelPixelScale
    {"Exif.Image.0x8482", Exiv2::tiffDouble, "0 0 0 440720 3751320 0"},           // ModelTiepoint
    {"Exif.Image.0x87af", Exiv2::unsignedShort, "1 1 0 2 1024 0 1 1 1025 0 1 1"}, // GeoKeyDirectory
    {"Exif.Image.0x87b1", Exiv2::asciiString, "WGS 84|"},                         // GeoAsciiParams
};

// Keeps the order of the parts and does not look for a key given twice. PutTags adds what it is
// given, so a key that stands in two of the lists would stand twice in the file.
std::vector<gFixtureTag> Joined(std::initializer_list<std::vector<gFixtureTag>> parts)
{
    std::vector<gFixtureTag> all;
    for (const std::vector<gFixtureTag>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A list of one tag, so that Joined can put the make before the other lists. Exiv2 goes by the
// make when it reads a makers' note, so the make must fit the note's tags.
std::vector<gFixtureTag> Make(const char* make)
{
    return {{"Exif.Image.Make", Exiv2::asciiString, make}};
}

// Each makers' note with tags of its own directory (values inside their
// entries and out of them) and, where the make has them, of its arrays.
const std::vector<gFixtureTag> kCanonNote = {
    {"Exif.Canon.ImageType", Exiv2::asciiString, "IMG:PowerShot A520 JPEG"},
    {"Exif.Canon.FirmwareVersion", Exiv2::asciiString, "Firmware Version 1.00"},
    {"Exif.Canon.ModelID", Exiv2::unsignedLong, "23330816"},
    {"Exif.CanonCs.Macro", Exiv2::signedShort, "2"},
    {"Exif.CanonCs.Quality", Exiv2::signedShort, "3"},
    {"Exif.CanonCs.FocusMode", Exiv2::signedShort, "0"},
    {"Exif.CanonCs.EasyMode", Exiv2::signedShort, "0"},
    {"Exif.CanonSi.ISOSpeed", Exiv2::unsignedShort, "160"},
    {"Exif.CanonSi.WhiteBalance", Exiv2::unsignedShort, "1"},
};
// An Ascii value is stored with a closing zero: "FINE   " is 7 characters and so takes 8 bytes,
// which lie outside its entry, while the two shorts of "0 200" take 4 and stay inside it.
const std::vector<gFixtureTag> kNikonNote = {
    {"Exif.Nikon3.Version", Exiv2::undefined, "48 50 49 48"},
    {"Exif.Nikon3.ISOSpeed", Exiv2::unsignedShort, "0 200"},
    {"Exif.Nikon3.Quality", Exiv2::asciiString, "FINE   "},
    {"Exif.Nikon3.WhiteBalance", Exiv2::asciiString, "AUTO        "},
    {"Exif.Nikon3.Focus", Exiv2::asciiString, "AF-S  "},
    {"Exif.Nikon3.SerialNumber", Exiv2::asciiString, "2010633"},
};
// Each value is one unsigned long, whose 4 bytes just fill the value field of an entry, so no tag
// of this note needs an offset.
const std::vector<gFixtureTag> kSonyNote = {
    {"Exif.Sony1.Quality", Exiv2::unsignedLong, "2"},
    {"Exif.Sony1.WhiteBalance", Exiv2::unsignedLong, "16"},
    {"Exif.Sony1.SceneMode", Exiv2::unsignedLong, "0"},
    {"Exif.Sony1.ImageStabilization", Exiv2::unsignedLong, "1"},
};
// The two shorts stay in their entries; the 12 bytes of CameraID and the 8 of the rational lie
// outside them.
const std::vector<gFixtureTag> kOlympusNote = {
    {"Exif.Olympus.Quality", Exiv2::unsignedShort, "2"},
    {"Exif.Olympus.Macro", Exiv2::unsignedShort, "0"},
    {"Exif.Olympus.CameraID", Exiv2::undefined, "79 76 89 77 80 85 83 32 68 73 71 73"},
    {"Exif.Olympus.DigitalZoom", Exiv2::unsignedRational, "0/100"},
};
// Version, at 4 bytes, is the largest value that still fits an entry; "NORMAL " takes 8 with its
// closing zero and needs an offset.
const std::vector<gFixtureTag> kFujifilmNote = {
    {"Exif.Fujifilm.Version", Exiv2::undefined, "48 49 51 48"},
    {"Exif.Fujifilm.Quality", Exiv2::asciiString, "NORMAL "},
    {"Exif.Fujifilm.Sharpness", Exiv2::unsignedShort, "3"},
    {"Exif.Fujifilm.WhiteBalance", Exiv2::unsignedShort, "0"},
};
// The serial number has 13 bytes, an odd length that must lie outside its entry; the other three
// are shorts inside theirs.
const std::vector<gFixtureTag> kPanasonicNote = {
    {"Exif.Panasonic.Quality", Exiv2::unsignedShort, "2"},
    {"Exif.Panasonic.WhiteBalance", Exiv2::unsignedShort, "1"},
    {"Exif.Panasonic.FocusMode", Exiv2::unsignedShort, "1"},
    {"Exif.Panasonic.InternalSerialNumber", Exiv2::undefined, "70 53 49 48 53 49 50 48 49 51 49 57 50"},
};
// No value is longer than 4 bytes, so all of them stay in their entries.
const std::vector<gFixtureTag> kPentaxNote = {
    {"Exif.Pentax.Version", Exiv2::unsignedByte, "3 0 0 0"},
    {"Exif.Pentax.Quality", Exiv2::unsignedShort, "1"},
    {"Exif.Pentax.ISO", Exiv2::unsignedShort, "6"},
    {"Exif.Pentax.Date", Exiv2::undefined, "7 213 6 5"},
};

// Exiv2 reads a Minolta note only in the order of the block around it, and
// keeps none of its bytes when it cannot.
const char* const kMinolta = "Minolta Co., Ltd.";
// The keys give the tags by number. PrintIM (12 bytes) and the last text (16 characters and a
// zero) lie outside their entries, so MoveNoteOffsets has offsets to move here.
const std::vector<gFixtureTag> kMinoltaNote = {
    {"Exif.Minolta.0x0000", Exiv2::undefined, "77 76 84 48"},                            // Version
    {"Exif.Minolta.0x0040", Exiv2::unsignedLong, "2396300"},                             // CompressedImageSize
    {"Exif.Minolta.0x0e00", Exiv2::undefined, "80 114 105 110 116 73 77 0 48 49 48 48"}, // PrintIM
    {"Exif.Minolta.0x0101", Exiv2::asciiString, "Minolta DiMAGE 7"},
};

// A makers' note as CameraFiles combines it with each container and byte order. The three texts
// and the tags belong together: a make that does not fit the tags' group would give a file whose
// note Exiv2 does not read back as that group.
struct gNote
{
    // Starts the name of the test case, as in "Canon JPEG, II".
    const char* name;
    // The value written as Exif.Image.Make.
    const char* make;
    // Exiv2's group for the note's main directory, handed on in gCameraFile. Canon's arrays have
    // groups of their own (CanonCs, CanonSi) and are not named here.
    const char* group;
    // Points at one of the lists above and does not own it; they live as long as the program.
    const std::vector<gFixtureTag>* tags;
};

// CameraFiles makes six files of each row, three containers in two byte orders, so the seven rows
// give 42 files. Minolta is not among them: its note is only used left in an order other than its
// block's.
const gNote kNotes[] = {
    {"Canon", "Canon", "Canon", &kCanonNote},
    {"Nikon type 3", "NIKON CORPORATION", "Nikon3", &kNikonNote},
    {"Sony", "SONY", "Sony1", &kSonyNote},
    {"Olympus", "OLYMPUS OPTICAL CO.,LTD", "Olympus", &kOlympusNote},
    {"Fujifilm", "FUJIFILM", "Fujifilm", &kFujifilmNote},
    {"Panasonic", "Panasonic", "Panasonic", &kPanasonicNote},
    {"Pentax", "PENTAX Corporation", "Pentax", &kPentaxNote},
};

// A value that cannot be read fails the test and ends this function only: the caller goes on with
// the tags added so far.
void PutTags(Exiv2::ExifData* exif, const std::vector<gFixtureTag>& tags)
{
    for (const gFixtureTag& tag : tags)
    {
        // The type decides how the text is read: as unsignedRational, "28/10" is one value and
        // "52/1 31/1 1234/100" three.
        Exiv2::Value::AutoPtr value = Exiv2::Value::create(tag.type);
        ASSERT_EQ(value->read(tag.value), 0) << tag.key;
        // Exiv2 copies the value, so the pointer keeps its own and frees it at the end of the
        // turn. add() appends and does not replace a tag of the same key.
        exif->add(Exiv2::ExifKey(tag.key), value.get());
    }
}

// A 40 x 30 RGB TIFF as the TIFF library writes it, in `order`.
void WriteTiffPixels(const std::string& path, Exiv2::ByteOrder order)
{
    // In the TIFF library's modes the second letter is the byte order: "b" is big-endian here, not
    // binary, and "l" little-endian.
    TIFF* tiff = TIFFOpen(path.c_str(), order == Exiv2::bigEndian ? "wb" : "wl");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 30);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // All 30 rows go into a single strip of 40 * 3 * 30 = 3600 bytes.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 30);
    for (int y = 0; y < 30; ++y)
    {
        unsigned char row[40 * 3];
        for (int x = 0; x < 40; ++x)
        {
            row[3 * x] = static_cast<unsigned char>(FixtureRed(x, y));
            row[3 * x + 1] = static_cast<unsigned char>(FixtureGreen(x, y));
            row[3 * x + 2] = static_cast<unsigned char>(FixtureBlue(x, y));
        }
        TIFFWriteScanline(tiff, row, static_cast<uint32_t>(y), 0);
    }
    // Closing writes the directory after the pixels. Before that the file is no whole TIFF, and
    // WriteCameraFile opens it with Exiv2 right afterwards.
    TIFFClose(tiff);
}

// The two letters a TIFF header begins with in that order; used here in the names of the test
// cases.
const char* OrderName(Exiv2::ByteOrder order)
{
    return order == Exiv2::bigEndian ? "MM" : "II";
}

// The makers' note of a JPEG in `order` of the make and tags given, as its
// bytes; `at` is where it stood in that JPEG's EXIF, from which its offsets
// count.
std::vector<Exiv2::byte> NoteOf(const gFixtureFolder& folder, const char* make, const std::vector<gFixtureTag>& tags,
                                Exiv2::ByteOrder order, uint32_t* at)
{
    // A file of its own, as WriteCameraFile has its camera.jpg or camera.tif half made in the same
    // folder while it asks for the note.
    const std::string path = folder.File("note.jpg");
    EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_JPEG, path));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    // The make goes in with the note's tags because the note is read back below, which Exiv2 does
    // by the make.
    PutTags(&exif, Joined({Make(make), tags}));
    image->setExifData(exif);
    image->setByteOrder(order);
    image->writeMetadata();
    // Read anew because the note's bytes and its place come into being with the write:
    // Exif.MakerNote.Offset is a key that Exiv2 makes up while reading, not a tag of the file.
    image->readMetadata();
    Exiv2::ExifData::const_iterator note = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    Exiv2::ExifData::const_iterator offset = image->exifData().findKey(Exiv2::ExifKey("Exif.MakerNote.Offset"));
    if (note == image->exifData().end() || offset == image->exifData().end())
    {
        ADD_FAILURE() << "no makers' note, or no offset of it";
        return {};
    }
    *at = static_cast<uint32_t>(offset->toLong());
    // The byte order given to copy() has no effect on a value of plain bytes; the numbers in the
    // note stay in `order`.
    std::vector<Exiv2::byte> bytes(note->size());
    note->copy(bytes.data(), Exiv2::littleEndian);
    // Canon ends its note with a TIFF header of the note's order and the
    // offset of the note itself, which Exiv2 does not write.
    if (std::strcmp(make, "Canon") == 0)
    {
        const bool little = order == Exiv2::littleEndian;
        const unsigned char header[] = {'I', 'I', 42, 0, 'M', 'M', 0, 42};
        // Takes one half of the array: its first four bytes for a little-endian note, its last
        // four for a big-endian one.
        bytes.insert(bytes.end(), header + (little ? 0 : 4), header + (little ? 4 : 8));
        // Writes the offset in the note's order. For an offset of 0x012C the bytes are 2C 01 00 00
        // in little-endian and 00 00 01 2C in big-endian. MoveNoteOffsets later looks for this
        // number at the note's end.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(*at >> (little ? 8 * i : 8 * (3 - i))));
    }
    // The offsets inside still count for the place in `at`. Put elsewhere, the note needs
    // MoveNoteOffsets.
    return bytes;
}

// Reads `length` bytes, at most 4, as an unsigned number: 01 02 is 513 in little-endian and 258 in
// big-endian. It checks no bounds; the caller must know that the bytes are there.
uint32_t Number(const unsigned char* bytes, int length, bool little)
{
    uint32_t value = 0;
    for (int i = 0; i < length; ++i)
        value |= uint32_t(bytes[little ? i : length - 1 - i]) << (8 * i);
    return value;
}

// Writes four bytes in every case, so it serves for offsets and lengths but not for the 16-bit
// fields of a directory.
void PutNumber(unsigned char* bytes, uint32_t value, bool little)
{
    for (int i = 0; i < 4; ++i)
        bytes[little ? i : 3 - i] = static_cast<unsigned char>(value >> (8 * i));
}

// Bytes for one value of each TIFF field type, by the type's number from 1 (byte) to 13 (directory
// offset); 0 is no type.
const uint32_t kTypeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// How many bytes the value of a directory entry takes: its type is at byte 2, its count at byte 4.
// Eight Ascii characters give 1 * 8 = 8, three rationals 8 * 3 = 24. A type past the table gives
// 0, which the callers treat like a value inside its entry.
uint32_t ValueBytes(const unsigned char* entry, bool little)
{
    const uint32_t type = Number(entry + 2, 2, little);
    return type < 14 ? kTypeSizes[type] * Number(entry + 4, 4, little) : 0;
}

// The offsets of the note in the JPEG at `path`, moved from where they
// counted (`from`) to where the note now stands: what an editor does that
// turns a JPEG's EXIF round and leaves the note's order.
void MoveNoteOffsets(const std::string& path, uint32_t from, bool noteLittle)
{
    // The note must begin with its directory and count its offsets from the TIFF header, as the
    // notes of Canon and Minolta given to it do. A make that puts a header of its own before the
    // directory would be read wrongly here.
    std::vector<unsigned char> file = ReadBytes(path);
    size_t tiff = 0;
    uint32_t size = 0;
    // MakersNoteAt follows the block around the note in the block's own order; `noteLittle` is
    // only for what is inside the note.
    const uint32_t to = MakersNoteAt(file, &tiff, &size);
    ASSERT_NE(to, 0u);
    unsigned char* note = file.data() + tiff + to;
    for (uint32_t i = 0; i < Number(note, 2, noteLittle); ++i)
    {
        unsigned char* entry = note + 2 + 12 * i;
        // Only a value over 4 bytes has an offset in this field; a shorter one stands there itself
        // and would be spoilt. With the note moved from 300 to 420, an offset of 350 becomes 470.
        // Unsigned arithmetic wraps, so a move towards the start comes out right too.
        if (ValueBytes(entry, noteLittle) > 4)
            PutNumber(entry + 8, Number(entry + 8, 4, noteLittle) - from + to, noteLittle);
    }
    // The end of a Canon note as NoteOf builds it: the last four bytes repeat where the note
    // stood. They are changed only when they hold exactly that number, so a note with another end
    // keeps it.
    if (size >= 8 && Number(note + size - 4, 4, noteLittle) == from)
        PutNumber(note + size - 4, to, noteLittle);
    WriteBytes(path, file);
}

// A PNG as FreeImage writes it, with `block` in an eXIf chunk after its
// header chunk.
void WritePngWithExif(const std::string& path, const std::vector<unsigned char>& block)
{
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_PNG, path));
    std::vector<unsigned char> png = ReadBytes(path);
    // The signature takes 8 bytes and the header chunk 25: length 4, name 4, data 13, checksum 4.
    // The new chunk goes in at byte 33, since a PNG's header chunk must stay first.
    const size_t afterHeader = 8 + 25;
    const testpng::gBytes chunk = testpng::Chunk("eXIf", block);
    png.insert(png.begin() + afterHeader, chunk.begin(), chunk.end());
    WriteBytes(path, png);
}

// A JPEG 2000 file as FreeImage writes it, with `block` in a "uuid" box of
// EXIF after its codestream, as cameras and editors put it there. (Of 64 x 48
// pixels: FreeImage's writer codes no side under 32.)
void WriteJp2WithExif(const std::string& path, const std::vector<unsigned char>& block)
{
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 64, 48), FIF_JP2, path));
    std::vector<unsigned char> jp2 = ReadBytes(path);
    // The box's identifier is these 16 characters taken as bytes, and MakersNoteAt finds the block
    // by the same text.
    const std::string uuid = "JpgTiffExif->JP2";
    // A box's length counts the whole box, its own length and name (8 bytes) included: a block of
    // 100 bytes gives 8 + 16 + 100 = 124.
    const size_t length = 8 + uuid.size() + block.size();
    // Highest byte first, as JPEG 2000 stores its numbers: 124 becomes 00 00 00 7C.
    for (int shift = 24; shift >= 0; shift -= 8)
        jp2.push_back(static_cast<unsigned char>(length >> shift));
    jp2.insert(jp2.end(), {'u', 'u', 'i', 'd'});
    jp2.insert(jp2.end(), uuid.begin(), uuid.end());
    jp2.insert(jp2.end(), block.begin(), block.end());
    WriteBytes(path, jp2);
}

// A WebP as FreeImage writes it, given EXIF by Exiv2, whose EXIF chunk then
// holds `block` as it is.
void WriteWebpWithExif(const std::string& path, const std::vector<unsigned char>& block)
{
    ASSERT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_WEBP, path));
    {
        // The image lives in a scope of its own, so Exiv2 is done with the file before its bytes
        // are read and written below.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        Exiv2::ExifData exif;
        // A tag to make Exiv2 write an EXIF chunk, along with what the container needs around it.
        // The chunk is then exchanged whole, so nothing of this make stays unless `block` has it.
        exif["Exif.Image.Make"] = "Maker";
        image->setExifData(exif);
        image->writeMetadata();
    }
    std::vector<unsigned char> webp = ReadBytes(path);
    // The chunks start after "RIFF", the file's length and "WEBP", 12 bytes. Each has a name and a
    // length of 4 bytes each, then its data.
    for (size_t at = 12; at + 8 <= webp.size();)
    {
        const size_t length = Number(webp.data() + at + 4, 4, true);
        if (std::memcmp(webp.data() + at, "EXIF", 4) != 0)
        {
            // Data of an odd length is followed by a byte that its length does not count: 5 bytes
            // of data make a step of 8 + 5 + 1 = 14. Without it the walk would lose the start of
            // the next chunk.
            at += 8 + length + (length & 1);
            continue;
        }
        std::vector<unsigned char> chunk(webp.data() + at, webp.data() + at + 4);
        chunk.resize(8);
        // The length is that of the block alone; the filling byte added below for an odd block is
        // not counted.
        PutNumber(chunk.data() + 4, static_cast<uint32_t>(block.size()), true);
        chunk.insert(chunk.end(), block.begin(), block.end());
        if (block.size() & 1)
            chunk.push_back(0);
        // The end is held to the file's own, should the last chunk lack its filling byte.
        webp.erase(webp.begin() + static_cast<long>(at),
                   webp.begin() + static_cast<long>(std::min(webp.size(), at + 8 + length + (length & 1))));
        webp.insert(webp.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
        // The length in the RIFF header counts everything after its first 8 bytes, and the
        // exchange of the chunk has changed it.
        PutNumber(webp.data() + 4, static_cast<uint32_t>(webp.size() - 8), true);
        WriteBytes(path, webp);
        return;
    }
    ADD_FAILURE() << "Exiv2 wrote no EXIF chunk";
}

} // namespace

// The TIFF structure of the JPEG's EXIF segment.
std::vector<unsigned char> ExifBlockOf(const std::vector<unsigned char>& jpeg)
{
    // Only the place of the structure is wanted. The answer of MakersNoteAt is left aside, so a
    // block without a makers' note serves as well.
    size_t tiff = 0;
    MakersNoteAt(jpeg, &tiff);
    EXPECT_GE(tiff, 10u);
    if (tiff < 10)
        return {};
    // Ten bytes stand before the structure: marker 2, length 2, "Exif" and two zeros 6. The length
    // is therefore 8 bytes before it, big-endian, and counts itself. With the structure at 30 and
    // a length of 208 the block runs from 30 to 22 + 208 = 230.
    const size_t segmentBytes = Number(jpeg.data() + tiff - 8, 2, false);
    return std::vector<unsigned char>(jpeg.begin() + static_cast<long>(tiff),
                                      jpeg.begin() + static_cast<long>(tiff - 8 + segmentBytes));
}

// The containers that WriteWithExifBlock takes. TIFF is not one of them, as its EXIF is part of
// the file's own structure and no block to be put in.
const gNamedContainer kExifBlockContainers[4] = {{gCameraContainer::Jpeg, "JPEG"},
                                                 {gCameraContainer::Png, "PNG"},
                                                 {gCameraContainer::WebP, "WebP"},
                                                 {gCameraContainer::Jp2, "JPEG 2000"}};

// The block goes in byte for byte, without Exiv2 encoding it, so a test can give one that Exiv2
// would not write itself.
std::string WriteWithExifBlock(const gFixtureFolder& folder, gCameraContainer container,
                               const std::vector<unsigned char>& block)
{
    // Indexed by the container's number, so the names must stand in the order of gCameraContainer;
    // "block.tif" keeps the places of those after it.
    const char* names[] = {"block.jpg", "block.tif", "block.png", "block.webp", "block.jp2"};
    const std::string path = folder.File(names[static_cast<int>(container)]);
    if (container == gCameraContainer::Png)
        WritePngWithExif(path, block);
    else if (container == gCameraContainer::WebP)
        WriteWebpWithExif(path, block);
    else if (container == gCameraContainer::Jp2)
        WriteJp2WithExif(path, block);
    else
    {
        EXPECT_EQ(container, gCameraContainer::Jpeg);
        EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_JPEG, path));
        std::vector<unsigned char> jpeg = ReadBytes(path);
        std::vector<unsigned char> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
        segment.insert(segment.end(), block.begin(), block.end());
        // The length leaves out the two bytes of the marker but counts itself: a block of 100
        // bytes makes a segment of 110 and a length of 108.
        const size_t length = segment.size() - 2;
        // The length has 16 bits, so the largest block that fits is 65535 - 8 = 65527 bytes.
        EXPECT_LE(length, 0xFFFFu);
        segment[2] = static_cast<unsigned char>(length >> 8);
        segment[3] = static_cast<unsigned char>(length);
        // Right after the two bytes that start a JPEG, and so before the JFIF segment.
        jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
        WriteBytes(path, jpeg);
    }
    return path;
}

// Gives the path only and writes nothing. It must stay the name that WriteCameraFile gives a JPEG:
// after a PNG or WebP was written, the JPEG its EXIF came from is still there.
std::string JpegTwinOf(const gFixtureFolder& folder)
{
    return folder.File("camera.jpg");
}

// Describes the files without writing them; WriteCameraFile makes each one. There are 27 in
// little-endian and 30 in big-endian, 57 in all.
std::vector<gCameraFile> CameraFiles()
{
    std::vector<gCameraFile> files;
    // The names stay where they are for every call's files: a deque does
    // not move what it holds as it grows.
    static std::deque<std::string> names;
    // The pointer returned holds until the program ends. Every call of CameraFiles adds its names
    // anew.
    const auto named = [](const std::string& name) {
        names.push_back(name);
        return names.back().c_str();
    };
    const struct
    {
        gCameraContainer container;
        const char* name;
    } containers[] = {
        {gCameraContainer::Jpeg, "JPEG"}, {gCameraContainer::Png, "PNG"}, {gCameraContainer::WebP, "WebP"}};
    for (Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian})
    {
        for (const auto& container : containers)
            for (const gNote& note : kNotes)
                files.push_back({named(std::string(note.name) + " " + container.name + ", " + OrderName(order)),
                                 container.container, order, note.group,
                                 Joined({Make(note.make), kCommonTags, *note.tags})});
        // "Maker" is no make of kNotes and no note tags are joined, so these two files test the
        // first directory alone; their group is empty.
        const std::vector<gFixtureTag> firstDirectory = Joined({Make("Maker"), kCommonTags, kExifTagsInFirstDirectory});
        files.push_back({named(std::string("EXIF tags in the first directory, JPEG, ") + OrderName(order)),
                         gCameraContainer::Jpeg, order, "", firstDirectory});
        files.push_back({named(std::string("EXIF tags in the first directory, TIFF, ") + OrderName(order)),
                         gCameraContainer::Tiff, order, "", firstDirectory});
        // The order decides which make is used, so that the note always differs from its block.
        // The tags joined here leave out the note's own: those go in the last field, from which
        // NoteOf builds the note apart. The `else` belongs to the `if` inside the loop.
        for (const auto& container : containers)
            if (order == Exiv2::bigEndian)
                files.push_back(
                    {named(std::string("Canon note left little-endian in a big-endian EXIF, ") + container.name),
                     container.container, order, "", Joined({Make("Canon"), kCommonTags}), false, false, true, "Canon",
                     kCanonNote});
            else
                files.push_back(
                    {named(std::string("Minolta note left big-endian in a little-endian EXIF, ") + container.name),
                     container.container, order, "", Joined({Make(kMinolta), kCommonTags}), false, false, true,
                     kMinolta, kMinoltaNote});
        // Readers that look for a TIFF header in a chunk, rather than take
        // the chunk's start, may find this one's in the description.
        if (order == Exiv2::bigEndian)
            for (const auto& container : containers)
                files.push_back(
                    {named(std::string("a little-endian header's bytes in a big-endian EXIF, ") + container.name),
                     container.container, order, "Canon",
                     Joined({Make("Canon"),
                             {{"Exif.Image.ImageDescription", Exiv2::asciiString, "II*"}},
                             kCommonTags,
                             kCanonNote})});
        // Only the little-endian file has IPTC, and its name says so: "GeoTIFF, XMP, IPTC and a
        // Canon note, TIFF, II" beside "GeoTIFF, XMP and a Canon note, TIFF, MM".
        const bool iptc = order == Exiv2::littleEndian;
        files.push_back({named(std::string("GeoTIFF, XMP") + (iptc ? ", IPTC" : "") + " and a Canon note, TIFF, " +
                               OrderName(order)),
                         gCameraContainer::Tiff, order, "Canon",
                         Joined({Make("Canon"), kCommonTags, kCanonNote, kGeoTiffTags}), true, iptc});
    }
    return files;
}

// One element for each entry of the note: its tag, type and count, then the bytes of its value.
// Offsets themselves are left out, so notes at different places in two files compare equal when
// their values do. `moved` is added to the place of values outside their entries, for a note whose
// offsets still count from elsewhere. The note must begin with its directory.
std::vector<std::vector<unsigned char>> MakersNoteValues(const std::string& path, bool noteLittle, int64_t moved)
{
    const std::vector<unsigned char> file = ReadBytes(path);
    size_t tiff = 0;
    const uint32_t at = MakersNoteAt(file, &tiff);
    std::vector<std::vector<unsigned char>> values;
    if (at == 0 || tiff + at + 2 > file.size())
        return values;
    const unsigned char* note = file.data() + tiff + at;
    // Entry i ends 2 + 12 * (i + 1) bytes into the note, which is 14 + 12 * i; an entry cut off by
    // the file's end is not read.
    for (uint32_t i = 0; i < Number(note, 2, noteLittle) && tiff + at + 14 + 12 * i <= file.size(); ++i)
    {
        const unsigned char* entry = note + 2 + 12 * i;
        const uint32_t bytes = ValueBytes(entry, noteLittle);
        // A value of up to 4 bytes stands in the entry's last field, 8 bytes into it: 2 + 12 * i +
        // 8. The sum is signed, as `moved` may be negative.
        const size_t value = bytes > 4 ? static_cast<size_t>(int64_t(tiff + Number(entry + 8, 4, noteLittle)) + moved)
                                       : tiff + at + 10 + 12 * i;
        std::vector<unsigned char> read(entry, entry + 8);
        // A value that would run past the file's end is left out. Its entry then has only the
        // first 8 bytes, so a comparison with the whole value fails.
        if (value + bytes <= file.size())
            read.insert(read.end(), file.begin() + static_cast<long>(value),
                        file.begin() + static_cast<long>(value + bytes));
        values.push_back(read);
    }
    return values;
}

// A JPEG or TIFF gets its pixels first and its metadata from Exiv2 in a second step. A PNG or WebP
// gets the EXIF of a JPEG made from the same description, so both hold the same block byte for
// byte.
std::string WriteCameraFile(const gFixtureFolder& folder, const gCameraFile& file)
{
    if (file.container == gCameraContainer::Png || file.container == gCameraContainer::WebP)
    {
        gCameraFile twin = file;
        twin.container = gCameraContainer::Jpeg;
        // The call goes one level deep, as the twin is a JPEG. Only its EXIF is carried over:
        // withXmp and withIptc do nothing for a PNG or WebP.
        const std::vector<unsigned char> block = ExifBlockOf(ReadBytes(WriteCameraFile(folder, twin)));
        const bool png = file.container == gCameraContainer::Png;
        const std::string path = folder.File(png ? "camera.png" : "camera.webp");
        if (png)
            WritePngWithExif(path, block);
        else
            WriteWebpWithExif(path, block);
        return path;
    }
    const bool jpeg = file.container == gCameraContainer::Jpeg;
    const std::string path = folder.File(jpeg ? "camera.jpg" : "camera.tif");
    if (jpeg)
    {
        FIBITMAP* pixels = MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30);
        EXPECT_TRUE(SaveFixture(pixels, FIF_JPEG, path));
    }
    else
    {
        WriteTiffPixels(path, file.order);
    }
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    // Starts from the EXIF the file already has, which for a TIFF includes the tags of its
    // picture; the camera's tags are added to these.
    Exiv2::ExifData exif = image->exifData();
    PutTags(&exif, file.tags);
    uint32_t noteAt = 0;
    if (file.noteLeftInItsOrder)
    {
        // Always the order the block does not have; that is the case to be tested.
        const Exiv2::ByteOrder noteOrder = file.order == Exiv2::bigEndian ? Exiv2::littleEndian : Exiv2::bigEndian;
        const std::vector<Exiv2::byte> note = NoteOf(folder, file.noteMake, file.noteTags, noteOrder, &noteAt);
        Exiv2::DataValue bytes(Exiv2::undefined);
        bytes.read(note.data(), static_cast<long>(note.size()));
        // Added as plain bytes, so that Exiv2 stores the note as it is instead of encoding it in
        // the block's order.
        exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &bytes);
    }
    image->setExifData(exif);
    if (file.withIptc)
    {
        Exiv2::IptcData iptc;
        Exiv2::Iptcdatum keyword(Exiv2::IptcKey("Iptc.Application2.Keywords"));
        keyword.setValue("harbour");
        iptc.add(keyword);
        // add() copies the keyword, so the same object can be changed and added again; the file
        // gets two entries of one key.
        keyword.setValue("dusk");
        iptc.add(keyword);
        iptc["Iptc.Application2.City"] = "Brest";
        image->setIptcData(iptc);
    }
    if (file.withXmp)
    {
        Exiv2::XmpData xmp;
        xmp["Xmp.xmp.Rating"] = "4";
        xmp["Xmp.dc.source"] = "roll 12";
        image->setXmpData(xmp);
    }
    // A JPEG's EXIF is written anew in the order asked; a TIFF keeps the
    // order its own header gives.
    image->setByteOrder(file.order);
    image->writeMetadata();
    // Only after the write is the note's new place known. The note is little-endian exactly when
    // the block is big-endian, which is what the last argument says.
    if (file.noteLeftInItsOrder)
        MoveNoteOffsets(path, noteAt, file.order == Exiv2::bigEndian);
    return path;
}

// Where the makers' note starts, counted from the TIFF header, or 0 when there is none; `tiffAt`
// gets where that header stands in the file. It reads the bytes itself, without Exiv2, so tests
// can check what Exiv2 wrote.
uint32_t MakersNoteAt(const std::vector<unsigned char>& file, size_t* tiffAt, uint32_t* noteSize)
{
    // A JPEG's EXIF segment, a PNG's eXIf chunk after its length, a WebP's
    // EXIF chunk before its length, a JPEG 2000 file's EXIF box.
    const struct
    {
        unsigned char first;
        const char* mark;
        size_t length;
        size_t after;
    } containers[] = {
        {0xFF, "Exif\0\0", 6, 6}, {0x89, "eXIf", 4, 4}, {'R', "EXIF", 4, 8}, {0x00, "JpgTiffExif->JP2", 16, 16}};
    *tiffAt = 0;
    // The file's first byte tells the container. A TIFF matches none of them and keeps 0, since
    // its structure begins with the file.
    for (const auto& container : containers)
        if (!file.empty() && file[0] == container.first)
        {
            // A mark that is not there gives the file's end, which puts the header past it; the
            // length check below then answers 0.
            const auto found = std::search(file.begin(), file.end(), container.mark, container.mark + container.length);
            *tiffAt = static_cast<size_t>(found - file.begin()) + container.after;
        }
    if (noteSize)
        *noteSize = 0;
    if (*tiffAt + 8 > file.size())
        return 0;
    const unsigned char* tiff = file.data() + *tiffAt;
    const size_t size = file.size() - *tiffAt;
    const bool little = tiff[0] == 'I';
    // A read outside the block gives 0 instead of going past its end, so a wrong offset ends as a
    // tag not found.
    const auto u16 = [&](uint32_t at) { return at + 2 <= size ? Number(tiff + at, 2, little) : 0; };
    const auto u32 = [&](uint32_t at) { return at + 4 <= size ? Number(tiff + at, 4, little) : 0; };
    // The place of the tag's entry in the directory, whose count takes 2 bytes and each entry 12.
    // 0 can mean "not found" because the header stands there, never an entry.
    const auto entry = [&](uint32_t directory, uint32_t tag) {
        for (uint32_t i = 0; i < u16(directory); ++i)
            if (u16(directory + 2 + 12 * i) == tag)
                return directory + 2 + 12 * i;
        return 0u;
    };
    // Byte 4 of the header holds the place of the first directory. Its tag 0x8769 points to the
    // EXIF directory, where tag 0x927C is the makers' note.
    const uint32_t exif = entry(u32(4), 0x8769);
    const uint32_t note = exif ? entry(u32(exif + 8), 0x927C) : 0;
    // The note's type is plain bytes, so the entry's count is its size.
    if (noteSize && note)
        *noteSize = u32(note + 4);
    return note ? u32(note + 8) : 0;
}

// Loads `source`, saves a grey picture of its size with its metadata as `saved`, and gives the
// warnings logged. An empty list means that none were recorded.
std::vector<std::string> LoadAndSaveWarnings(const std::string& source, const std::string& saved)
{
    std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
    EXPECT_NE(photograph, nullptr) << gImage::GetLoadError();
    // The answer is not empty, so a test that expects no warnings does not pass because nothing
    // was loaded.
    if (!photograph)
        return {"(no photograph)"};
    gImageGray<unsigned short> grey;
    grey.Create(photograph->GetWidth(), photograph->GetHeight());
    // The picture is a slope made up here, not the photograph's pixels. The factor 257 spreads
    // 0..255 over all 16 bits: 255 becomes 65535, and x + y = 300 wraps to 44 and becomes 11308.
    for (int y = 0; y < photograph->GetHeight(); ++y)
        for (int x = 0; x < photograph->GetWidth(); ++x)
            grey.GetRow(y)[x] = static_cast<unsigned short>(257 * ((x + y) & 0xFF));
    // Made between the load and the save, so that it records the save; put before the load, it
    // could take in the loader's warnings as well.
    testsupport::LogRecorder log;
    EXPECT_TRUE(SaveGrey16(*photograph, &grey, saved.c_str(), nullptr));
    return log.At(wxLOG_Warning);
}
