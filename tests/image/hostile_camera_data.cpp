#include "tests/image/hostile_camera_data.h"

#include <tiff.h>

#include <algorithm>
#include <cstdint>

namespace
{

constexpr uint32_t kTypeLong = 4;
constexpr uint32_t kTypeIfd = 13;

// Wrapped as a sound decoding process sends a packet, so that only the
// bound a packet is built against refuses it.
const char kXmpStart[] = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
const char kXmpEnd[] = "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

} // namespace

gCameraBytes AmplifyingExif(size_t bytes)
{
    constexpr uint32_t kSubDirectories = 512;
    constexpr size_t kMostEntries = 65535;
    // After the header: one empty directory, the 512 pointers to it, then
    // the chained directories of SubIFDs entries.
    gTiffWriter tiff;
    const uint32_t empty = tiff.Here();
    tiff.U16(0);
    tiff.U32(0);
    const uint32_t pointers = tiff.Here();
    for (uint32_t i = 0; i < kSubDirectories; ++i)
        tiff.U32(empty);
    const size_t used = tiff.Here();
    size_t left = bytes > used ? bytes - used : 0;
    const uint32_t first = tiff.Here();
    while (left >= 2 + 12 + 4)
    {
        const size_t entries = std::min(kMostEntries, (left - 6) / 12);
        const size_t length = 2 + 12 * entries + 4;
        left -= length;
        tiff.U16(static_cast<uint32_t>(entries));
        for (size_t i = 0; i < entries; ++i)
            tiff.Entry(TIFFTAG_SUBIFD, kTypeLong, kSubDirectories, pointers);
        tiff.U32(left >= 2 + 12 + 4 ? tiff.Here() + 4 : 0);
    }
    tiff.bytes[4] = static_cast<unsigned char>(first);
    tiff.bytes[5] = static_cast<unsigned char>(first >> 8);
    tiff.bytes[6] = static_cast<unsigned char>(first >> 16);
    tiff.bytes[7] = static_cast<unsigned char>(first >> 24);
    return tiff.bytes;
}

gCameraBytes StaircaseExif(size_t steps, size_t entries)
{
    // First directory at 8: one SubIFDs entry and its next offset (0).
    gTiffWriter tiff;
    tiff.U16(1);
    const uint32_t pointers = 8 + 2 + 12 + 4;
    // One pointer is held in the entry itself, more in their own bytes.
    const uint32_t stairs = steps > 1 ? pointers + 4 * static_cast<uint32_t>(steps) : pointers;
    tiff.Entry(TIFFTAG_SUBIFD, kTypeLong, static_cast<uint32_t>(steps), steps > 1 ? pointers : stairs);
    tiff.U32(0);
    for (size_t i = 0; steps > 1 && i < steps; ++i)
        tiff.U32(stairs + 12 * static_cast<uint32_t>(i));
    // Every 12 bytes read both as an entry count and, from 2 bytes on, as
    // an entry of one byte whose value's last two bytes are the next
    // count: tag 0, count 1, of type BYTE in the first directory's reach,
    // of type 0 past it, so the next-directory offset read after the last
    // entry is 0.
    for (size_t i = 0; i < steps + entries + 1; ++i)
    {
        tiff.U16(static_cast<uint32_t>(entries));
        tiff.U16(0);
        tiff.U16(i < entries ? 1 : 0);
        tiff.U32(1);
        tiff.U16(0);
    }
    return tiff.bytes;
}

gCameraBytes ExifPointerOfTypeIfdToTheFirstDirectory()
{
    return ExifPointerToTheFirstDirectory(kTypeIfd);
}

gCameraBytes ExifPointerToTheFirstDirectory(unsigned type)
{
    gTiffWriter tiff;
    tiff.U16(1);
    tiff.Entry(TIFFTAG_EXIFIFD, type, 1, 8);
    tiff.U32(0);
    return tiff.bytes;
}

gCameraBytes ExifSubImageOfASubImageIsTheFirstDirectory()
{
    gTiffWriter tiff;
    const uint32_t subImage = 8 + 2 + 12 + 4;
    tiff.U16(1);
    tiff.Entry(TIFFTAG_SUBIFD, kTypeLong, 1, subImage);
    tiff.U32(0);
    tiff.U16(1);
    tiff.Entry(TIFFTAG_SUBIFD, kTypeLong, 1, 8);
    tiff.U32(0);
    return tiff.bytes;
}

gCameraBytes ExifWithMakerNote(const std::string& make, const gCameraBytes& note)
{
    // First directory at 8: the make and the EXIF pointer; the EXIF
    // directory after it; then the make's text and the note.
    gTiffWriter tiff;
    const uint32_t exif = 8 + 2 + 2 * 12 + 4;
    const uint32_t makeAt = exif + 2 + 12 + 4;
    const uint32_t noteAt = makeAt + static_cast<uint32_t>(make.size()) + 1;
    tiff.U16(2);
    tiff.Entry(0x010F, 2, static_cast<uint32_t>(make.size() + 1), makeAt);
    tiff.Entry(TIFFTAG_EXIFIFD, kTypeLong, 1, exif);
    tiff.U32(0);
    tiff.U16(1);
    tiff.Entry(0x927C, 7, static_cast<uint32_t>(note.size()), noteAt);
    tiff.U32(0);
    tiff.bytes.insert(tiff.bytes.end(), make.begin(), make.end());
    tiff.bytes.push_back(0);
    tiff.bytes.insert(tiff.bytes.end(), note.begin(), note.end());
    return tiff.bytes;
}

gCameraBytes ExifEntriesSharingOneValue(size_t entries, size_t valueBytes)
{
    gTiffWriter tiff;
    const uint32_t value = 8 + 2 + 12 * static_cast<uint32_t>(entries) + 4;
    tiff.U16(static_cast<uint32_t>(entries));
    for (size_t i = 0; i < entries; ++i)
        tiff.Entry(0x8000 + static_cast<uint32_t>(i), 7, static_cast<uint32_t>(valueBytes), value);
    tiff.U32(0);
    tiff.bytes.resize(tiff.bytes.size() + valueBytes, 'v');
    return tiff.bytes;
}

gCameraBytes ExifCutBeforeItsNextOffset()
{
    gTiffWriter tiff;
    tiff.U16(1);
    tiff.Entry(0x0112, 3, 1, 1); // an orientation of 1
    return tiff.bytes;
}

std::string XmpWithLongNamespace(size_t namespaceBytes, size_t structures, size_t fields)
{
    std::string uri = "http://example.com/";
    uri.resize(namespaceBytes > uri.size() ? namespaceBytes : uri.size(), 'n');
    std::string packet = std::string(kXmpStart) + "<rdf:Description rdf:about=\"\" xmlns:ns=\"" + uri + "\">";
    for (size_t s = 0; s < structures; ++s)
    {
        packet += "<ns:s" + std::to_string(s) + " rdf:parseType=\"Resource\">";
        for (size_t f = 0; f < fields; ++f)
            packet += "<ns:f" + std::to_string(f) + "/>";
        packet += "</ns:s" + std::to_string(s) + ">";
    }
    return packet + "</rdf:Description>" + kXmpEnd;
}

std::string XmpWithNamespacesInNestedStructures(size_t namespaces, size_t perStructure)
{
    // Each structure holds up to `perStructure` - 1 fields and one structure
    // that goes on, so no level holds more than `perStructure`.
    std::string packet = std::string(kXmpStart) +
                         "<rdf:Description rdf:about=\"\" xmlns:top=\"http://example.com/top/\">"
                         "<top:s rdf:parseType=\"Resource\">";
    std::vector<std::string> open{"top"};
    size_t inThis = 0;
    for (size_t n = 1; n < namespaces; ++n)
    {
        const std::string prefix = "n" + std::to_string(n);
        const std::string binding = " xmlns:" + prefix + "=\"http://example.com/ns" + std::to_string(n) + "/\"";
        if (inThis + 2 >= perStructure)
        {
            packet += "<" + prefix + ":s" + binding + " rdf:parseType=\"Resource\">";
            open.push_back(prefix);
            inThis = 0;
        }
        else
        {
            packet += "<" + prefix + ":f" + binding + "/>";
            ++inThis;
        }
    }
    for (; !open.empty(); open.pop_back())
        packet += "</" + open.back() + ":s>";
    return packet + "</rdf:Description>" + kXmpEnd;
}

std::string XmpWithMarkup(const std::string& beforeTheRoot, const std::string& inAValue)
{
    std::string packet = kXmpStart;
    packet.insert(packet.find("<x:xmpmeta"), beforeTheRoot);
    return packet + "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:source>roll " +
           inAValue + "</dc:source></rdf:Description>" + kXmpEnd;
}

std::string XmpWithItems(size_t items)
{
    std::string packet =
        std::string(kXmpStart) +
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag>";
    for (size_t i = 0; i < items; ++i)
        packet += "<rdf:li>k" + std::to_string(i) + "</rdf:li>";
    return packet + "</rdf:Bag></dc:subject></rdf:Description>" + kXmpEnd;
}

gCameraBytes ManyIptcRecords(size_t records, size_t bytes)
{
    gCameraBytes iptc;
    for (size_t r = 0; r < records; ++r)
    {
        iptc.insert(iptc.end(), {0x1C, 2, 25});
        if (bytes < 0x8000)
            iptc.insert(iptc.end(), {static_cast<unsigned char>(bytes >> 8), static_cast<unsigned char>(bytes)});
        else
            iptc.insert(iptc.end(),
                        {0x80, 4, static_cast<unsigned char>(bytes >> 24), static_cast<unsigned char>(bytes >> 16),
                         static_cast<unsigned char>(bytes >> 8), static_cast<unsigned char>(bytes)});
        for (size_t i = 0; i < bytes; ++i)
            iptc.push_back(static_cast<unsigned char>('a' + (r + i) % 26));
    }
    return iptc;
}
