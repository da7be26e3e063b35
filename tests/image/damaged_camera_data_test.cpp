// Camera files damaged as real ones are (a flipped count, entries with
// flipped bytes, a value or a maker's note past the block, a cut segment),
// loaded through the decoding process and saved: every sound tag reaches the
// saved file with its value, what cannot be kept is left out by the smallest
// whole part, and the warning names exactly what the saved file lacks.

// The toolkit before FreeImage: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image/save/camera_data_warnings.h"
#include "image/image.h"
#include "tests/image/read_camera_data.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "image/save/camera_data_write.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"
#include "tests/image/saved_tags.h"
#include "tests/image/hostile_camera_data.h"
#include "tests/image/save_grey.h"

namespace
{

using gBytes = std::vector<unsigned char>;

// The camera fixture as a Canon compact writes it: its maker's note (a
// directory from the note's first byte) holds values of its own beside
// those in its entries, and the EXIF directory holds values past 4 bytes.
gBytes CanonJpeg(const gFixtureFolder& folder)
{
    CameraJpeg(folder);
    const std::string path = folder.File("camera.jpg");
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon PowerShot S40";
    exif["Exif.Photo.FNumber"] = Exiv2::URational(49, 10);
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(100);
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(214, 32);
    exif["Exif.Canon.ImageType"] = "IMG:PowerShot S40 JPEG";
    exif["Exif.Canon.FirmwareVersion"] = "Firmware Version 1.10";
    exif["Exif.Canon.OwnerName"] = "A. Photographer";
    exif["Exif.Canon.ModelID"] = uint32_t(0x01140000);
    exif["Exif.Canon.FileNumber"] = uint32_t(1000123);
    image->writeMetadata();
    return ReadBytes(path);
}

// Reading and changing the EXIF block of a JPEG in place.
struct gJpegExif
{
    gBytes& bytes;
    size_t segment = 0; // the APP1 marker
    size_t tiff = 0;    // the block's header
    bool little = true;

    explicit gJpegExif(gBytes& jpeg) : bytes(jpeg)
    {
        static const char kExif[] = "Exif\0\0";
        const auto found = std::search(bytes.begin(), bytes.end(), kExif, kExif + 6);
        segment = static_cast<size_t>(found - bytes.begin()) - 4;
        tiff = segment + 10;
        little = bytes[tiff] == 'I';
    }
    size_t Length() const
    {
        return size_t(bytes[segment + 2]) << 8 | bytes[segment + 3];
    }
    uint32_t U16(size_t at) const
    {
        return little ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1];
    }
    uint32_t U32(size_t at) const
    {
        return little ? U16(at) | U16(at + 2) << 16 : U16(at) << 16 | U16(at + 2);
    }
    void PutU16(size_t at, uint32_t value)
    {
        bytes[at + (little ? 0 : 1)] = static_cast<unsigned char>(value);
        bytes[at + (little ? 1 : 0)] = static_cast<unsigned char>(value >> 8);
    }
    void PutU32(size_t at, uint32_t value)
    {
        PutU16(at + (little ? 0 : 2), value & 0xFFFF);
        PutU16(at + (little ? 2 : 0), value >> 16);
    }
    // The entry of `tag` in the directory at `directory` (absolute), 0 when none.
    size_t Entry(size_t directory, uint32_t tag) const
    {
        for (uint32_t i = 0; i < U16(directory); ++i)
            if (U16(directory + 2 + 12 * i) == tag)
                return directory + 2 + 12 * i;
        return 0;
    }
    size_t FirstDirectory() const
    {
        return tiff + U32(tiff + 4);
    }
    size_t ExifDirectory() const
    {
        return tiff + U32(Entry(FirstDirectory(), 0x8769) + 8);
    }
    size_t MakerNoteEntry() const
    {
        return Entry(ExifDirectory(), 0x927C);
    }
    size_t MakerNote() const
    {
        return tiff + U32(MakerNoteEntry() + 8);
    }
};

// Every tag Exiv2 reads of the source with a value, but those whose key
// starts with one of `lost`, is in the saved file with the same value.
// Those whose key starts with one of `false` (entries read from what is no
// entry) are not compared.
void ExpectSoundTagsKept(const std::string& source, const std::string& saved, const std::vector<std::string>& lost,
                         const std::vector<std::string>& falseEntries = {})
{
    const gExiv2Read original(source);
    const gExiv2Read written(saved);
    size_t compared = 0;
    for (const Exiv2::Exifdatum& datum : original.image->exifData())
    {
        const std::string key = datum.key();
        bool expectedLost = false;
        for (const std::string& prefix : lost)
            expectedLost = expectedLost || key.compare(0, prefix.size(), prefix) == 0;
        bool falseEntry = false;
        for (const std::string& prefix : falseEntries)
            falseEntry = falseEntry || key.compare(0, prefix.size(), prefix) == 0;
        if (SaveWritesAnew(Exiv2::ExifKey(datum.key())) || falseEntry)
            continue;
        EXPECT_EQ(written.Exif(key.c_str()), expectedLost ? "(none)" : datum.toString()) << key;
        ++compared;
    }
    EXPECT_GT(compared, 10u);
    EXPECT_EQ(written.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
    EXPECT_EQ(written.Xmp("Xmp.xmp.Rating"), "4");
}

constexpr char kLost[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: ";

} // namespace

TEST(DamagedCameraData, EachDamageCostsOnlyItsSmallestWholePartAndIsTold)
{
    const struct
    {
        const char* name;
        std::function<void(gJpegExif&)> damage;
        std::vector<std::string> lost; // keys (or their start) the saved file lacks
        std::vector<std::string> warnings;
        std::vector<std::string> falseEntries = {}; // keys (or their start) read from what is no entry
    } cases[] = {
        {"undamaged", [](gJpegExif&) {}, {}, {}},
        // Exiv2 reads none of a directory of over 256 entries: the note is
        // carried as it came, and nothing is lost.
        {"the makers' note's entry count byte-swapped",
         [](gJpegExif& exif) {
             const size_t note = exif.MakerNote();
             exif.PutU16(note, exif.U16(note) << 8);
         },
         {},
         {}},
        // 21 entries, 16 of them read from the note's values: its 5 real
        // entries are what the census counts, and the note is carried
        // whole as the camera wrote it. Exiv2 reads the 16 as tags whose
        // values lie where it happens to look.
        {"the makers' note's entry count with a bit flipped",
         [](gJpegExif& exif) { exif.bytes[exif.MakerNote()] ^= 0x10; },
         {},
         {},
         {"Exif.Canon.0x", "Exif.Canon.CameraSettings", "Exif.CanonCs"}},
        // A note is carried whole or left out whole: never repaired.
        {"two makers'-note entries flipped",
         [](gJpegExif& exif) {
             for (size_t entry : {exif.MakerNote() + 2, exif.MakerNote() + 14})
                 std::reverse(exif.bytes.begin() + entry + 4, exif.bytes.begin() + entry + 8);
         },
         {"Exif.Canon"},
         {std::string(kLost) + "the makers' note (5 tags)."}},
        {"a type and a count flipped in two makers'-note entries",
         [](gJpegExif& exif) {
             const size_t note = exif.MakerNote();
             exif.bytes[note + 2 + 12 * 3 + 3] ^= 0x10; // ModelID's type
             exif.bytes[note + 2 + 12 * 4 + 6] ^= 0x40; // FileNumber's count
         },
         {"Exif.Canon"},
         {std::string(kLost) + "the makers' note (5 tags)."}},
        // A tag without a value is the camera's as much as any.
        {"a makers'-note entry of count 0",
         [](gJpegExif& exif) { exif.PutU32(exif.Entry(exif.MakerNote(), 0x0008) + 4, 0); },
         {},
         {}},
        // TIFF defines no type 0 or 14: readers of the saved file would
        // refuse the entry, or stop reading its directory.
        {"the first EXIF-directory tag of type 0",
         [](gJpegExif& exif) { exif.PutU16(exif.ExifDirectory() + 4, 0); },
         {"Exif.Photo.ExposureTime"},
         {std::string(kLost) + "1 tag of the EXIF directory (ExposureTime)."}},
        {"a tag of type 14",
         [](gJpegExif& exif) { exif.PutU16(exif.Entry(exif.ExifDirectory(), 0x829D) + 2, 14); },
         {"Exif.Photo.FNumber"},
         {std::string(kLost) + "1 tag of the EXIF directory (FNumber)."}},
        {"a tag's offset past the block",
         [](gJpegExif& exif) {
             exif.PutU32(exif.Entry(exif.ExifDirectory(), 0x9003) + 8, static_cast<uint32_t>(exif.Length() + 100));
         },
         {"Exif.Photo.DateTimeOriginal"},
         {std::string(kLost) + "1 tag of the EXIF directory (DateTimeOriginal)."}},
        {"the makers' note's offset past the block",
         [](gJpegExif& exif) { exif.PutU32(exif.MakerNoteEntry() + 8, static_cast<uint32_t>(exif.Length() + 100)); },
         {"Exif.Canon"},
         {std::string(kLost) + "the makers' note."}},
        {"the APP1 segment cut short before the makers' note's values",
         [](gJpegExif& exif) {
             const size_t length = exif.MakerNote() + 2 + 12 * 5 + 4 - exif.segment - 2;
             exif.bytes.erase(exif.bytes.begin() + static_cast<long>(exif.segment + 2 + length),
                              exif.bytes.begin() + static_cast<long>(exif.segment + 2 + exif.Length()));
             exif.bytes[exif.segment + 2] = static_cast<unsigned char>(length >> 8);
             exif.bytes[exif.segment + 3] = static_cast<unsigned char>(length);
         },
         {"Exif.Canon", "Exif.Photo.LensModel"},
         {std::string(kLost) + "1 tag of the EXIF directory (LensModel), the makers' note (5 tags)."}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        gBytes bytes = CanonJpeg(folder);
        gJpegExif exif(bytes);
        item.damage(exif);
        const std::string source = folder.File("damaged.jpg");
        WriteBytes(source, bytes);

        // Every row reports: a row that cannot be loaded or saved fails alone.
        std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
        EXPECT_NE(photograph, nullptr) << gImage::GetLoadError();
        if (!photograph)
            continue;
        gImageGray<unsigned short> grey;
        GreyOf(*photograph, &grey);
        const std::string saved = folder.File("saved.tif");
        testsupport::LogRecorder log;
        const bool written = SaveGrey16(*photograph, &grey, saved.c_str(), nullptr);
        EXPECT_TRUE(written);
        if (!written)
            continue;
        EXPECT_EQ(log.At(wxLOG_Warning), item.warnings);
        ExpectSoundTagsKept(source, saved, item.lost, item.falseEntries);
    }
}

namespace
{

// An EXIF block of four directories (the first, EXIF, GPS and
// interoperability) of 65,535 entries each: within every bound the checks
// hold, yet Exiv2 reads nothing of a directory of more than 256 entries.
gBytes ExifOfFourFullDirectories()
{
    constexpr uint32_t kEntries = 65535;
    constexpr uint32_t kDirectoryBytes = 2 + 12 * kEntries + 4;
    const uint32_t exif = 8 + kDirectoryBytes;
    const uint32_t gps = exif + kDirectoryBytes;
    const uint32_t interoperability = gps + kDirectoryBytes;
    gTiffWriter tiff;
    const auto directory = [&](uint32_t pointer, uint32_t target, uint32_t otherPointer, uint32_t otherTarget) {
        tiff.U16(kEntries);
        for (uint32_t tag = 1; tag <= kEntries; ++tag)
        {
            if (tag == pointer || tag == otherPointer)
                tiff.Entry(tag, 4, 1, tag == pointer ? target : otherTarget);
            else
                tiff.Entry(tag, 3, 1, tag & 0xFF);
        }
        tiff.U32(0);
    };
    directory(0x8769, exif, 0x8825, gps);
    directory(0xA005, interoperability, 0, 0);
    directory(0, 0, 0, 0);
    directory(0, 0, 0, 0);
    return tiff.bytes;
}

} // namespace

// EXIF that passes every check but that Exiv2 cannot write costs only
// itself: the sound IPTC and XMP reach the saved file, and the warning
// names the directories the saved file lacks (the EXIF directory's entry
// for a maker's note among them).
TEST(DamagedCameraData, ExifThatCannotBeWrittenCostsOnlyItself)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(jpeg, &read));
    // As a decoding process sends it, with the count of its raw entries.
    read.exif = ExifOfFourFullDirectories();
    ASSERT_LE(read.exif.size(), kMaxCarriedExifBytes);
    read.census = gTakeCameraCensus(read.exif.data(), read.exif.size());
    const gBytes blob = gSerialisePhotoMetadata(read);
    const std::unique_ptr<gCheckedPhotoMetadata> handedOverChecked =
        gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(read));
    ASSERT_NE(handedOverChecked, nullptr);
    const gPhotoMetadata& handedOver = handedOverChecked->Metadata();
    ASSERT_EQ(handedOver.exif, read.exif);

    const std::string path = folder.File("saved.tif");
    gCameraDataOutcome outcome;
    ASSERT_EQ(WritePhotoMetadataAs(*handedOverChecked, 30, 40, path, &outcome.exifLost), gPhotoMetadataWrite::Written);
    const gExiv2Read written(path);
    EXPECT_EQ(written.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
    EXPECT_EQ(written.Xmp("Xmp.xmp.Rating"), "4");
    EXPECT_EQ(written.Xmp("Xmp.dc.source"), "roll 12");
    EXPECT_EQ(gCameraDataWarnings(outcome),
              (std::vector<std::string>{std::string(kLost) +
                                        "the first directory (65001 tags), the EXIF directory (65531 tags), the GPS "
                                        "directory (65535 tags), the interoperability directory (65535 tags), "
                                        "the makers' note."}));
}

namespace
{

constexpr uint32_t kAscii = 2;
constexpr uint32_t kShort = 3;
constexpr uint32_t kLong = 4;
constexpr uint32_t kUndefined = 7;

// The GPS directory's entries of `tags` (in the order given), each a SHORT
// held in the entry, then its link to no next directory.
void GpsDirectory(gTiffWriter* tiff, uint32_t count, const std::vector<uint32_t>& tags)
{
    tiff->U16(count);
    for (uint32_t tag : tags)
        tiff->Entry(tag, kShort, 1, tag + 1);
    tiff->U32(0);
}

// A TIFF holding only camera data: a first directory of Make and Artist
// and the pointer `pointer`, then what `rest` adds at offset 50.
gBytes CameraTiff(uint32_t pointer, uint32_t target, const std::function<void(gTiffWriter*)>& rest)
{
    gTiffWriter tiff;
    tiff.U16(3);
    tiff.Entry(0x010F, kAscii, 4, 0x00636261); // Make "abc"
    tiff.Entry(0x013B, kAscii, 4, 0x00666564); // Artist "def"
    tiff.Entry(pointer, kLong, 1, target);
    tiff.U32(0);
    rest(&tiff);
    return tiff.bytes;
}

} // namespace

// The save's words count what the photograph really had: a directory
// reached twice counts once, as what it was first named as; of a directory
// whose entry count has its bytes swapped, the entries before its link,
// which the save keeps.
TEST(DamagedCameraData, TheWordsCountTheTagsThePhotographReallyHad)
{
    // 2 + 36 + 4 bytes of the first directory after the header: 50.
    const uint32_t after = 50;
    // A count of 1 swapped to 256 whose entries fit: past the one real
    // entry and its link lie 255 entries' bytes of values Exiv2 cannot read.
    const gBytes gpsCountOfOneSwapped = CameraTiff(0x8825, after, [](gTiffWriter* tiff) {
        GpsDirectory(tiff, 256, {0x0000});
        for (uint32_t i = 1; i < 256; ++i)
            tiff->Entry(0x0100 + i, kUndefined, 100, 0x7FFF0000);
    });
    // 8 entries out of the tags' order (as some cameras write them) and a
    // count swapped past the bytes: Exiv2 reads none of the photograph's,
    // and all of the saved file's, written anew in order.
    const gBytes gpsCountOfEightSwapped = CameraTiff(0x8825, after, [](gTiffWriter* tiff) {
        GpsDirectory(tiff, 8 << 8, {0x0002, 0x0006, 0x0001, 0x000D, 0x0005, 0x000C, 0x0003, 0x0007});
        tiff->U32(0);
    });
    const struct
    {
        const char* name;
        gBytes tiff;
        std::vector<std::string> warnings;
        std::vector<std::pair<const char*, const char*>> saved; // keys and values
    } cases[] = {
        // With room after it, so that reading it twice stays within the
        // bytes that directories may take.
        // The first directory's tags are kept, and the EXIF pointer, which
        // names no directory of its own, goes without a word.
        {"an EXIF pointer aimed at the first directory",
         CameraTiff(0x8769, 8, [](gTiffWriter* tiff) { tiff->bytes.resize(tiff->bytes.size() + 64); }),
         {},
         {{"Exif.Image.Artist", "def"}}},
        {"a GPS count of 1 with its bytes swapped", gpsCountOfOneSwapped, {}, {{"Exif.GPSInfo.GPSVersionID", "1"}}},
        {"a GPS count of 8 with its bytes swapped",
         gpsCountOfEightSwapped,
         {},
         {{"Exif.Image.Artist", "def"}, {"Exif.GPSInfo.GPSAltitudeRef", "6"}, {"Exif.GPSInfo.GPSLatitudeRef", "2"}}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        gPhotoMetadata read;
        EXPECT_TRUE(ReadCameraData(item.tiff, &read));
        const gBytes blob = gSerialisePhotoMetadata(read);
        const std::unique_ptr<gCheckedPhotoMetadata> handedOver =
            gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(read));
        EXPECT_NE(handedOver, nullptr);
        if (!handedOver)
            continue;
        const std::string path = folder.File("saved.tif");
        gCameraDataOutcome outcome;
        outcome.leftOut = handedOver->Metadata().leftOut;
        EXPECT_EQ(WritePhotoMetadataAs(*handedOver, 30, 40, path, &outcome.exifLost), gPhotoMetadataWrite::Written);
        EXPECT_EQ(gCameraDataWarnings(outcome), item.warnings);
        const gExiv2Read written(path);
        for (const auto& tag : item.saved)
            EXPECT_EQ(written.Exif(tag.first), tag.second) << tag.first;
    }
}

namespace
{

// The camera JPEG in `order` with the makers' note of `make` holding `tags`
// (Exiv2 writes a Nikon note with a TIFF header of its own, an Olympus note
// marked "OLYMPUS" or "OM SYSTEM" and a Fujifilm note, all counting from
// their own start).
gBytes JpegWithNote(const gFixtureFolder& folder, Exiv2::ByteOrder order, const char* make,
                    const std::vector<std::pair<const char*, const char*>>& tags)
{
    CameraJpeg(folder);
    const std::string path = folder.File("camera.jpg");
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = make;
    for (const auto& tag : tags)
        exif[tag.first] = tag.second;
    image->setByteOrder(order);
    image->writeMetadata();
    return ReadBytes(path);
}

// The first entry of the makers' note whose value stands apart from it,
// given an offset that, added to the note's base in 32 bits, wraps round to
// the first directory, below the note: its tag.
uint32_t WrapFirstOffsetBelowTheNote(gJpegExif& exif)
{
    const size_t note = exif.MakerNote();
    const gBytes& bytes = exif.bytes;
    gJpegExif within = exif; // read in the note's own order
    size_t directory = 0, base = 0;
    if (std::memcmp(&bytes[note], "Nikon\0\2", 7) == 0)
    {
        within.little = bytes[note + 10] == 'I';
        base = note + 10 - exif.tiff;
        directory = note + 10 + within.U32(note + 14);
    }
    else if (std::memcmp(&bytes[note], "OLYMPUS\0", 8) == 0)
    {
        within.little = bytes[note + 8] == 'I';
        base = note - exif.tiff;
        directory = note + 12;
    }
    else if (std::memcmp(&bytes[note], "OM SYSTEM\0\0\0", 12) == 0)
    {
        within.little = bytes[note + 12] == 'I';
        base = note - exif.tiff;
        directory = note + 16;
    }
    else if (std::memcmp(&bytes[note], "FUJIFILM", 8) == 0)
    {
        within.little = true;
        base = note - exif.tiff;
        directory = note + within.U32(note + 8);
    }
    const uint32_t typeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    for (uint32_t i = 0; directory != 0 && i < within.U16(directory); ++i)
    {
        const size_t entry = directory + 2 + 12 * i;
        const uint32_t type = within.U16(entry + 2);
        if (type < 14 && uint64_t(typeBytes[type]) * within.U32(entry + 4) > 4)
        {
            within.PutU32(entry + 8, static_cast<uint32_t>(8 - base));
            return within.U16(entry);
        }
    }
    ADD_FAILURE() << "no makers'-note value apart from its entry";
    return 0;
}

} // namespace

// An offset of a makers' note that counts from the note and wraps round
// below it (Exiv2 stops reading the EXIF at it) costs only the note, left
// out whole (a note is never repaired): every other tag is saved with its
// value, and the words name the note.
TEST(DamagedCameraData, AMakersNoteOffsetWrappingBelowTheNoteCostsOnlyTheNote)
{
    const struct
    {
        const char* name;
        const char* make;
        const char* group;
        std::vector<std::pair<const char*, const char*>> tags;
    } notes[] = {
        {"Nikon, with its own TIFF header",
         "NIKON CORPORATION",
         "Nikon3",
         {{"Exif.Nikon3.Quality", "FINE   "},
          {"Exif.Nikon3.WhiteBalance", "AUTO        "},
          {"Exif.Nikon3.Focus", "AF-S  "}}},
        {"Olympus",
         "OM Digital Solutions",
         "Olympus2",
         {{"Exif.Olympus2.Quality", "2"},
          {"Exif.Olympus2.CameraID", "OLYMPUS DIGITAL CAMERA"},
          {"Exif.Olympus2.DigitalZoom", "100/100"}}},
        {"Fujifilm",
         "FUJIFILM",
         "Fujifilm",
         {{"Exif.Fujifilm.Quality", "NORMAL "},
          {"Exif.Fujifilm.WhiteBalance", "0"},
          {"Exif.Fujifilm.SerialNumber", "FPX 20017035 592D32393439"}}},
    };
    for (const auto& note : notes)
        for (const Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian})
        {
            SCOPED_TRACE(std::string(note.name) + (order == Exiv2::bigEndian ? ", MM" : ", II"));
            gFixtureFolder folder;
            gBytes bytes = JpegWithNote(folder, order, note.make, note.tags);
            gJpegExif exif(bytes);
            WrapFirstOffsetBelowTheNote(exif);
            const std::string source = folder.File("damaged.jpg");
            WriteBytes(source, bytes);

            const std::string saved = folder.File("saved.tif");
            EXPECT_EQ(LoadAndSaveWarnings(source, saved),
                      (std::vector<std::string>{std::string(kLost) + "the makers' note (3 tags)."}));
            ExpectSoundTagsKept(folder.File("camera.jpg"), saved, {std::string("Exif.") + note.group});
        }
}

namespace
{

// A camera's EXIF block whose header's byte order mark is turned ("MM" for
// "II", or the other way), its structure left as it was: no reader finds a
// TIFF structure in it. Each container's is told as the same damage, the
// picture saved without it.
TEST(DamagedCameraData, ABlockOfNoTiffStructureIsToldAlikeInEveryContainer)
{
    gFixtureFolder cameraFolder;
    gBytes turned = ExifBlockOf(CameraJpeg(cameraFolder));
    ASSERT_GE(turned.size(), 8u);
    const unsigned char mark = turned[0] == 'I' ? 'M' : 'I';
    turned[0] = turned[1] = mark;
    for (const gNamedContainer& container : kExifBlockContainers)
    {
        SCOPED_TRACE(container.name);
        gFixtureFolder folder;
        const std::string source = WriteWithExifBlock(folder, container.container, turned);
        EXPECT_EQ(
            LoadAndSaveWarnings(source, folder.File("saved.tif")),
            std::vector<std::string>{"The photograph's EXIF data were damaged and were left out of the saved file."});
    }
}

} // namespace
