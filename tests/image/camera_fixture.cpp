/*
 * Builds the picture files and TIFF bytes for camera data tests, and carries metadata through a
 * save so that the result can be read back. For the JPEG and PNG, a small bitmap is saved first
 * and Exiv2 then writes one fixed set of EXIF, IPTC and XMP into it; a raw XMP packet or a TIFF
 * with its strip ahead of its directories is made without Exiv2's writer. On the saving side,
 * SavedExif goes through WritePhotoMetadataAs, whose callback has WholeSavedTiff plan the strips,
 * take the rest of the file from WholeLaidOutTiff and fill in the pixels. ThroughTheCheck makes
 * the checked metadata which that path takes.
 */
#include "image/save/camera_data_write.h"
#include "image/camera_data/camera_data_blob.h"
#include "image/decoder/camera_read/camera_data_blob_write.h"
#include "tests/image/camera_fixture.h"

#include "image/save/tiff_strip_placement.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

// Each of these gets its value in PutCameraMetadata. The tags set there about the picture itself,
// such as orientation, resolution and pixel dimensions, are not listed.
const char* const kCameraTags[] = {
    "Exif.Image.Make",
    "Exif.Image.Model",
    "Exif.Photo.LensModel",
    "Exif.Photo.ExposureTime",
    "Exif.Photo.DateTimeOriginal",
    "Exif.Image.Artist",
    "Exif.Image.Copyright",
    "Exif.Image.ImageDescription",
};

namespace
{

// The camera fixture's metadata written into the picture file at `path`, with
// `thumbnail` (none when empty).
void PutCameraMetadata(const std::string& path, const std::vector<unsigned char>& thumbnail)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Model 7";
    exif["Exif.Photo.LensModel"] = "50mm f/1.8";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 14:03:22";
    exif["Exif.Image.Artist"] = "A. Photographer";
    exif["Exif.Image.Copyright"] = "(c) A. Photographer";
    exif["Exif.Image.ImageDescription"] = "Harbour at dusk";
    // The casts choose the stored type: Exiv2 keeps a uint16_t as a SHORT and a uint32_t as a
    // LONG.
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    // These agree with the 40 by 30 bitmaps of CameraJpeg and CameraPng, and are repeated in the
    // XMP below; a new size has to be changed in all of these places.
    exif["Exif.Photo.PixelXDimension"] = uint32_t(40);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(30);
    exif["Exif.Photo.ColorSpace"] = uint16_t(1);
    if (!thumbnail.empty())
        Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
    image->setExifData(exif);
    Exiv2::IptcData iptc;
    iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), Exiv2::Value::create(Exiv2::string).get());
    iptc["Iptc.Application2.Keywords"].setValue("harbour");
    // Keywords may repeat, but indexing by key finds the first datum, so the second goes in
    // through add. Assigning by index again would turn "harbour" into "dusk".
    Exiv2::Iptcdatum second(Exiv2::IptcKey("Iptc.Application2.Keywords"));
    second.setValue("dusk");
    iptc.add(second);
    image->setIptcData(iptc);
    Exiv2::XmpData xmp;
    xmp["Xmp.xmp.Rating"] = "4";
    xmp["Xmp.dc.source"] = "roll 12";
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = "40";
    xmp["Xmp.exif.PixelYDimension"] = "30";
    image->setXmpData(xmp);
    image->writeMetadata();
}

// Appends the lowest `bytes` bytes of the value, highest first: 0x1234 in 2 bytes gives 0x12 at
// shift 8, then 0x34 at shift 0. Higher bits are dropped, so the value has to fit.
void PutBigEndian(std::vector<unsigned char>* out, size_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>(value >> shift));
}

} // namespace

std::vector<unsigned char> CameraJpeg(const gFixtureFolder& folder)
{
    const std::string path = folder.File("camera.jpg");
    FIBITMAP* pixels = MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30);
    // Zeroed before the save, so that the bitmap brings no resolution of its own beside the 300
    // per inch in the EXIF.
    FreeImage_SetDotsPerMeterX(pixels, 0);
    FreeImage_SetDotsPerMeterY(pixels, 0);
    EXPECT_TRUE(SaveFixture(pixels, FIF_JPEG, path));
    // The JPEG just saved serves as its own thumbnail. Its bytes are read before the metadata go
    // in, so the thumbnail carries none.
    PutCameraMetadata(path, ReadBytes(path));
    return ReadBytes(path);
}

std::vector<unsigned char> CameraPng(const gFixtureFolder& folder)
{
    const std::string path = folder.File("camera.png");
    EXPECT_TRUE(SaveFixture(MakeFixtureBitmap(FIT_BITMAP, 24, 40, 30), FIF_PNG, path));
    PutCameraMetadata(path, {});
    return ReadBytes(path);
}

// `doctype` lands between the packet's header and its root element. `properties` lands inside the
// open rdf:Description tag, so it must be attributes, using the prefixes xmp, dc or ns declared
// here. Neither is escaped.
std::string XmpPacket(const std::string& doctype, const std::string& properties)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + doctype +
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:ns=\"http://example.com/ns/1.0/\" "
           "xmp:Rating=\"4\" " +
           properties + "/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// Replaces the file's XMP with the packet byte for byte, so that even one an XMP writer would not
// produce can be tested. A file without the JPEG signature is taken for a PNG.
void PutXmpPacket(const std::string& path, const std::string& packet)
{
    {
        // The inner scope ends the Exiv2 image before the file is read and written again as plain
        // bytes.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        image->clearXmpPacket();
        image->clearXmpData();
        image->writeMetadata();
    }
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::vector<unsigned char> block;
    size_t at = 0;
    if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
    {
        const std::string payload = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + packet;
        block = {0xFF, 0xE1};
        // A JPEG segment's length counts its own two bytes but not the marker, so the payload can
        // be at most 65533 bytes.
        PutBigEndian(&block, payload.size() + 2, 2);
        block.insert(block.end(), payload.begin(), payload.end());
        // Straight after the start-of-image marker, ahead of every other segment.
        at = 2;
    }
    else
    {
        // Keyword, no compression, no language, no translated keyword.
        std::string data = std::string("XML:com.adobe.xmp") + '\0' + '\0' + '\0' + '\0' + '\0' + packet;
        // A PNG chunk's length covers its data alone, while its CRC covers type and data. The
        // second crc32 call continues from the first, as if the two were contiguous.
        PutBigEndian(&block, data.size(), 4);
        const std::string type = "iTXt";
        block.insert(block.end(), type.begin(), type.end());
        block.insert(block.end(), data.begin(), data.end());
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        PutBigEndian(&block, crc, 4);
        // The header chunk must stay first in a PNG. Its 25 bytes are 4 of length, 4 of type, 13
        // of data and 4 of CRC.
        at = 8 + 25; // the signature and the header chunk
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    WriteBytes(path, bytes);
}

// Takes the green channel alone as the grey. The factor 257 spreads 8 bits over the full 16: 255
// becomes 65535 and 128 becomes 32896.
void GreyOf(const gImage& photograph, gImageGray<unsigned short>* grey)
{
    grey->Create(photograph.GetWidth(), photograph.GetHeight());
    for (int y = 0; y < photograph.GetHeight(); ++y)
        for (int x = 0; x < photograph.GetWidth(); ++x)
        {
            gARGB8 pixel;
            photograph.GetPixel(x, y, &pixel);
            grey->GetRow(y)[x] = static_cast<unsigned short>(pixel.green * 257);
        }
}

bool WritePictureFirstCameraTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples,
                                 bool bigEndian)
{
    TIFF* tiff = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the whole picture, so its offset is where all the pixels start.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Maker");
    // A placeholder, since the EXIF directory's offset is known only once that directory has been
    // written.
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, uint64_t(0));
    std::vector<unsigned char> row(size_t(width) * samples, 0x80);
    bool written = true;
    for (uint32_t y = 0; y < height && written; ++y)
        written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    // The text has zeros within it, so its length comes from sizeof, less the literal's closing
    // zero; strlen would stop after "ASCII".
    static const char comment[] = "ASCII\0\0\0a comment of the camera's";
    uint64_t exifAt = 0;
    // The order matters: the picture's directory is written after its strip, then the EXIF
    // directory, which yields its offset; only then can directory 0 be loaded again, given the
    // offset and rewritten. TIFFCreateEXIFDirectory returns 0 on success, unlike its neighbours.
    // The first failure skips the remaining steps.
    written = written && TIFFWriteDirectory(tiff) && TIFFCreateEXIFDirectory(tiff) == 0 &&
              TIFFSetField(tiff, EXIFTAG_USERCOMMENT, static_cast<uint32_t>(sizeof comment - 1), comment) &&
              TIFFWriteCustomDirectory(tiff, &exifAt) && TIFFSetDirectory(tiff, 0) &&
              TIFFSetField(tiff, TIFFTAG_EXIFIFD, exifAt) && TIFFRewriteDirectory(tiff);
    TIFFClose(tiff);
    return written;
}

// Gives 0 when the file doesn't open or has no strip offsets; no strip can start there, as the
// TIFF header does. The array belongs to libtiff, so its first value is copied out before the
// close.
uint64_t FirstStripAt(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    uint64_t* offsets = nullptr;
    const uint64_t at = tiff && TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) ? offsets[0] : 0;
    if (tiff)
        TIFFClose(tiff);
    return at;
}

// Restores offsets as they were in the source: 10 bytes held with a hole of 3 at 4 become 13, the
// zeros at 4 to 6 and the old byte 4 now at 7. `hole.at` may not exceed `size`.
std::vector<unsigned char> WithTheHoleAsZeros(const unsigned char* held, size_t size, const gTiffHole& hole)
{
    std::vector<unsigned char> whole(held, held + size);
    if (hole.bytes != 0)
        whole.insert(whole.begin() + static_cast<std::ptrdiff_t>(hole.at), static_cast<size_t>(hole.bytes), 0);
    return whole;
}

// Layers the file in order: the block with its hole filled, zeros up to End(), the cleared ranges,
// and the head last so that nothing overwrites it. Ranges are offsets in the whole file and
// exclude `to`.
std::vector<unsigned char> WholeLaidOutTiff(const gLaidOutTiff& saved)
{
    std::vector<unsigned char> whole;
    if (saved.block)
        whole = WithTheHoleAsZeros(saved.block->data(), saved.block->size(), saved.blockHole);
    whole.resize(static_cast<size_t>(saved.End()), 0);
    for (const gBlockRange& range : saved.cleared)
        std::fill(whole.begin() + range.from, whole.begin() + range.to, 0);
    // The head is split: its first 8 bytes are the TIFF header and the rest goes to `tailAt`. A
    // head of 50 bytes with `tailAt` 1000 fills 0 to 7 and 1000 to 1041.
    std::copy(saved.head.begin(), saved.head.begin() + 8, whole.begin());
    std::copy(saved.head.begin() + 8, saved.head.end(), whole.begin() + static_cast<std::ptrdiff_t>(saved.tailAt));
    return whole;
}

std::vector<unsigned char> WholeSavedTiff(const gLaidOutTiff& laidOut, FIBITMAP* picture)
{
    const uint32_t width = FreeImage_GetWidth(picture);
    const uint32_t height = FreeImage_GetHeight(picture);
    // A copy, because SetStrips changes it and the caller's layout is const.
    gLaidOutTiff saved(laidOut);
    gTiffStrips strips;
    if (!gPlanTiffStrips(saved.End(), saved.blockHole, width, height, width * 2, height, &strips))
    {
        ADD_FAILURE() << "no strips for the picture";
        return {};
    }
    uint32_t offsets = 0;
    uint32_t byteCounts = 0;
    std::vector<unsigned char> arrays;
    gTiffStripEntries(strips, saved.little, &offsets, &byteCounts, &arrays);
    // Has to come before WholeLaidOutTiff takes its copy of the bytes, or the strip entries would
    // be missing from the result.
    saved.SetStrips(offsets, byteCounts);
    std::vector<unsigned char> whole = WholeLaidOutTiff(saved);
    whole.resize(static_cast<size_t>(strips.end), 0);
    std::copy(arrays.begin(), arrays.end(), whole.begin() + static_cast<std::ptrdiff_t>(strips.arraysAt));
    for (uint32_t y = 0; y < height; ++y)
    {
        // FreeImage keeps its rows bottom-up.
        const unsigned char* row = FreeImage_GetScanLine(picture, static_cast<int>(height - 1 - y));
        unsigned char* to = whole.data() + strips.RowAt(y);
        for (uint32_t x = 0; x < width * 2; x += 2)
        {
            // Samples are 16 bits and taken to lie low byte first in memory. 0x1234 is held as 34
            // 12, copied as it is for a little-endian file and swapped to 12 34 otherwise.
            to[x] = row[x + (saved.little ? 0 : 1)];
            to[x + 1] = row[x + (saved.little ? 1 : 0)];
        }
    }
    return whole;
}

gPhotoMetadataWrite WritePhotoMetadataAs(const gCheckedPhotoMetadata& metadata, int width, int height,
                                         const std::string& path, std::vector<gCameraGroupLoss>* lost,
                                         const std::vector<unsigned char>& profile)
{
    gSavedPicture picture;
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    picture.rowsPerStrip = picture.height;
    picture.xResolution.numerator = picture.yResolution.numerator = 72;
    picture.profile = profile;
    FIBITMAP* pixels = MakeFixtureBitmap(FIT_UINT16, 16, width, height);
    // The callback borrows `pixels`, so the bitmap is unloaded only after this call returns.
    const gPhotoMetadataWrite written = gWritePhotoMetadata(
        picture, metadata,
        [&](const gLaidOutTiff& saved) {
            WriteBytes(path, WholeSavedTiff(saved, pixels));
            return true;
        },
        lost);
    FreeImage_Unload(pixels);
    return written;
}

// Saves the metadata with a 30 by 40 picture and reads the EXIF back through Exiv2. A failed write
// marks the test as failed and gives empty data.
Exiv2::ExifData SavedExif(const gCheckedPhotoMetadata& metadata)
{
    gFixtureFolder folder;
    const std::string saved = folder.File("saved.tif");
    Exiv2::ExifData exif;
    if (WritePhotoMetadataAs(metadata, 30, 40, saved) != gPhotoMetadataWrite::Written)
    {
        ADD_FAILURE() << "the metadata were not written";
        return exif;
    }
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(saved);
    image->readMetadata();
    return image->exifData();
}

// The block's full length with its hole counted: 1000 bytes held and a hole of 500 give 1500.
uint64_t SmallestSource(const gPhotoMetadata& metadata)
{
    return metadata.exif.size() + metadata.exifHole.bytes;
}

// Serialises the metadata and reads them back, naming the smallest source size that could have
// held them. A refusal marks the test as failed but doesn't stop it: empty metadata go through the
// same check instead, so the caller still gets an object.
gCheckedPhotoMetadata ThroughTheCheck(const gPhotoMetadata& metadata)
{
    const std::vector<unsigned char> blob = gSerialisePhotoMetadata(metadata);
    std::unique_ptr<gCheckedPhotoMetadata> checked =
        gDeserialisePhotoMetadata(blob.data(), blob.size(), SmallestSource(metadata));
    if (!checked)
    {
        ADD_FAILURE() << "the check refused the metadata";
        const std::vector<unsigned char> none = gSerialisePhotoMetadata(gPhotoMetadata());
        checked = gDeserialisePhotoMetadata(none.data(), none.size(), 0);
    }
    return *checked;
}
