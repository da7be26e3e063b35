// A photograph through the whole program path, Load then the save: shown
// upright whatever its orientation, its camera data kept in the saved TIFF,
// and a PNG's own colour profile honoured. Saved files are read back with the
// TIFF library and Exiv2, not FreeImage (which hands back a freed profile for
// a TIFF with an EXIF directory).

// The toolkit before FreeImage: FreeImage defines _WINDOWS_, which the toolkit reads as Windows.
#include "tests/support/log_recorder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tests/image/read_camera_data.h"
#include "image/image.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/fixture_files.h"
#include "tests/image/hostile_camera_data.h"
#include "tests/image/hostile_scenario.h"
#include "tests/image/tiff_structure.h"
#include "tests/image/save_grey.h"

namespace
{

using gBytes = std::vector<unsigned char>;

constexpr int kMark = 8; // side of the bright square in the stored top-left corner
constexpr int kBright = 240;
constexpr int kDark = 40;

bool InMark(int x, int y)
{
    return x < kMark && y < kMark;
}

// A 40 x 30 RGB picture, dark but for a bright square in its stored top-left
// corner (whole JPEG blocks, so that compression keeps both clear).
FIBITMAP* MarkedBitmap()
{
    FIBITMAP* bitmap = FreeImage_Allocate(40, 30, 24);
    for (int y = 0; y < 30; ++y)
    {
        BYTE* line = FreeImage_GetScanLine(bitmap, 29 - y);
        for (int x = 0; x < 40; ++x)
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = InMark(x, y) ? kBright : kDark;
    }
    return bitmap;
}

// A TIFF of the marked picture as the TIFF library writes it, with
// `orientation` and the embedded `profile` (none when empty).
std::string MarkedTiff(const gFixtureFolder& folder, int orientation, const gBytes& profile = gBytes())
{
    const std::string path = folder.File("marked.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 30);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 30);
    if (!profile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    for (int y = 0; y < 30; ++y)
    {
        unsigned char row[40 * 3];
        for (int x = 0; x < 40 * 3; ++x)
            row[x] = InMark(x / 3, y) ? kBright : kDark;
        TIFFWriteScanline(tiff, row, static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    return path;
}

// A JPEG of the marked picture with an EXIF orientation.
std::string MarkedJpeg(const gFixtureFolder& folder, int orientation)
{
    const std::string path = folder.File("marked.jpg");
    FIBITMAP* bitmap = MarkedBitmap();
    EXPECT_TRUE(SaveFixture(bitmap, FIF_JPEG, path, JPEG_QUALITYSUPERB));
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    image->setExifData(exif);
    image->writeMetadata();
    return path;
}

// Saves the photograph's grey values to `path`, as the program saves its
// result; false when the save fails.
bool SaveGreyOf(const gImage& photograph, const std::string& path)
{
    gImageGray<unsigned short> grey;
    GreyOf(photograph, &grey);
    return SaveGrey16(photograph, &grey, path.c_str(), nullptr);
}

// A sample of the saved grey picture is bright (the fixture's mark) or dark.
bool Bright(const gTiffStructure& saved, int x, int y)
{
    return saved.Sample16(x, y) > 128 * 257;
}

// Neither the TIFF nor its EXIF or XMP may turn the upright pixels again.
void ExpectNoTurn(const std::string& path, const gTiffStructure& saved)
{
    EXPECT_EQ(saved.orientation, 1);
    const gExiv2Read metadata(path);
    const std::string exif = metadata.Exif("Exif.Image.Orientation");
    const std::string xmp = metadata.Xmp("Xmp.tiff.Orientation");
    EXPECT_TRUE(exif == "(none)" || exif == "1") << exif;
    EXPECT_TRUE(xmp == "(none)" || xmp == "1") << xmp;
}

TEST(PhotographLoadSave, TurnedPhotographsLoadAndSaveUpright)
{
    // Where the stored top-left corner is seen, on the upright picture.
    struct gCase
    {
        const char* name;
        bool jpeg;
        int orientation;
        bool right;
        bool bottom;
    };
    const gCase cases[] = {
        {"JPEG turned a quarter clockwise", true, 6, true, false},
        {"TIFF turned a quarter anticlockwise", false, 8, false, true},
        {"TIFF turned half round", false, 3, true, true},
    };
    for (const gCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        gFixtureFolder folder;
        const std::string source = c.jpeg ? MarkedJpeg(folder, c.orientation) : MarkedTiff(folder, c.orientation);
        std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
        ASSERT_NE(photograph, nullptr);
        ASSERT_EQ(photograph->GetBytesPerPixel(), 4);
        const bool sidesExchanged = c.orientation >= 5;
        const int width = sidesExchanged ? 30 : 40;
        const int height = sidesExchanged ? 40 : 30;
        ASSERT_EQ(photograph->GetWidth(), width);
        ASSERT_EQ(photograph->GetHeight(), height);

        const int markX = c.right ? width - 1 - kMark / 2 : kMark / 2;
        const int markY = c.bottom ? height - 1 - kMark / 2 : kMark / 2;
        const int farX = c.right ? kMark / 2 : width - 1 - kMark / 2;
        const int farY = c.bottom ? kMark / 2 : height - 1 - kMark / 2;
        gARGB8 pixel;
        photograph->GetPixel(markX, markY, &pixel);
        EXPECT_GT(pixel.green, 200);
        photograph->GetPixel(farX, farY, &pixel);
        EXPECT_LT(pixel.green, 80);
        photograph->GetPixel(markX, farY, &pixel);
        EXPECT_LT(pixel.green, 80);

        const std::string path = folder.File("saved.tif");
        ASSERT_TRUE(SaveGreyOf(*photograph, path));
        const gTiffStructure saved = ReadStructure(path);
        ASSERT_EQ(saved.width, static_cast<uint32_t>(width));
        ASSERT_EQ(saved.height, static_cast<uint32_t>(height));
        ASSERT_EQ(saved.rows.size(), static_cast<size_t>(height));
        EXPECT_TRUE(Bright(saved, markX, markY));
        EXPECT_FALSE(Bright(saved, farX, farY));
        ExpectNoTurn(path, saved);
    }
}

TEST(PhotographLoadSave, TheCamerasMetadataReachTheSavedTiff)
{
    gFixtureFolder folder;
    CameraJpeg(folder);
    const std::string source = folder.File("camera.jpg");
    std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
    ASSERT_NE(photograph, nullptr);
    ASSERT_EQ(photograph->GetWidth(), 30);
    ASSERT_EQ(photograph->GetHeight(), 40);
    const std::string path = folder.File("saved.tif");
    ASSERT_TRUE(SaveGreyOf(*photograph, path));

    const gExiv2Read original(source);
    const gExiv2Read saved(path);
    for (const char* key : kCameraTags)
    {
        EXPECT_NE(original.Exif(key), "(none)") << key;
        EXPECT_EQ(saved.Exif(key), original.Exif(key)) << key;
    }
    EXPECT_EQ(saved.Keywords(), (std::vector<std::string>{"harbour", "dusk"}));
    EXPECT_EQ(saved.Xmp("Xmp.xmp.Rating"), "4");
    EXPECT_EQ(saved.Xmp("Xmp.dc.source"), "roll 12");
    // 300 dpi came only in the EXIF; the JPEG decoder reported 72.
    const gTiffStructure structure = ReadStructure(path);
    EXPECT_FLOAT_EQ(structure.xResolution, 300);
    EXPECT_EQ(saved.Exif("Exif.Image.XResolution"), "300/1");
    ExpectNoTurn(path, structure);

    // The saved photograph names its camera, and still opens as the TIFF it
    // is: naming a maker does not make it a camera-raw file.
    std::unique_ptr<gImage> reopened(gImage::Load(path.c_str()));
    ASSERT_NE(reopened, nullptr) << gImage::GetLoadError();
    EXPECT_EQ(reopened->GetWidth(), 30);
    EXPECT_EQ(reopened->GetHeight(), 40);
    EXPECT_EQ(reopened->GetBytesPerPixel(), 2);
}

// A first directory of more entries than Exiv2 reads of one (it reads
// nothing of such a directory), within every bound the check holds.
gBytes ExifNoTiffTakes()
{
    constexpr uint32_t kEntries = 300;
    gTiffWriter tiff;
    tiff.U16(kEntries);
    for (uint32_t tag = 0xC000; tag < 0xC000 + kEntries; ++tag)
        tiff.Entry(tag, 3, 1, tag & 0xFF);
    tiff.U32(0);
    return tiff.bytes;
}

// The photograph at `source` loaded with its camera data as the decoder
// reads them, but for an EXIF no TIFF takes, sent (with its census) by a
// decoding process in their place: it passes the loader's check, and the
// save has to go without it.
std::unique_ptr<gImage> LoadedWithExifNoTiffTakes(const gFixtureFolder& folder, const std::string& source)
{
    const gBytes bytes = ReadBytes(source);
    gPhotoMetadata read;
    EXPECT_TRUE(ReadCameraData(bytes, &read));
    read.exif = ExifNoTiffTakes();
    read.census = gTakeCameraCensus(read.exif.data(), read.exif.size());
    gHostileScenario scenario;
    scenario.photoMetadata = gSerialisePhotoMetadata(read);
    const std::string path = WriteHostileScenario(folder.Path(), scenario);
    gHostileDecoding hostile;
    return std::unique_ptr<gImage>(gImage::Load(path.c_str()));
}

std::string CameraJpegPath(const gFixtureFolder& folder)
{
    CameraJpeg(folder);
    return folder.File("camera.jpg");
}

// The caller may give the grey rows back once the save says it has read them:
// with camera data (the rows go before they are added), when the camera data
// cannot be written (the file is saved without them) and without any, the
// saved pixels are the rows as they were before that moment.
TEST(PhotographLoadSave, TheRowsGivenBackDuringTheSaveAreNoLongerRead)
{
    const struct
    {
        const char* name;
        std::string (*make)(const gFixtureFolder&);
        bool spoil;
        bool keepsCameraData;
    } cases[] = {
        {"camera data", CameraJpegPath, false, true},
        {"camera data that cannot be written", CameraJpegPath, true, false},
        {"no camera data", [](const gFixtureFolder& folder) { return MarkedTiff(folder, 1); }, false, false},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        const std::string source = item.make(folder);
        std::unique_ptr<gImage> photograph(item.spoil ? LoadedWithExifNoTiffTakes(folder, source)
                                                      : std::unique_ptr<gImage>(gImage::Load(source.c_str())));
        ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
        gImageGray<unsigned short> topDown;
        GreyOf(*photograph, &topDown);
        const int width = topDown.GetWidth();
        const int height = topDown.GetHeight();
        std::vector<std::vector<unsigned short>> expected;
        for (int y = 0; y < height; ++y)
            expected.emplace_back(topDown.GetRow(y), topDown.GetRow(y) + width);
        // Stored bottom-up, as the program renders them: the save writes them
        // from where they are.
        gImageGray<unsigned short> rows;
        rows.Create(width, height);
        gImageGray<unsigned short> grey;
        grey.Create(width, height, rows.GetPixelPtr(height - 1, 0), -rows.GetStride());
        for (int y = 0; y < height; ++y)
            std::copy(expected[y].begin(), expected[y].end(), grey.GetRow(y));

        // Rows given back are overwritten at once, as reused memory would be.
        int given = 0;
        const std::string path = folder.File("saved.tif");
        ASSERT_TRUE(SaveGrey16(*photograph, &grey, path.c_str(), nullptr, [&] {
            ++given;
            for (int y = 0; y < height; ++y)
                std::fill(grey.GetRow(y), grey.GetRow(y) + width, static_cast<unsigned short>(0x5A5A));
        }));
        EXPECT_EQ(given, 1);

        const gTiffStructure saved = ReadStructure(path);
        ASSERT_EQ(saved.width, static_cast<uint32_t>(width));
        ASSERT_EQ(saved.height, static_cast<uint32_t>(height));
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                differing += saved.Sample16(x, y) != expected[y][x];
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(gExiv2Read(path).Exif("Exif.Image.Model") != "(none)", item.keepsCameraData);
    }
}

const char kXmpUnreadable[] = "The photograph's XMP data could not be read and were left out of the saved file; its "
                              "other camera data (EXIF, IPTC) were kept.";
const char kExifLost[] = "Some of the photograph's camera data could not be kept and were left out of the saved file: "
                         "the first directory (300 tags).";
const char kTooLarge[] =
    "Some of the photograph's camera data were too large to carry and were left out of the saved file: ";

// `count` properties side by side, each named and valued after its number.
std::string SideBySide(int count)
{
    std::string properties;
    for (int i = 0; i < count; ++i)
        properties += " ns:p" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    return properties;
}

// One property in each of `count` schemas of their own.
std::string SchemaEach(int count)
{
    std::string properties;
    for (int i = 0; i < count; ++i)
    {
        const std::string prefix = "s" + std::to_string(i);
        properties += " xmlns:" + prefix + "=\"http://example.com/" + prefix + "/\" " + prefix + ":p=\"v\"";
    }
    return properties;
}

// An edit history of `count` events of five fields each.
std::string History(int count)
{
    std::string history = "><ns:history><rdf:Seq>";
    for (int i = 0; i < count; ++i)
        history += "<rdf:li ns:action=\"saved\" ns:id=\"" + std::to_string(i) +
                   "\" ns:when=\"2021-06-05\" ns:agent=\"editor\" ns:changed=\"/\"/>";
    // The packet closes an empty description element after them.
    return history + "</rdf:Seq></ns:history></rdf:Description><rdf:Description rdf:about=\"\"";
}

// `count` structures, each the only field of the one around it.
std::string Nested(int count)
{
    std::string nested = ">";
    for (int i = 0; i < count; ++i)
        nested += "<ns:inner rdf:parseType=\"Resource\">";
    nested += "<ns:leaf>v</ns:leaf>";
    for (int i = 0; i < count; ++i)
        nested += "</ns:inner>";
    return nested + "</rdf:Description><rdf:Description rdf:about=\"\"";
}

// A camera photograph (JPEG or PNG) whose XMP packet is `packet`.
std::string CameraFileWith(const gFixtureFolder& folder, bool png, const std::string& packet)
{
    if (png)
        CameraPng(folder);
    else
        CameraJpeg(folder);
    const std::string path = folder.File(png ? "camera.png" : "camera.jpg");
    PutXmpPacket(path, packet);
    return path;
}

// What the save keeps of a photograph's camera data, and what it says of the
// rest: an XMP packet that cannot be read, or one over the bounds of what is
// carried, is left out alone, and never travels as it came.
TEST(PhotographLoadSave, TheSaveKeepsWhatCameraDataItCanAndTellsWhatItLeftOut)
{
    const std::string bareAmpersand = XmpPacket("", "xmp:Label=\"Salt & Pepper\"");
    const std::string entity =
        XmpPacket("<!DOCTYPE x:xmpmeta [<!ENTITY salt \"Salt and Pepper\">]>", "xmp:Label=\"&salt;\"");
    // Each property is looked up among those before it in its schema, found
    // past xmp:Rating's: 1001 side by side take 501501 lookups, over the
    // bound of 500000; 999 take 499500.
    const std::string tooManyPerSchema = XmpPacket("", SideBySide(1001));
    // Six elements and attributes to an event.
    const std::string tooManyInAll = XmpPacket("", History(1700));
    // Each schema holds one property, but the namespaces are too many: the
    // reading leaves the packet out, so that the program, which counts them
    // before Exiv2 reads the packet, is never sent it.
    const std::string tooManySchemas = XmpPacket("", SchemaEach(kMaxCarriedXmpNamespaces));
    const std::string tooLarge = XmpPacket("", "ns:long=\"" + std::string(size_t(2) << 20, 'S') + "\"");
    const std::string atTheBounds = XmpPacket("", SideBySide(999));
    const std::string longHistory = XmpPacket("", History(1000)); // the events are no properties side by side
    // With the packet's, RDF's and description's elements, 101 and 100
    // elements open at once in the packet.
    const std::string tooDeep = XmpPacket("", Nested(97));
    const std::string asDeepAsCarried = XmpPacket("", Nested(96));
    // The packet's wrapper is optional: a packet without it is read as well.
    const std::string unwrapped = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                  "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                                  "xmp:Rating=\"4\"/></rdf:RDF></x:xmpmeta>";
    const std::string unwrappedEmpty = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta>";
    const std::string tooManyText =
        std::string(kTooLarge) +
        "XMP (over 10000 elements and attributes, too many properties side by side, or over 200 namespaces or "
        "overlong ones). The rest was kept.";
    const struct
    {
        const char* name;
        bool png;
        const std::string* packet; // none: the camera fixture's own
        bool spoil;
        std::vector<std::string> warnings;
        bool keepsExif;
        bool keepsXmp;
        bool keepsIptc = true;
    } cases[] = {
        {"all carried", false, nullptr, false, {}, true, true},
        {"EXIF no TIFF takes", false, nullptr, true, {kExifLost}, false, true},
        {"EXIF no TIFF takes, the packet unreadable",
         false,
         &bareAmpersand,
         true,
         {"The photograph's XMP data could not be read and were left out of the saved file.", kExifLost},
         false,
         false},
        {"a bare ampersand in a JPEG", false, &bareAmpersand, false, {kXmpUnreadable}, true, false},
        {"a bare ampersand in a PNG", true, &bareAmpersand, false, {kXmpUnreadable}, true, false},
        {"an entity declared in a JPEG", false, &entity, false, {kXmpUnreadable}, true, false},
        {"an entity declared in a PNG", true, &entity, false, {kXmpUnreadable}, true, false},
        {"too many properties in one schema", true, &tooManyPerSchema, false, {tooManyText}, true, false},
        {"too many properties in all", true, &tooManyInAll, false, {tooManyText}, true, false},
        {"too many schemas", true, &tooManySchemas, false, {tooManyText}, true, false},
        {"too large",
         true,
         &tooLarge,
         false,
         {std::string(kTooLarge) + "XMP (over 2 MB). The rest was kept."},
         true,
         false},
        {"nested too deep",
         false,
         &tooDeep,
         false,
         {std::string(kTooLarge) + "XMP (nested over 100 elements deep). The rest was kept."},
         true,
         false},
        {"nested as deep as is carried", false, &asDeepAsCarried, false, {}, true, true},
        {"as many properties as are carried", true, &atTheBounds, false, {}, true, true},
        {"a long edit history", true, &longHistory, false, {}, true, true},
        {"no wrapper in a JPEG", false, &unwrapped, false, {}, true, true},
        {"no wrapper in a PNG", true, &unwrapped, false, {}, true, true},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        const std::string source =
            item.packet ? CameraFileWith(folder, item.png, *item.packet) : CameraJpegPath(folder);
        std::unique_ptr<gImage> photograph(item.spoil ? LoadedWithExifNoTiffTakes(folder, source)
                                                      : std::unique_ptr<gImage>(gImage::Load(source.c_str())));
        ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
        const std::string path = folder.File("saved.tif");
        testsupport::LogRecorder log;
        ASSERT_TRUE(SaveGreyOf(*photograph, path));
        EXPECT_EQ(log.At(wxLOG_Warning), item.warnings);

        const gExiv2Read original(source);
        const gExiv2Read saved(path);
        for (const char* key : kCameraTags)
            EXPECT_EQ(saved.Exif(key), item.keepsExif ? original.Exif(key) : "(none)") << key;
        const std::vector<std::string> keywords =
            item.keepsIptc ? std::vector<std::string>{"harbour", "dusk"} : std::vector<std::string>{};
        EXPECT_EQ(saved.Keywords(), keywords);
        EXPECT_EQ(saved.Xmp("Xmp.xmp.Rating"), item.keepsXmp ? "4" : "(none)");
        if (!item.keepsXmp)
        {
            EXPECT_TRUE(saved.image->xmpPacket().empty());
            EXPECT_EQ(saved.Exif("Exif.Image.XMLPacket"), "(none)");
            const gBytes bytes = ReadBytes(path);
            for (const std::string text : {"Salt", "ENTITY", "xmpmeta"})
                EXPECT_EQ(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()), bytes.end()) << text;
        }
    }
    // A packet without properties, a picture's only camera data, carries
    // nothing, and costs no word: nothing of it is lost.
    gFixtureFolder folder;
    const std::string plain = folder.File("plain.png");
    WriteBytes(plain, ReadBytes(std::string(MZ_TEST_DATA_DIR) + "/writer-files/imagemagick-8bit.png"));
    PutXmpPacket(plain, unwrappedEmpty);
    std::unique_ptr<gImage> photograph(gImage::Load(plain.c_str()));
    ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
    testsupport::LogRecorder log;
    const std::string path = folder.File("saved.tif");
    ASSERT_TRUE(SaveGreyOf(*photograph, path));
    EXPECT_EQ(log.At(wxLOG_Warning), std::vector<std::string>());
    const gBytes saved = ReadBytes(path);
    const std::string xmpmeta = "xmpmeta";
    EXPECT_EQ(std::search(saved.begin(), saved.end(), xmpmeta.begin(), xmpmeta.end()), saved.end());
}

// Camera data as large as cameras and editors write them are carried whole:
// EXIF of 2 MB (in tags of a few kilobytes, as Exiv2 carries no larger ones
// in so large a block) without a word; IPTC over its 1 MB bound is left
// out alone, with its warning, the EXIF and XMP kept.
TEST(PhotographLoadSave, LargeExifIsKeptAndIptcOverItsBoundIsLeftOutAlone)
{
    constexpr int kTags = 540; // of 4000 bytes: over 2 MB
    const struct
    {
        const char* name;
        size_t iptcBytes; // in keywords of 30000 bytes
        std::vector<std::string> warnings;
    } cases[] = {
        {"EXIF of 2 MB", 0, {}},
        {"EXIF of 2 MB and IPTC over 1 MB",
         (size_t(1) << 20) + 60000,
         {std::string(kTooLarge) + "IPTC (over 1 MB). The rest was kept."}},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        const std::string source = MarkedTiff(folder, 1);
        {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(source);
            image->readMetadata();
            image->exifData()["Exif.Image.Model"] = "Model 7";
            image->xmpData()["Xmp.xmp.Rating"] = "4";
            for (const char* word : {"harbour", "dusk"})
            {
                Exiv2::Iptcdatum keyword(Exiv2::IptcKey("Iptc.Application2.Keywords"));
                keyword.setValue(word);
                image->iptcData().add(keyword);
            }
            for (int tag = 0; tag < kTags; ++tag)
            {
                Exiv2::DataValue value(Exiv2::undefined);
                const std::vector<Exiv2::byte> bytes(4000, static_cast<Exiv2::byte>(tag));
                value.read(bytes.data(), static_cast<long>(bytes.size()));
                // Exiv2 reads no directory of over 256 entries: the tags
                // are spread over three.
                const char* const groups[] = {"Image", "Photo", "GPSInfo"};
                image->exifData().add(Exiv2::ExifKey(static_cast<uint16_t>(0xF000 + tag / 3), groups[tag % 3]), &value);
            }
            for (size_t bytes = 0; bytes < item.iptcBytes; bytes += 30000)
            {
                Exiv2::Iptcdatum keyword(Exiv2::IptcKey("Iptc.Application2.Keywords"));
                keyword.setValue(std::string(30000, 'k'));
                image->iptcData().add(keyword);
            }
            image->writeMetadata();
        }
        std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
        ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
        ASSERT_NE(photograph->GetCarriedFromSource().photoMetadata, nullptr);
        EXPECT_GT(photograph->GetCarriedFromSource().photoMetadata->Metadata().exif.size(), size_t(2) << 20);
        const std::string path = folder.File("saved.tif");
        testsupport::LogRecorder log;
        ASSERT_TRUE(SaveGreyOf(*photograph, path));
        EXPECT_EQ(log.At(wxLOG_Warning), item.warnings);

        const gExiv2Read saved(path);
        int kept = 0;
        for (const Exiv2::Exifdatum& datum : saved.image->exifData())
            kept += datum.tag() >= 0xF000 && datum.size() == 4000;
        EXPECT_EQ(kept, kTags);
        EXPECT_EQ(saved.Exif("Exif.Image.Model"), "Model 7");
        EXPECT_EQ(saved.Xmp("Xmp.xmp.Rating"), "4");
        const std::vector<std::string> keywords =
            item.iptcBytes == 0 ? std::vector<std::string>{"harbour", "dusk"} : std::vector<std::string>{};
        EXPECT_EQ(saved.Keywords(), keywords);
    }
}

// A JPEG's own density in dots per centimetre is its resolution, ahead of the
// one in its EXIF (the camera fixture's 300 dpi).
TEST(PhotographLoadSave, AJpegDensityInDotsPerCentimetreIsTheSavedResolution)
{
    gFixtureFolder folder;
    gBytes jpeg = CameraJpeg(folder);
    const char jfif[] = "JFIF";
    const auto found = std::search(jpeg.begin(), jpeg.end(), jfif, jfif + 5);
    ASSERT_NE(found, jpeg.end());
    const size_t at = static_cast<size_t>(found - jpeg.begin());
    ASSERT_LT(at + 12, jpeg.size());
    // Units 2 (dots per centimetre), 40 across and 20 down as stored.
    const unsigned char density[] = {2, 0, 40, 0, 20};
    std::copy(density, density + 5, jpeg.begin() + static_cast<std::ptrdiff_t>(at + 7));
    WriteBytes(folder.File("camera.jpg"), jpeg);

    std::unique_ptr<gImage> photograph(gImage::Load(folder.File("camera.jpg").c_str()));
    ASSERT_NE(photograph, nullptr);
    const std::string path = folder.File("saved.tif");
    ASSERT_TRUE(SaveGreyOf(*photograph, path));
    // Stored on its side (orientation 6): the upright picture's sides exchange
    // their densities. FreeImage writes whole dots per inch (51 and 102).
    const gTiffStructure structure = ReadStructure(path);
    const double perCentimetreInDpi = 2.54;
    const double x = structure.resolutionUnit == 3 ? structure.xResolution : structure.xResolution / perCentimetreInDpi;
    const double y = structure.resolutionUnit == 3 ? structure.yResolution : structure.yResolution / perCentimetreInDpi;
    EXPECT_NEAR(x, 20, 0.2);
    EXPECT_NEAR(y, 40, 0.2);
}

// ProPhoto's primaries and white with a gamma of 1.8, named so that the
// loaded image's profile can be recognised.
cmsHPROFILE ProPhotoLike()
{
    const cmsCIExyY d50 = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d50, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "Wide gamut 1.8");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    return profile;
}

TEST(PhotographLoadSave, APngLoadsWithItsOwnProfile)
{
    gFixtureFolder folder;
    const gBytes icc = SerialisedProfile(ProPhotoLike()); // closes the profile
    FIBITMAP* bitmap = MarkedBitmap();
    AttachProfile(bitmap, icc);
    const std::string path = folder.File("wide.png");
    ASSERT_TRUE(SaveFixture(bitmap, FIF_PNG, path));

    std::unique_ptr<gImage> photograph(gImage::Load(path.c_str()));
    ASSERT_NE(photograph, nullptr);
    ASSERT_NE(photograph->GetProfile(), nullptr);
    EXPECT_EQ(photograph->GetProfileDescription(), "Wide gamut 1.8");
}

TEST(PhotographLoadSave, ATiffWithAnExifDirectoryLoadsWithItsOwnProfile)
{
    gFixtureFolder folder;
    const gBytes icc = SerialisedProfile(ProPhotoLike());
    const std::string path = MarkedTiff(folder, 1, icc);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:22";
    image->setExifData(exif);
    image->writeMetadata();

    std::unique_ptr<gImage> photograph(gImage::Load(path.c_str()));
    ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
    EXPECT_EQ(photograph->GetProfileDescription(), "Wide gamut 1.8");
}

// The type of the camera's EXIF tag `tag` in IFD0 of the JPEG `bytes` set
// to `type`; false when the tag is not found.
bool DamageExifTagType(std::vector<unsigned char>& bytes, uint16_t tag, uint8_t type)
{
    static const char kExif[] = "Exif\0\0";
    const auto found = std::search(bytes.begin(), bytes.end(), kExif, kExif + 6);
    if (found == bytes.end())
        return false;
    const size_t tiff = static_cast<size_t>(found - bytes.begin()) + 6;
    const bool little = bytes[tiff] == 'I';
    const auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(little ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1]);
    };
    const auto u32 = [&](size_t at) {
        return little ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : uint32_t(u16(at)) << 16 | u16(at + 2);
    };
    const size_t directory = tiff + u32(tiff + 4);
    for (unsigned i = 0; i < u16(directory); ++i)
    {
        const size_t entry = directory + 2 + 12 * i;
        if (u16(entry) == tag)
        {
            bytes[entry + (little ? 2 : 3)] = type;
            bytes[entry + (little ? 3 : 2)] = 0;
            return true;
        }
    }
    return false;
}

// A tag of a type TIFF does not define is left out of the saved file (TIFF
// readers would refuse it on every read) and named; every other camera tag
// is kept, and the photograph loads.
TEST(PhotographLoadSave, AnExifTagOfUnknownTypeIsLeftOutAndNamedAndThePhotographLoads)
{
    const struct
    {
        const char* name;
        uint8_t type;
    } cases[] = {
        {"type 0, as one flipped byte leaves it", 0},
        {"BigTIFF's LONG8, which a classic TIFF does not have", 16},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        gFixtureFolder folder;
        std::vector<unsigned char> bytes = CameraJpeg(folder);
        ASSERT_TRUE(DamageExifTagType(bytes, 0x013B, item.type)); // Artist
        const std::string source = folder.File("damaged.jpg");
        WriteBytes(source, bytes);

        std::unique_ptr<gImage> photograph(gImage::Load(source.c_str()));
        ASSERT_NE(photograph, nullptr) << gImage::GetLoadError();
        // The pixels came upright: the orientation's own tag is sound.
        EXPECT_EQ(photograph->GetWidth(), 30);
        EXPECT_EQ(photograph->GetHeight(), 40);
        const std::string path = folder.File("saved.tif");
        testsupport::LogRecorder log;
        ASSERT_TRUE(SaveGreyOf(*photograph, path));
        EXPECT_EQ(log.At(wxLOG_Warning),
                  std::vector<std::string>{"Some of the photograph's camera data could not be kept and were left out "
                                           "of the saved file: 1 tag of the first directory (Artist)."});
        const gExiv2Read original(source);
        const gExiv2Read saved(path);
        for (const char* key : kCameraTags)
        {
            if (std::string(key) != "Exif.Image.Artist")
            {
                EXPECT_EQ(saved.Exif(key), original.Exif(key)) << key;
            }
        }
        EXPECT_EQ(saved.Exif("Exif.Image.Artist"), "(none)");
    }
}

} // namespace
