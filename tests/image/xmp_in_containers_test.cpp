// In every container the decoding process takes the XMP packet out of the
// file and bounds it before Exiv2 parses it: a packet over the bounds is
// left out alone and named, never parsed, and the photograph keeps the rest
// of its camera data; one within them is carried. Each file is a picture
// as ImageMagick writes it, its camera data as Exiv2 writes them.

#include "image/camera_data/photo_metadata.h"
#include "tests/image/camera_fixture.h"
#include "tests/image/camera_makes.h"
#include "tests/image/fixture_files.h"
#include "tests/image/read_camera_data.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

// A packet whose one property, "kept", is named in `ns`; with `outside`
// empty elements outside rdf:RDF, which an XML parser builds all the same.
std::string Packet(const std::string& ns, size_t outside)
{
    std::string elements;
    for (size_t i = 0; i < outside; ++i)
        elements += "<x:e/>";
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" +
           elements +
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
           "xmlns:u=\"" +
           ns + "\" u:p=\"kept\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

uint32_t BigEndian32(const gBytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void PutBigEndian32(gBytes* bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// `packet` as the Photoshop file's last image resource (Exiv2 writes a
// packet there only as it writes one anew).
void PutPsdXmpResource(const std::string& path, const std::string& packet)
{
    gBytes psd = ReadBytes(path);
    const size_t lengthAt = 26 + 4 + BigEndian32(psd, 26);
    const size_t end = lengthAt + 4 + BigEndian32(psd, lengthAt);
    gBytes resource = {'8', 'B', 'I', 'M', 0x04, 0x24, 0, 0, 0, 0, 0, 0};
    PutBigEndian32(&resource, 8, static_cast<uint32_t>(packet.size()));
    resource.insert(resource.end(), packet.begin(), packet.end());
    if (packet.size() & 1)
        resource.push_back(0);
    psd.insert(psd.begin() + static_cast<std::ptrdiff_t>(end), resource.begin(), resource.end());
    PutBigEndian32(&psd, lengthAt, static_cast<uint32_t>(end + resource.size() - lengthAt - 4));
    WriteBytes(path, psd);
}

// The writer file `name` as `path`, with an artist in its EXIF, a keyword
// in its IPTC when `iptc`, and `packet` as its XMP, written as it is.
void WriteWithCameraData(const std::string& name, const std::string& path, bool iptc, const std::string& packet)
{
    WriteBytes(path, ReadBytes(std::string(MZ_TEST_DATA_DIR) + "/writer-files/" + name));
    {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        image->exifData()["Exif.Image.Artist"] = "A. Photographer";
        if (iptc)
            image->iptcData()["Iptc.Application2.Keywords"] = "harbour";
        image->xmpPacket() = packet;
        image->writeXmpFromPacket(true);
        // A TIFF's writer takes the packet from the XMP data.
        image->xmpData().setPacket(packet);
        image->xmpData().usePacket(true);
        image->writeMetadata();
    }
    if (Exiv2::ImageFactory::getType(path) == Exiv2::ImageType::psd)
        PutPsdXmpResource(path, packet);
}

const struct
{
    const char* file;
    bool iptc; // Exiv2 writes none in a WebP
} kContainers[] = {
    {"imagemagick.jpg", true}, {"imagemagick-8bit.png", true}, {"imagemagick.webp", false},
    {"imagemagick.psd", true}, {"imagemagick-8bit.tif", true}, {"imagemagick.jp2", true},
};

TEST(XmpInContainers, APacketOverTheBoundsIsNeverParsedAndCostsOnlyItself)
{
    gFixtureFolder folder;
    for (const auto& container : kContainers)
        for (const bool over : {false, true})
        {
            SCOPED_TRACE(std::string(container.file) + (over ? ", over the bounds" : ", within them"));
            // A namespace Exiv2 knows once it has parsed a packet that names it.
            const std::string ns = std::string("http://example.com/") + container.file + (over ? "/over/" : "/within/");
            const std::string path = folder.File(std::string("camera-") + container.file);
            WriteWithCameraData(container.file, path, container.iptc, Packet(ns, over ? kMaxCarriedXmpNodes : 0));
            ASSERT_EQ(Exiv2::XmpProperties::prefix(ns), "") << "the fixture's writer parsed the packet";

            gPhotoMetadata read;
            ASSERT_TRUE(ReadCameraData(ReadBytes(path), &read));
            EXPECT_EQ(Exiv2::XmpProperties::prefix(ns).empty(), over);
            EXPECT_EQ(read.leftOut, over ? unsigned(kLeftOutXmpTooManyProperties) : 0u);
            EXPECT_EQ(read.xmp.find("u:p=\"kept\"") != std::string::npos, !over) << read.xmp;
            const std::string artist = "A. Photographer";
            EXPECT_NE(std::search(read.exif.begin(), read.exif.end(), artist.begin(), artist.end()), read.exif.end());
            EXPECT_EQ(read.iptc.empty(), !container.iptc);
        }
}

// The photograph loads, and its save keeps the rest and names the XMP.
TEST(XmpInContainers, APhotographWhosePacketIsOverTheBoundsLoadsWithTheRest)
{
    gFixtureFolder folder;
    for (const auto& container : kContainers)
    {
        SCOPED_TRACE(container.file);
        const std::string source = folder.File(std::string("camera-") + container.file);
        WriteWithCameraData(container.file, source, container.iptc,
                            Packet("http://example.com/loaded/", kMaxCarriedXmpNodes));
        const std::string saved = folder.File("saved.tif");
        EXPECT_EQ(LoadAndSaveWarnings(source, saved),
                  std::vector<std::string>{
                      "Some of the photograph's camera data were too large to carry and were left out of the saved "
                      "file: XMP (over 10000 elements and attributes, too many properties side by side, or over 200 "
                      "namespaces or overlong ones). The rest was kept."});
        const gExiv2Read written(saved);
        EXPECT_EQ(written.Exif("Exif.Image.Artist"), "A. Photographer");
        EXPECT_EQ(written.Keywords().empty(), !container.iptc);
        EXPECT_TRUE(written.image->xmpPacket().empty());
    }
}

} // namespace
