// A camera photograph's metadata carried into the saved TIFF: read from the
// file's bytes, handed over as a blob, written into the TIFF corrected for the
// upright pixels.

#include <gtest/gtest.h>

#include "image/save/camera_data_warnings.h"
#include "tests/image/read_camera_data.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "image/save/camera_data_write.h"
#include "image/tiff/tiff_walk.h"
#include "image/camera_data/xmp_property_count.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/hostile_camera_data.h"
#include "tests/image/tiff_structure.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

// The upright picture as the save writes it: 16-bit grey, 30 x 40, 72 dpi,
// with `profile` embedded and `metadata`; its path.
std::string SavedTiff(const gFixtureFolder& folder, const gBytes& profile, const gCheckedPhotoMetadata& metadata)
{
    const std::string path = folder.File("saved.tif");
    EXPECT_EQ(WritePhotoMetadataAs(metadata, 30, 40, path, nullptr, profile), gPhotoMetadataWrite::Written);
    return path;
}

TEST(PhotoMetadata, TheCamerasMetadataReachTheSavedTiffCorrectedForTheUprightPixels)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(jpeg, &read));
    EXPECT_EQ(read.orientation, 6);
    EXPECT_TRUE(read.hasExifResolution);
    EXPECT_TRUE(read.resolutionOnlyInExif);
    EXPECT_DOUBLE_EQ(read.xResolution, 300);
    EXPECT_EQ(read.resolutionUnit, 2);

    const gBytes profile = GreyProfileBytes("Gray Gamma 2.2");
    const std::string tiff = SavedTiff(folder, profile, ThroughTheCheck(read));

    const gExiv2Read source(folder.File("camera.jpg"));
    const gExiv2Read saved(tiff);
    for (const char* key : kCameraTags)
        EXPECT_EQ(saved.Exif(key), source.Exif(key)) << key;
    EXPECT_EQ(saved.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
    EXPECT_EQ(saved.Xmp("Xmp.xmp.Rating"), "4");
    EXPECT_EQ(saved.Xmp("Xmp.dc.source"), "roll 12");
    // Nothing that would turn the upright pixels again, or describes the old ones.
    EXPECT_EQ(saved.Exif("Exif.Image.Orientation"), "1");
    EXPECT_EQ(saved.Xmp("Xmp.tiff.Orientation"), "1");
    EXPECT_EQ(saved.Exif("Exif.Photo.PixelXDimension"), "30");
    EXPECT_EQ(saved.Exif("Exif.Photo.PixelYDimension"), "40");
    EXPECT_EQ(saved.Xmp("Xmp.exif.PixelXDimension"), "30");
    EXPECT_EQ(saved.Exif("Exif.Photo.ColorSpace"), "65535");
    EXPECT_FALSE(saved.HasThumbnail());
    EXPECT_TRUE(source.HasThumbnail());
    EXPECT_EQ(saved.Exif("Exif.Image.XResolution"), "300/1");
    EXPECT_EQ(saved.Exif("Exif.Image.ResolutionUnit"), "2");

    // The TIFF's own structure is as the save wrote it.
    const gTiffStructure structure = ReadStructure(tiff);
    EXPECT_EQ(structure.width, 30u);
    EXPECT_EQ(structure.height, 40u);
    EXPECT_EQ(structure.bitsPerSample, 16);
    EXPECT_EQ(structure.samplesPerPixel, 1);
    EXPECT_EQ(structure.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(structure.compression, COMPRESSION_NONE);
    EXPECT_FLOAT_EQ(structure.xResolution, 300);
    EXPECT_EQ(structure.profile, profile);
    FIBITMAP* expected = MakeFixtureBitmap(FIT_UINT16, 16, 30, 40);
    ASSERT_EQ(structure.rows.size(), 40u);
    for (unsigned row = 0; row < 40; ++row)
        ASSERT_EQ(std::memcmp(structure.rows[row].data(), FreeImage_GetScanLine(expected, 39 - row), 60), 0) << row;
    FreeImage_Unload(expected);
}

TEST(PhotoMetadata, TheSavedResolutionStaysWhenTheSourceHadItsOwn)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(jpeg, &read));
    read.resolutionOnlyInExif = false;
    const std::string tiff = SavedTiff(folder, GreyProfileBytes("Gray Gamma 2.2"), ThroughTheCheck(read));
    EXPECT_FLOAT_EQ(ReadStructure(tiff).xResolution, 72);
}

// A resolution given only in EXIF describes the stored picture: a turned one
// (orientations 5-8) is saved upright with its sides' resolutions exchanged.
TEST(PhotoMetadata, AnExifOnlyResolutionOfATurnedPictureIsExchanged)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(jpeg, &read));
    ASSERT_TRUE(read.resolutionOnlyInExif);
    read.xResolution = 300;
    read.yResolution = 150;
    read.resolutionUnit = 3;
    for (int orientation = 1; orientation <= 8; ++orientation)
    {
        SCOPED_TRACE(orientation);
        read.orientation = orientation;
        const std::string tiff = SavedTiff(folder, GreyProfileBytes("Gray Gamma 2.2"), ThroughTheCheck(read));
        const gTiffStructure structure = ReadStructure(tiff);
        const bool turned = orientation >= 5;
        EXPECT_FLOAT_EQ(structure.xResolution, turned ? 150 : 300);
        EXPECT_FLOAT_EQ(structure.yResolution, turned ? 300 : 150);
        EXPECT_EQ(structure.resolutionUnit, 3);
    }
}

TEST(PhotoMetadata, FilesWithoutReadableMetadataGiveEmptyMetadata)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    const gBytes noise(5000, 0x5A);
    const gBytes halfJpeg(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    const gBytes headerOnly(jpeg.begin(), jpeg.begin() + 30);
    for (const gBytes* bytes : std::vector<const gBytes*>{&noise, &halfJpeg, &headerOnly})
    {
        gPhotoMetadata read;
        read.orientation = 5;
        ReadCameraData(*bytes, &read);
        EXPECT_LE(read.exif.size(), jpeg.size());
        EXPECT_GE(read.orientation, 1);
        EXPECT_LE(read.orientation, 8);
    }
    gPhotoMetadata read;
    EXPECT_FALSE(ReadCameraData(noise, &read));
    EXPECT_TRUE(read.exif.empty() && read.iptc.empty() && read.xmp.empty());
    EXPECT_EQ(read.orientation, 1);
    EXPECT_FALSE(gReadPhotoMetadata(nullptr, 0, gDecodedFile(), &read));
}

TEST(PhotoMetadata, ADamagedBlobIsRefused)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(jpeg, &read));
    const gBytes blob = gSerialisePhotoMetadata(read);

    auto refused = [&](const gBytes& bytes) {
        return gDeserialisePhotoMetadata(bytes.data(), bytes.size(), SmallestSource(read)) == nullptr;
    };
    for (size_t length = 0; length < blob.size(); ++length)
    {
        gBytes cut(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(length));
        cut.shrink_to_fit();
        ASSERT_TRUE(refused(cut)) << length;
    }
    gBytes longer = blob;
    longer.push_back(0);
    EXPECT_TRUE(refused(longer));

    // Header: magic 0, orientation 4, flags 8 (then what was left out from
    // bit 2), resolutions 12 and 20, unit 28, then the EXIF part's length at
    // 32; last, the count of the photograph's tags in each group, each
    // followed by the tags.
    size_t census = blob.size();
    for (const std::vector<uint16_t>& tags : read.census.tags)
        census -= 4 + 4 * tags.size();
    ASSERT_FALSE(read.census.tags[0].empty());
    struct gCorruption
    {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    const gCorruption corruptions[] = {
        {"more tags in a group than a directory holds", census, 0x10000},
        {"tags past the end", census, static_cast<uint32_t>(read.census.tags[0].size() + 1)},
        {"a tag over 16 bits", census + 4, 0x10000},
        {"magic", 0, 0x12345678},
        {"orientation 0", 4, 0},
        {"orientation 9", 4, 9},
        {"unknown flag", 8, (unsigned(kLeftOutAll) + 1) << 2},
        {"resolution unit", 28, 7},
        {"EXIF length too long", 32, 0xFFFFFFF0},
        {"EXIF length past the end", 32, static_cast<uint32_t>(blob.size())},
    };
    for (const gCorruption& c : corruptions)
    {
        gBytes damaged = blob;
        for (int i = 0; i < 4; ++i)
            damaged[c.offset + i] = static_cast<unsigned char>(c.value >> (8 * i));
        EXPECT_TRUE(refused(damaged)) << c.name;
    }
    gBytes notANumber = blob;
    const double nan = std::nan("");
    std::memcpy(&notANumber[12], &nan, sizeof nan);
    EXPECT_TRUE(refused(notANumber));

    const std::unique_ptr<gCheckedPhotoMetadata> whole =
        gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(read));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->Metadata().exif, read.exif);
    EXPECT_EQ(whole->Metadata().iptc, read.iptc);
    EXPECT_EQ(whole->Metadata().xmp, read.xmp);
    EXPECT_EQ(whole->Metadata().census.tags, read.census.tags);

    // A part sent although its bit says it was left out is left out.
    gBytes both = blob;
    both[8] |= 1u << 2;
    const std::unique_ptr<gCheckedPhotoMetadata> withoutXmp =
        gDeserialisePhotoMetadata(both.data(), both.size(), SmallestSource(read));
    ASSERT_NE(withoutXmp, nullptr);
    EXPECT_TRUE(withoutXmp->Metadata().xmp.empty());
    EXPECT_EQ(withoutXmp->Metadata().exif, read.exif);
}

// A TIFF's picture between its camera data is left out of the block the
// decoding process sends: the hole is taken only where the file decoded
// could hold it with the bytes sent, within a classic TIFF's offsets. Any
// other refuses what was sent, which the save names as damaged.
TEST(PhotoMetadata, AHoleIsTakenOnlyWhereTheFileDecodedCouldHoldIt)
{
    gPhotoMetadata sent;
    sent.exif = ExifEntriesSharingOneValue(4, 64);
    const uint64_t held = sent.exif.size();
    sent.exifHole.at = held - 16;
    const uint64_t classic = 0xFFFFFFF0u;
    const struct
    {
        const char* name;
        uint64_t bytes;
        uint64_t source;
        bool taken;
    } cases[] = {
        {"as large as the file holds", 4096, held + 4096, true},
        {"in a larger file", 4096, held + 5000, true},
        {"a byte larger than the file holds", 4097, held + 4096, false},
        {"a gigabyte in a file of 100 bytes", uint64_t(1) << 30, 100, false},
        {"the last of a classic TIFF's offsets, in a larger file", classic - held, uint64_t(8) << 30, true},
        {"past a classic TIFF's offsets, in a larger file", classic - held + 1, uint64_t(8) << 30, false},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        sent.exifHole.bytes = item.bytes;
        const gBytes blob = gSerialisePhotoMetadata(sent);
        const std::unique_ptr<gCheckedPhotoMetadata> checked =
            gDeserialisePhotoMetadata(blob.data(), blob.size(), item.source);
        ASSERT_EQ(checked != nullptr, item.taken);
        if (checked)
        {
            EXPECT_EQ(checked->Metadata().exifHole.bytes, item.bytes);
        }
    }
}

// A packet that cannot be read is left out when it is read, and the save
// writes the rest.
TEST(PhotoMetadata, AnXmpPacketThatCannotBeReadIsLeftOutAndTheRestWritten)
{
    gFixtureFolder folder;
    CameraJpeg(folder);
    const std::string broken = XmpPacket("", "xmp:Label=\"Salt & Pepper\"");
    PutXmpPacket(folder.File("camera.jpg"), broken);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(ReadBytes(folder.File("camera.jpg")), &read));
    EXPECT_EQ(read.leftOut, unsigned(kLeftOutXmpUnreadable));
    EXPECT_TRUE(read.xmp.empty());

    const std::string path = folder.File("saved.tif");
    EXPECT_EQ(WritePhotoMetadataAs(ThroughTheCheck(read), 30, 40, path), gPhotoMetadataWrite::Written);
    const gBytes finished = ReadBytes(path);
    const std::string salt = "Salt";
    EXPECT_EQ(std::search(finished.begin(), finished.end(), salt.begin(), salt.end()), finished.end());
    const gExiv2Read saved(path);
    EXPECT_EQ(saved.Exif("Exif.Image.Model"), "Model 7");
    EXPECT_EQ(saved.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
    EXPECT_EQ(saved.image->xmpPacket(), "");
}

// The save carries the packet byte for byte as the check took it: the
// decoding process corrected it already, and the program neither parses it
// nor writes it anew (a layout by hand and an orientation it would have
// corrected stay).
TEST(PhotoMetadata, TheSaveCarriesTheXmpPacketAsTheCheckTookIt)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(jpeg, &read));
    read.xmp = XmpPacket("\n\n   \t",
                         "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\" ns:kept=\"as written\"");
    const std::string path = SavedTiff(folder, GreyProfileBytes("Gray Gamma 2.2"), ThroughTheCheck(read));

    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t count = 0;
    const char* packet = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_XMLPACKET, &count, &packet));
    EXPECT_EQ(std::string(packet, packet + count), read.xmp);
    TIFFClose(tiff);
}

// A TIFF keeps its XMP packet in a tag of its first directory, which Exiv2
// also reads as EXIF: a packet that cannot be read travels in neither.
TEST(PhotoMetadata, ATiffsUnreadableXmpPacketIsLeftOut)
{
    gFixtureFolder folder;
    const std::string path = folder.File("camera.tif");
    const std::string broken = XmpPacket("", "xmp:Label=\"Salt & Pepper\"");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Maker");
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(broken.size()), broken.data());
    unsigned char row[4] = {0, 80, 160, 240};
    TIFFWriteScanline(tiff, row, 0, 0);
    TIFFClose(tiff);

    const gBytes bytes = ReadBytes(path);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(bytes, &read));
    EXPECT_EQ(read.leftOut, unsigned(kLeftOutXmpUnreadable));
    EXPECT_TRUE(read.xmp.empty());
    const std::string salt = "Salt";
    EXPECT_EQ(std::search(read.exif.begin(), read.exif.end(), salt.begin(), salt.end()), read.exif.end());
    // Sent without the picture between the camera data.
    const gBytes block = WithTheHoleAsZeros(read.exif.data(), read.exif.size(), read.exifHole);
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, block.data(), static_cast<uint32_t>(block.size()));
    const Exiv2::ExifData::const_iterator make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
    ASSERT_NE(make, exif.end());
    EXPECT_EQ(make->toString(), "Maker");
}

// One flipped byte in a camera file gives a tag a type no reader knows: its
// camera data are read and handed over as they were, and saved but for
// that tag.
TEST(PhotoMetadata, APhotographWithATagOfUnknownTypeKeepsItsCameraData)
{
    gFixtureFolder folder;
    gBytes jpeg = CameraJpeg(folder);
    // The artist's entry (tag 0x013B, ASCII), in either byte order.
    const gBytes little{0x3B, 0x01, 0x02, 0x00};
    const gBytes big{0x01, 0x3B, 0x00, 0x02};
    auto entry = std::search(jpeg.begin(), jpeg.end(), little.begin(), little.end());
    const bool isLittle = entry != jpeg.end();
    if (!isLittle)
        entry = std::search(jpeg.begin(), jpeg.end(), big.begin(), big.end());
    ASSERT_NE(entry, jpeg.end());
    *(entry + (isLittle ? 2 : 3)) = 0;

    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(jpeg, &read));
    EXPECT_EQ(read.leftOut, 0u);
    EXPECT_FALSE(gWalkTiff(read.exif.data(), read.exif.size()).Sound());
    const gCheckedPhotoMetadata checked = ThroughTheCheck(read);
    const gPhotoMetadata& handedOver = checked.Metadata();
    EXPECT_EQ(handedOver.leftOut, 0u);
    EXPECT_EQ(handedOver.exif, read.exif);
    const Exiv2::ExifData kept = SavedExif(checked);
    EXPECT_EQ(kept.findKey(Exiv2::ExifKey("Exif.Image.Artist")), kept.end());
    EXPECT_NE(kept.findKey(Exiv2::ExifKey("Exif.Image.Model")), kept.end());
}

} // namespace

namespace
{

// The handed-over metadata of the camera fixture with one part replaced.
// The file a blob of BlobWith's came from (it has no hole): larger than its camera data.
constexpr uint64_t kSourceBytes = uint64_t(1) << 20;

gBytes BlobWith(const gBytes* exif, const gBytes* iptc, const std::string* xmp)
{
    gFixtureFolder folder;
    const gBytes jpeg = CameraJpeg(folder);
    gPhotoMetadata read;
    EXPECT_TRUE(ReadCameraData(jpeg, &read));
    if (exif)
        read.exif = *exif;
    if (iptc)
        read.iptc = *iptc;
    if (xmp)
        read.xmp = *xmp;
    return gSerialisePhotoMetadata(read);
}

// `count` properties of one schema side by side, as empty elements with
// short names, all different.
std::string ManyElements(size_t count)
{
    std::string properties = ">";
    for (size_t i = 0; i < count; ++i)
    {
        std::string name(1, static_cast<char>('a' + i % 26));
        for (size_t n = i / 26; n > 0; n /= 36)
            name += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
        properties += "<ns:" + name + "/>";
    }
    return properties + "</rdf:Description><rdf:Description rdf:about=\"\"";
}

} // namespace

// What comes from the decoding process is checked once, by the loader,
// before anything in this process reads it: of EXIF whose directories leave their block or loop,
// the broken entry or link is left out (the whole only when its first
// directory cannot be read), IPTC datasets that leave theirs, and XMP over
// the property bounds (counted from its text) are left out, each alone: the
// other parts and the orientation stay, and a part left out whole is named.
TEST(PhotoMetadata, HostileCameraDataFromTheDecodingProcessAreLeftOutEachAloneByTheLoadersCheck)
{
    gTiffWriter loop; // the first directory is its own next one
    loop.U16(1);
    loop.Entry(0x010F, 2, 4, 0x00636261);
    loop.U32(8);
    gTiffWriter exifLoop; // the EXIF directory is the first one again
    exifLoop.U16(1);
    exifLoop.Entry(0x8769, 4, 1, 8);
    exifLoop.U32(0);
    gTiffWriter tooManyEntries; // 200 entries claimed, one given
    tooManyEntries.U16(200);
    tooManyEntries.Entry(0x010F, 2, 4, 0x00636261);
    tooManyEntries.U32(0);
    gTiffWriter valueOutside; // 64 bytes of the camera's name, past the block's end
    valueOutside.U16(1);
    valueOutside.Entry(0x010F, 2, 64, 20);
    valueOutside.U32(0);
    gTiffWriter countOverflow; // a count whose bytes wrap in 32 bits
    countOverflow.U16(1);
    countOverflow.Entry(0x0111, 4, 0x40000001, 8);
    countOverflow.U32(0);

    const gBytes iptcPastItsEnd{0x1C, 2, 25, 0, 40, 'h', 'a', 'r'};
    const gBytes iptcExtendedTooLong{0x1C, 2, 25, 0x80, 8, 0, 0, 0, 0, 0, 0, 0, 1};
    const gBytes iptcTwiceTheTitle{0x1C, 2, 5, 0, 1, 'a', 0x1C, 2, 5, 0, 1, 'b'};
    const gBytes iptcTrailing{0x1C, 2, 25, 0, 1, 'a', 0x1B, 1, 1};

    const std::string twoHundredThousand = XmpPacket("", ManyElements(200000));
    const std::string tooManyInOneSchema = XmpPacket("", ManyElements(1001));
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "<ns:s" + std::to_string(i) + " rdf:parseType=\"Resource\">";
    for (int i = 199; i >= 0; --i)
        deep += "</ns:s" + std::to_string(i) + ">";
    const std::string tooDeep = XmpPacket("", "><rdf:Description>" + deep + "</rdf:Description");
    ASSERT_LE(twoHundredThousand.size(), kMaxCarriedXmpBytes);
    // Text no sound decoding process sends: its XMP parser wrote it anew.
    const std::string withNul = XmpPacket("", std::string("xmp:Label=\"a\0b\"", 15));
    const std::string notUtf8 = XmpPacket("", "xmp:Label=\"caf\xE9\"");
    std::string utf16 = "\xFF\xFE";
    for (char c : XmpPacket("", ""))
        utf16 += std::string{c, '\0'};
    const std::string unclosed = twoHundredThousand.substr(0, twoHundredThousand.rfind("<?xpacket end"));
    const std::string endInAValue = XmpPacket("", "xmp:Label=\"<?xpacket end='w'?>\"");
    // More than the XMP parser writes beside the packet's root, or more
    // namespaces declared than the properties are named in.
    const std::string besideTheRoot = XmpPacket("<x:e/><x:e/>", "");
    std::string unusedNamespaces;
    for (size_t i = 0; i < kMaxCarriedXmpNamespaces; ++i)
        unusedNamespaces += "xmlns:u" + std::to_string(i) + "=\"http://example.com/u" + std::to_string(i) + "/\" ";
    const std::string declaredUnused = XmpPacket("", unusedNamespaces);

    enum gPart
    {
        Exif,
        Iptc,
        Xmp
    };
    const struct
    {
        const char* name;
        gPart part;
        gBytes blob;
        int firstDirectoryKept = -1; // entries of the EXIF's first directory left; -1: the whole EXIF left out
        unsigned told = 0;           // the bit that names it, when not the part's own
    } cases[] = {
        {"EXIF: a directory loop", Exif, BlobWith(&loop.bytes, nullptr, nullptr), 1},
        {"EXIF: a pointer back to the first directory", Exif, BlobWith(&exifLoop.bytes, nullptr, nullptr), 0},
        // The entries the block holds are taken as the directory's.
        {"EXIF: more entries than the block holds", Exif, BlobWith(&tooManyEntries.bytes, nullptr, nullptr), 1},
        {"EXIF: a value past the block's end", Exif, BlobWith(&valueOutside.bytes, nullptr, nullptr), 0},
        {"EXIF: a count that wraps", Exif, BlobWith(&countOverflow.bytes, nullptr, nullptr), 0},
        {"IPTC: a dataset past the block's end", Iptc, BlobWith(nullptr, &iptcPastItsEnd, nullptr)},
        {"IPTC: an extended length past the block's end", Iptc, BlobWith(nullptr, &iptcExtendedTooLong, nullptr)},
        {"IPTC: a dataset that is not repeatable, twice", Iptc, BlobWith(nullptr, &iptcTwiceTheTitle, nullptr)},
        {"IPTC: bytes after the last dataset", Iptc, BlobWith(nullptr, &iptcTrailing, nullptr)},
        {"XMP: 200000 properties", Xmp, BlobWith(nullptr, nullptr, &twoHundredThousand)},
        {"XMP: too many properties in one schema", Xmp, BlobWith(nullptr, nullptr, &tooManyInOneSchema)},
        {"XMP: nested too deep", Xmp, BlobWith(nullptr, nullptr, &tooDeep), -1, kLeftOutXmpTooDeep},
        {"XMP: a NUL", Xmp, BlobWith(nullptr, nullptr, &withNul), -1, kLeftOutXmpUnreadable},
        {"XMP: a byte that is no UTF-8", Xmp, BlobWith(nullptr, nullptr, &notUtf8), -1, kLeftOutXmpUnreadable},
        {"XMP: UTF-16", Xmp, BlobWith(nullptr, nullptr, &utf16), -1, kLeftOutXmpUnreadable},
        {"XMP: 200000 properties, unclosed", Xmp, BlobWith(nullptr, nullptr, &unclosed), -1, kLeftOutXmpUnreadable},
        {"XMP: the wrapper's end in a value", Xmp, BlobWith(nullptr, nullptr, &endInAValue), -1, kLeftOutXmpUnreadable},
        {"XMP: elements beside the root", Xmp, BlobWith(nullptr, nullptr, &besideTheRoot), -1, kLeftOutXmpUnreadable},
        {"XMP: namespaces declared for nothing", Xmp, BlobWith(nullptr, nullptr, &declaredUnused), -1,
         kLeftOutXmpUnreadable},
    };
    const gBytes honest = BlobWith(nullptr, nullptr, nullptr);
    const std::unique_ptr<gCheckedPhotoMetadata> cameraChecked =
        gDeserialisePhotoMetadata(honest.data(), honest.size(), kSourceBytes);
    ASSERT_NE(cameraChecked, nullptr);
    const gPhotoMetadata& camera = cameraChecked->Metadata();
    EXPECT_FALSE(camera.exif.empty() || camera.iptc.empty() || camera.xmp.empty());
    EXPECT_EQ(camera.leftOut, 0u);
    const unsigned bits[] = {kLeftOutExifDamaged, kLeftOutIptcDamaged, kLeftOutXmpTooManyProperties};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const std::unique_ptr<gCheckedPhotoMetadata> checked =
            gDeserialisePhotoMetadata(item.blob.data(), item.blob.size(), kSourceBytes);
        ASSERT_NE(checked, nullptr);
        const gPhotoMetadata& out = checked->Metadata();
        const bool wholeExif = item.part == Exif && item.firstDirectoryKept < 0;
        EXPECT_EQ(out.leftOut, item.told ? item.told : item.part != Exif || wholeExif ? bits[item.part] : 0u);
        if (item.part != Exif || wholeExif)
            EXPECT_EQ(out.exif, wholeExif ? gBytes() : camera.exif);
        else
        {
            // The block is kept as it came: its plan leaves out the broken
            // entry or link alone.
            EXPECT_FALSE(out.exif.empty());
            EXPECT_EQ(checked->Plan().first.size(), size_t(item.firstDirectoryKept));
        }
        EXPECT_EQ(out.iptc, item.part == Iptc ? gBytes() : camera.iptc);
        EXPECT_EQ(out.xmp, item.part == Xmp ? std::string() : camera.xmp);
        EXPECT_EQ(out.orientation, 6);
        EXPECT_TRUE(out.hasExifResolution);
    }
}

// The decoding process reads the file with Exiv2, which copies a maker's
// note as it is: an entry of the note whose value leaves the block is left
// out alone, and the photograph keeps the rest of its EXIF, its orientation,
// IPTC and XMP, the loss named as the saved file shows it.
TEST(PhotoMetadata, APhotographWithDamagedExifKeepsItsOrientationAndOtherCameraData)
{
    gFixtureFolder folder;
    CameraJpeg(folder);
    const std::string path = folder.File("camera.jpg");
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        // A note that a maker's header announces, its one entry's value far
        // past the block.
        const unsigned char note[] = {'O', 'L', 'Y', 'M', 'P', 0, 1, 0,    1,    0, 1, 0, 7,
                                      0,   100, 0,   0,   0,   0, 0, 0xF0, 0x7F, 0, 0, 0, 0};
        Exiv2::DataValue value(note, sizeof note);
        image->exifData()["Exif.Photo.MakerNote"] = value;
        // The XMP tells another orientation, so that the EXIF tag is seen kept.
        image->xmpData()["Xmp.tiff.Orientation"] = "3";
        image->writeMetadata();
    }
    const gBytes jpeg = ReadBytes(path);
    gPhotoMetadata read;
    ASSERT_TRUE(ReadCameraData(jpeg, &read));
    EXPECT_EQ(read.leftOut, 0u);
    EXPECT_EQ(read.orientation, 6);
    EXPECT_FALSE(read.iptc.empty());
    EXPECT_FALSE(read.xmp.empty());

    // The block travels as the file holds it, unchanged; its plan leaves
    // the broken note out whole.
    const gCheckedPhotoMetadata checked = ThroughTheCheck(read);
    const gPhotoMetadata& handedOver = checked.Metadata();
    EXPECT_FALSE(gWalkTiff(read.exif.data(), read.exif.size()).Sound());
    EXPECT_EQ(handedOver.exif, read.exif);
    EXPECT_FALSE(checked.Plan().noteKept);
    EXPECT_EQ(handedOver.leftOut, 0u);
    EXPECT_EQ(handedOver.orientation, 6);
    gCameraDataOutcome outcome;
    ASSERT_EQ(WritePhotoMetadataAs(checked, 30, 40, folder.File("saved.tif"), &outcome.exifLost,
                                   GreyProfileBytes("Gray Gamma 2.2")),
              gPhotoMetadataWrite::Written);
    const gExiv2Read source(path);
    const gExiv2Read written(folder.File("saved.tif"));
    for (const char* key : kCameraTags)
        EXPECT_EQ(written.Exif(key), source.Exif(key)) << key;
    EXPECT_EQ(written.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
    const std::vector<std::string> warnings = gCameraDataWarnings(outcome);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Some of the photograph's camera data could not be kept and were left out of the saved "
                           "file: the makers' note (1 tag).");
}

// Only the loader's check makes the camera data the save takes: metadata
// built or changed anywhere else cannot be handed to it, so the save
// trusts them and checks them no second time.
static_assert(!std::is_default_constructible<gCheckedPhotoMetadata>::value, "made only by the check");
static_assert(!std::is_constructible<gCheckedPhotoMetadata, const gPhotoMetadata&>::value, "made only by the check");
static_assert(!std::is_constructible<gCheckedPhotoMetadata, gPhotoMetadata&&>::value, "made only by the check");
static_assert(!std::is_invocable<decltype(&gWritePhotoMetadata), const gSavedPicture&, const gPhotoMetadata&,
                                 const gWriteSavedFile&, std::vector<gCameraGroupLoss>*>::value,
              "the save takes only checked metadata");
static_assert(std::is_same<decltype(std::declval<gCheckedPhotoMetadata&>().Metadata()), const gPhotoMetadata&>::value,
              "checked metadata are read, never changed");

// The counts are taken from the text as the XMP toolkit builds and files
// what it reads: every element and attribute wherever it stands; a
// schema's properties from every description, under whatever prefix, each
// looked up among those before it; an array's items found by their number,
// their array's path found again for each; RDF's own attributes no
// property; markup in comments, CDATA and instructions not at all; in any
// of the encodings a packet may have. A document type is told: its
// entities could stand for elements the text does not show.
TEST(PhotoMetadata, XmpPropertiesAreCountedFromTheTextAsTheyAreFiled)
{
    const std::string twoDescriptions =
        XmpPacket("", "ns:a=\"1\"><ns:b>2</ns:b></rdf:Description><rdf:Description rdf:about=\"\" "
                      "xmlns:ns=\"http://example.com/ns/1.0/\" ns:c=\"3\"");
    std::string keywords = "><dc:subject><rdf:Bag>";
    for (int i = 0; i < 5000; ++i)
        keywords += "<rdf:li>k" + std::to_string(i) + "</rdf:li>";
    keywords += "</rdf:Bag></dc:subject></rdf:Description><rdf:Description rdf:about=\"\"";
    std::string utf16;
    for (char c : twoDescriptions)
        utf16 += std::string(1, c) + '\0';
    // The packet's own: x:xmpmeta, rdf:RDF, rdf:Description with rdf:about,
    // four namespace declarations, and xmp:Rating, first of its schema.
    const size_t own = 10;
    const struct
    {
        const char* name;
        std::string packet;
        size_t nodes, lookups, namespaces, depth;
        size_t outside = 4;      // x:xmpmeta and rdf:RDF, each with its namespace's declaration
        size_t declarations = 5; // those two, xmp:, dc: and ns:
        bool declaration = false;
    } cases[] = {
        {"one property", XmpPacket("", ""), own, 0, 1, 3},
        // The second schema is found past the first; its three properties
        // past none, one and two of its own.
        {"one schema in two descriptions", twoDescriptions, own + 6, 1 + 2 + 3, 2, 4, 4, 6},
        {"one schema under two prefixes",
         XmpPacket("", "xmlns:n2=\"http://example.com/ns/1.0/\" ns:a=\"1\" n2:b=\"2\""), own + 3, 1 + 2, 2, 3, 4, 6},
        // The structure is found as the schema's first (1); each field and
        // qualifier again with it.
        {"a structure",
         XmpPacket("", "><ns:s rdf:parseType=\"Resource\"><ns:f1>1</ns:f1><ns:f2 ns:q=\"x\">2</ns:f2></ns:s>"
                       "</rdf:Description><rdf:Description rdf:about=\"\""),
         own + 7, 1 + 1 + 2 + 2, 2, 5},
        {"5000 keywords", XmpPacket("", keywords), own + 5004, 1 + 5000, 2, 6},
        {"a bag after three properties of its schema",
         XmpPacket("", "ns:a=\"1\" ns:b=\"2\" ns:c=\"3\"><ns:bag><rdf:Bag><rdf:li>1</rdf:li><rdf:li>2</rdf:li>"
                       "</rdf:Bag></ns:bag></rdf:Description><rdf:Description rdf:about=\"\""),
         own + 9, 1 + 2 + 3 + 4 + 2 * 4, 2, 6},
        {"a title in two languages",
         XmpPacket("", "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">t</rdf:li><rdf:li xml:lang=\"fr\">t"
                       "</rdf:li></rdf:Alt></dc:title></rdf:Description><rdf:Description rdf:about=\"\""),
         own + 8, 1 + 2 * (1 + 1), 3, 6},
        {"properties named in RDF's namespace", XmpPacket("", "rdf:a=\"1\" rdf:b=\"2\""), own + 2, 1 + 2, 2, 3},
        {"an element and an attribute outside rdf:RDF", XmpPacket("<x:e a=\"1\"/>", ""), own + 2, 0, 1, 3, 6},
        {"markup in a comment, in CDATA and in an instruction",
         XmpPacket("<?x <x:e/> ?>", "><!-- <ns:x/> --><ns:y><![CDATA[<ns:z/>]]></ns:y></rdf:Description>"
                                    "<rdf:Description rdf:about=\"\""),
         own + 3, 1, 2, 4},
        {"a document type", XmpPacket("<!DOCTYPE x:xmpmeta [<!ENTITY e \"<ns:a/>\">]>", ""), own, 0, 1, 3, 4, 5, true},
        {"UTF-16", utf16, own + 6, 1 + 2 + 3, 2, 4, 4, 6},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        const gXmpPropertyCount counted = gCountXmpProperties(item.packet);
        EXPECT_EQ(counted.nodes, item.nodes);
        EXPECT_EQ(counted.lookups, item.lookups);
        EXPECT_EQ(counted.namespaces, item.namespaces);
        EXPECT_EQ(counted.depth, item.depth);
        EXPECT_EQ(counted.outside, item.outside);
        EXPECT_EQ(counted.declarations, item.declarations);
        EXPECT_EQ(counted.declaration, item.declaration);
    }
}
