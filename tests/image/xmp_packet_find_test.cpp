// The decoding process takes a file's XMP packet out of the file itself,
// where its container keeps the one Exiv2 reads, before anything parses it:
// no more of it is copied or inflated than its bound, and a text that cannot
// be read is told.

#include "image/decoder/camera_read/xmp_packet_find.h"
#include "tests/image/png_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using gBytes = std::vector<unsigned char>;

// Goes through std::string so that embedded NULs survive, but a plain literal stops at its first
// NUL. Callers whose bytes hold one therefore pass the length as well.
gBytes Text(const std::string& text)
{
    return gBytes(text.begin(), text.end());
}

// A braced pair such as {0xFF, 0xD8} becomes a part of two bytes, because braces prefer the
// element list to the count-and-value constructor. With round brackets, gBytes(13, 1) is thirteen
// bytes of 1, so the two forms must not be swapped.
gBytes Joined(std::initializer_list<gBytes> parts)
{
    gBytes all;
    for (const gBytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Writes the low `bytes` bytes of the value, highest first, and drops what lies above them:
// BigEndian(300, 2) gives 0x01, 0x2C. The shift is signed because the loop ends when it falls
// below zero.
gBytes BigEndian(size_t value, int bytes)
{
    gBytes out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
    return out;
}

gBytes LittleEndian32(size_t value)
{
    gBytes out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return out;
}

gBytes JpegSegment(unsigned marker, const gBytes& data)
{
    // The length field counts its own two bytes but not the marker, hence the 2 added. It has 16
    // bits, so data over 65533 bytes would wrap it.
    return Joined({{0xFF, static_cast<unsigned char>(marker)}, BigEndian(data.size() + 2, 2), data});
}

gBytes Jpeg(std::initializer_list<gBytes> segments)
{
    // An empty start of scan and the end marker close the segments. There is no frame and there
    // are no pixels, so this serves code that walks the markers, not one that decodes a picture.
    return Joined({{0xFF, 0xD8}, Joined(segments), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9}});
}

gBytes XmpSegment(const std::string& packet)
{
    // The count 29 takes in the NUL that ends the 28 characters of the name. Without it the string
    // would stop before the NUL and the packet would run on from the slash.
    return JpegSegment(0xE1, Text(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet));
}

// The header chunk has its proper 13 bytes, but all are 1, so it describes no real picture.
gBytes Png(std::initializer_list<gBytes> chunks)
{
    return Joined({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                   testpng::Chunk("IHDR", gBytes(13, 1)),
                   Joined(chunks),
                   testpng::Chunk("IEND", {})});
}

// An iTXt chunk: keyword, compression flag and method, no language, no
// translated keyword, the text.
gBytes ITxt(const std::string& keyword, bool compressed, const gBytes& text)
{
    // The five bytes are the NUL ending the keyword, the compression flag, the method, and one NUL
    // each for the empty language and the empty translated keyword. The flag does not compress
    // anything: the caller passes text that is already deflated, or deliberately is not.
    return testpng::Chunk("iTXt",
                          Joined({Text(keyword), {0, static_cast<unsigned char>(compressed ? 1 : 0), 0, 0, 0}, text}));
}

gBytes ZTxt(const std::string& keyword, const gBytes& stream)
{
    // The first zero ends the keyword and the second is the compression method, deflate.
    return testpng::Chunk("zTXt", Joined({Text(keyword), {0, 0}, stream}));
}

// A raw profile as image editors write one in a PNG's text.
gBytes RawProfile(const std::string& bytes)
{
    // The declared size counts the profile's bytes, not its hex digits, which are twice as many:
    // "<" is one byte, written "3c". The loop takes unsigned chars so that a byte over 0x7F cannot
    // give a negative index.
    static const char digits[] = "0123456789abcdef";
    std::string text = "\nxmp\n" + std::to_string(bytes.size()) + "\n";
    for (unsigned char c : bytes)
        text += std::string{digits[c >> 4], digits[c & 15]};
    return Text(text + "\n");
}

gBytes Webp(std::initializer_list<gBytes> chunks)
{
    const gBytes body = Joined(chunks);
    // The RIFF size covers the four letters WEBP and the chunks, but not the eight bytes before
    // them.
    return Joined({Text("RIFF"), LittleEndian32(body.size() + 4), Text("WEBP"), body});
}

gBytes WebpChunk(const char* type, const gBytes& data)
{
    // The size leaves out the zero that pads odd data: the 9 byte EXIF chunk declares 9 and takes
    // up 10. A walk that forgets the pad misses the XMP chunk after it.
    return Joined({Text(type), LittleEndian32(data.size()), data, data.size() & 1 ? gBytes{0} : gBytes{}});
}

gBytes PsdResource(size_t id, const gBytes& data)
{
    // The two zeros after the id are an empty name, padded to even length. As in a WebP chunk, the
    // length leaves out the pad byte after odd data.
    return Joined({Text("8BIM"),
                   BigEndian(id, 2),
                   {0, 0},
                   BigEndian(data.size(), 4),
                   data,
                   data.size() & 1 ? gBytes{0} : gBytes{}});
}

gBytes Psd(std::initializer_list<gBytes> resources)
{
    const gBytes all = Joined(resources);
    gBytes header = Text("8BPS");
    // Keeps the signature and fills the fixed 26 byte header with zeros. The empty colour table
    // section and the length of the resources must follow at once, as readers reach the resources
    // by these offsets.
    header.resize(26, 0);
    return Joined({header, BigEndian(0, 4), BigEndian(all.size(), 4), all});
}

gBytes Jp2Box(const char* type, const gBytes& data)
{
    // The length counts the box's own eight byte header. Boxes are not padded.
    return Joined({BigEndian(data.size() + 8, 4), Text(type), data});
}

gBytes Jp2(std::initializer_list<gBytes> boxes)
{
    return Joined({{0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'}, Joined(boxes)});
}

// Stands at the head of a uuid box's data and tells which kind it is. The test's other uuid box
// has sixteen different bytes there and a packet after them, so a finder that skipped this
// comparison would take the wrong box.
const gBytes kXmpUuid = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                         0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// Its 37 bytes fit the test's bound of 64, and being odd they also bring in the pad byte of the
// WebP and Photoshop builders.
const std::string kPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";

TEST(XmpPacketFind, EachContainersPacketIsTakenWhereItKeepsIt)
{
    const size_t bound = 64;
    // 37 bytes and 64 spaces make 101, over the bound by white space alone.
    const std::string tooLarge = kPacket + std::string(bound, ' ');
    // A big-endian TIFF header whose directory at offset 8 has no entries. It shares marker 0xE1
    // with XMP, so the finder has to tell the two by name.
    const gBytes exif = JpegSegment(0xE1, Text(std::string("Exif\0\0MM\0*\0\0\0\x08\0\0", 16)));
    // The bound is on the packet, not on its wrapping: the raw profile of 40 bytes is 80 hex
    // digits, over 64, and is still found. Its leading white space, like the byte order mark in
    // the JPEG 2000 row, is not part of the packet returned. The short profile declares 90 bytes
    // and holds two, and counts as damaged although 90 is also over the bound. The container is
    // given by each row, so the last one passes a JPEG with a good packet as another kind.
    const struct
    {
        const char* name;
        gFileContainer container;
        gBytes file;
        gXmpPacketFound found;
        std::string packet;
    } rows[] = {
        {"a JPEG's first XMP segment, past its EXIF and an APP1 of another name", gFileContainer::Jpeg,
         Jpeg({exif, JpegSegment(0xE1, Text("http://ns.adobe.com/xmp/extension/")), XmpSegment(kPacket),
               XmpSegment("<second/>")}),
         gXmpPacketFound::Found, kPacket},
        {"a JPEG's XMP segment over the bound", gFileContainer::Jpeg, Jpeg({XmpSegment(tooLarge)}),
         gXmpPacketFound::TooLarge, ""},
        {"a JPEG without one", gFileContainer::Jpeg, Jpeg({exif}), gXmpPacketFound::None, ""},
        {"a PNG's iTXt", gFileContainer::Png, Png({ITxt("XML:com.adobe.xmp", false, Text(kPacket))}),
         gXmpPacketFound::Found, kPacket},
        {"a PNG's compressed iTXt", gFileContainer::Png,
         Png({ITxt("XML:com.adobe.xmp", true, testpng::Deflated(Text(kPacket)))}), gXmpPacketFound::Found, kPacket},
        {"a PNG's zTXt, past another text", gFileContainer::Png,
         Png({ITxt("Comment", false, Text("<a/>")), ZTxt("XML:com.adobe.xmp", testpng::Deflated(Text(kPacket)))}),
         gXmpPacketFound::Found, kPacket},
        {"a PNG's raw profile, text before the packet", gFileContainer::Png,
         Png({ZTxt("Raw profile type xmp", testpng::Deflated(RawProfile("\n  " + kPacket)))}), gXmpPacketFound::Found,
         kPacket},
        {"a PNG's text over the bound", gFileContainer::Png, Png({ITxt("XML:com.adobe.xmp", false, Text(tooLarge))}),
         gXmpPacketFound::TooLarge, ""},
        {"a PNG's compressed text over the bound", gFileContainer::Png,
         Png({ITxt("XML:com.adobe.xmp", true, testpng::Deflated(Text(tooLarge)))}), gXmpPacketFound::TooLarge, ""},
        {"a PNG's raw profile over the bound", gFileContainer::Png,
         Png({ZTxt("Raw profile type xmp", testpng::Deflated(RawProfile(tooLarge)))}), gXmpPacketFound::TooLarge, ""},
        {"a PNG's text that does not inflate", gFileContainer::Png,
         Png({ITxt("XML:com.adobe.xmp", true, Text(kPacket))}), gXmpPacketFound::Damaged, ""},
        {"a PNG's raw profile of fewer digits than it declares", gFileContainer::Png,
         Png({testpng::Chunk("tEXt", Text(std::string("Raw profile type xmp\0\nxmp\n 90\n3c3e\n", 35)))}),
         gXmpPacketFound::Damaged, ""},
        {"a WebP's XMP chunk", gFileContainer::Webp,
         Webp({WebpChunk("VP8X", gBytes(10, 0)), WebpChunk("EXIF", gBytes(9, 1)), WebpChunk("XMP ", Text(kPacket))}),
         gXmpPacketFound::Found, kPacket},
        {"a Photoshop file's XMP resource, past one of odd length", gFileContainer::Psd,
         Psd({PsdResource(0x0404, gBytes(5, 1)), PsdResource(0x0424, Text(kPacket))}), gXmpPacketFound::Found, kPacket},
        {"a Photoshop file's XMP resource over the bound", gFileContainer::Psd,
         Psd({PsdResource(0x0424, Text(tooLarge))}), gXmpPacketFound::TooLarge, ""},
        {"a JPEG 2000 file's XMP box, past another uuid box, text before the packet", gFileContainer::Jp2,
         Jp2({Jp2Box("uuid", Joined({Text("0123456789abcdef"), Text(kPacket)})),
              Jp2Box("uuid", Joined({kXmpUuid, Text("\xEF\xBB\xBF" + kPacket)}))}),
         gXmpPacketFound::Found, kPacket},
        // Exiv2 reads none from a GIF.
        {"another container", gFileContainer::Other, Jpeg({XmpSegment(kPacket)}), gXmpPacketFound::None, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const gFoundXmpPacket found = gFindXmpPacket(
            row.file.data(), row.file.size(), gFilePartsOf(row.file.data(), row.file.size(), row.container), bound);
        EXPECT_EQ(found.found, row.found);
        // Checked for the failing outcomes too, where it must be empty: a packet too large or
        // damaged is not handed on in part.
        EXPECT_EQ(found.packet, row.packet);
    }
}

} // namespace
