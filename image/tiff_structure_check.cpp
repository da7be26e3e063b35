#include "image/tiff_structure_check.h"

#include "image/tiff_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t kMaxDirectories = 512;
constexpr int kMaxDepth = 8;
// Exiv2 reads nothing of a maker's directory with more entries.
constexpr uint32_t kMostMakerNoteEntries = 256;

constexpr uint32_t kTagMake = 0x010F;
constexpr uint32_t kTagSubImages = 0x014A;
constexpr uint32_t kTagExif = 0x8769;
constexpr uint32_t kTagGps = 0x8825;
constexpr uint32_t kTagInteroperability = 0xA005;
constexpr uint32_t kTagMakerNote = 0x927C;
constexpr uint32_t kTypeLong = 4;
constexpr uint32_t kTypeSlong = 9;
constexpr uint32_t kTypeIfd = 13;

// The bytes a value of `type` takes, as EXIF readers count them.
uint64_t TypeSize(uint32_t type)
{
    switch (type)
    {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        return 8;
    default:
        return 1;
    }
}

// What a directory is, for the pointers followed from it.
enum class gDirectoryKind
{
    Main,     // the first directory and those chained after it
    SubImage, // named by a SubIFDs entry: it may name sub-images of its own
    Exif,
    MakerNote,
    Other
};

// Whose maker's note a maker's directory belongs to, for the sub-directories
// Exiv2 follows in it.
enum class gMaker
{
    Other,
    Nikon,  // a preview directory (tag 0x0011)
    Olympus // equipment, camera settings and the like (tags 0x2010-0x5000)
};

struct gPending
{
    uint64_t offset; // in the whole block
    uint64_t base;   // where the offsets of its values count from
    int depth;
    gDirectoryKind kind;
    bool little;
    gMaker maker;
};

// Where the directory of a maker's note lies, as Exiv2 finds it: by the
// note's own header, or at its start for the makers who write none.
struct gMakerNote
{
    size_t directory = 0; // from the note's start
    bool baseIsNote = false;
    int byteOrder = 0; // 0 the block's, 1 little-endian, 2 big-endian
    gMaker maker = gMaker::Other;
};

bool StartsWith(const unsigned char* bytes, size_t size, const char* text, size_t length)
{
    return size >= length && std::memcmp(bytes, text, length) == 0;
}

bool MakeIs(const unsigned char* make, size_t size, const char* name)
{
    return StartsWith(make, size, name, std::strlen(name));
}

int ByteOrderAt(const unsigned char* note, size_t size, size_t at)
{
    if (size < at + 2)
        return 0;
    if (note[at] == 'I' && note[at + 1] == 'I')
        return 1;
    if (note[at] == 'M' && note[at + 1] == 'M')
        return 2;
    return 0;
}

// False when Exiv2 reads no directory in the note.
bool FindMakerNote(const unsigned char* note, size_t size, const unsigned char* make, size_t makeSize, gMakerNote* out)
{
    *out = gMakerNote();
    if (StartsWith(note, size, "Nikon\0\2", 7))
    {
        // A TIFF header of its own at 10, its offsets counted from there.
        if (size < 18)
            return false;
        out->byteOrder = ByteOrderAt(note, size, 10);
        if (out->byteOrder == 0)
            return false;
        const gTiffBytes header(note + 10, 8, out->byteOrder == 1);
        out->directory = 10 + size_t(header.U32(4));
        out->baseIsNote = true; // the base is moved to the header below
        out->maker = gMaker::Nikon;
        return true;
    }
    struct gHeader
    {
        const char* text;
        size_t length;
        size_t directory;
        bool baseIsNote;
        int byteOrder; // -1: from the two bytes after the text
        gMaker maker;
    };
    static const gHeader headers[] = {
        {"Nikon\0\1", 7, 8, false, 0, gMaker::Other},           {"OLYMPUS\0", 8, 12, true, -1, gMaker::Olympus},
        {"OM SYSTEM\0\0\0", 12, 16, true, -1, gMaker::Olympus}, {"OLYMP\0", 6, 8, false, 0, gMaker::Olympus},
        {"Panasonic\0\0\0", 12, 12, false, 0, gMaker::Other},   {"AOC\0", 4, 6, false, 0, gMaker::Other},
        {"PENTAX \0", 8, 10, true, 0, gMaker::Other},           {"SIGMA\0\0\0", 8, 10, false, 0, gMaker::Other},
        {"FOVEON\0\0", 8, 10, false, 0, gMaker::Other},         {"SONY DSC \0\0\0", 12, 12, false, 0, gMaker::Other},
        {"SONY CAM \0\0\0", 12, 12, false, 0, gMaker::Other},   {"QVC\0\0\0", 6, 6, false, 2, gMaker::Other},
    };
    for (const gHeader& header : headers)
        if (StartsWith(note, size, header.text, header.length))
        {
            out->directory = header.directory;
            out->baseIsNote = header.baseIsNote;
            out->byteOrder = header.byteOrder >= 0 ? header.byteOrder : ByteOrderAt(note, size, header.length);
            out->maker = header.maker;
            return true;
        }
    if (StartsWith(note, size, "FUJIFILM", 8) || StartsWith(note, size, "GENERALE", 8))
    {
        if (size < 12)
            return false;
        out->directory = gTiffBytes(note, size, true).U32(8);
        out->baseIsNote = true;
        out->byteOrder = 1;
        return true;
    }
    // The makers whose notes are a directory from their first byte.
    for (const char* maker : {"Canon", "NIKON", "KONICA MINOLTA", "Minolta", "SAMSUNG", "SONY", "CASIO"})
        if (MakeIs(make, makeSize, maker))
            return true;
    return false;
}

class gWalker
{
public:
    gWalker(const unsigned char* bytes, size_t size, gTiffWalkWork* work)
        : m_block(bytes, size), m_work(work ? work : &m_ownWork)
    {
    }

    bool Walk(const std::function<bool(const gTiffFirstDirectoryEntry&)>& visit)
    {
        if (!m_block.HasHeader())
            return false;
        m_pending.reserve(kMaxDirectories);
        m_visited.reserve(kMaxDirectories);
        if (!Add({m_block.U32(4), 0, 0, gDirectoryKind::Main, m_block.Little(), gMaker::Other}))
            return false;
        bool first = true;
        while (!m_pending.empty())
        {
            const gPending directory = m_pending.back();
            m_pending.pop_back();
            if (!Directory(directory, first ? visit : nullptr))
                return false;
            first = false;
        }
        return true;
    }

private:
    // A directory is counted as it is named, so that what waits is bounded.
    bool Add(const gPending& directory)
    {
        if (m_named >= kMaxDirectories)
            return false;
        ++m_named;
        m_pending.push_back(directory);
        m_work->mostPending = std::max(m_work->mostPending, m_pending.size());
        return true;
    }

    bool Directory(const gPending& directory, const std::function<bool(const gTiffFirstDirectoryEntry&)>& visit)
    {
        if (directory.depth > kMaxDepth || directory.offset < 8 || !m_block.Fits(directory.offset, 2))
            return false;
        if (std::find(m_visited.begin(), m_visited.end(), directory.offset) != m_visited.end())
            return false;
        m_visited.push_back(directory.offset);
        const gTiffBytes tiff(m_block.At(0), m_block.Size(), directory.little);
        const uint32_t entries = tiff.U16(directory.offset);
        const bool makerNote = directory.kind == gDirectoryKind::MakerNote;
        if (makerNote && entries > kMostMakerNoteEntries)
            return true;
        // A maker's directory has no next one that Exiv2 reads.
        const uint64_t length = 2 + 12 * uint64_t(entries) + (makerNote ? 0 : 4);
        m_directoryBytes += length;
        if (!tiff.Fits(directory.offset, length) || m_directoryBytes > tiff.Size())
            return false;
        for (uint32_t i = 0; i < entries; ++i)
        {
            ++m_work->steps;
            const size_t entry = static_cast<size_t>(directory.offset) + 2 + size_t(i) * 12;
            const uint32_t tag = tiff.U16(entry);
            const uint32_t type = tiff.U16(entry + 2);
            const uint32_t count = tiff.U32(entry + 4);
            const uint64_t bytes = TypeSize(type) * count;
            const uint64_t at = bytes <= 4 ? entry + 8 : directory.base + tiff.U32(entry + 8);
            if (!tiff.Fits(at, bytes))
                return false;
            if (bytes > 4)
            {
                m_valueBytes += bytes;
                if (m_valueBytes > 2 * uint64_t(tiff.Size()))
                    return false;
            }
            const unsigned char* value = tiff.At(static_cast<size_t>(at));
            if (visit && !visit({tag, type, value, static_cast<size_t>(bytes)}))
                return false;
            if (directory.kind == gDirectoryKind::Main && directory.depth == 0 && tag == kTagMake)
            {
                m_make = value;
                m_makeSize = static_cast<size_t>(bytes);
            }
            if (directory.kind == gDirectoryKind::Exif && tag == kTagMakerNote)
            {
                if (!AddMakerNote(directory, static_cast<size_t>(at), static_cast<size_t>(bytes)))
                    return false;
                continue;
            }
            gDirectoryKind kind;
            if (!Pointer(directory, tag, type, &kind))
                continue;
            for (uint32_t k = 0; k < count; ++k)
            {
                ++m_work->steps;
                const uint64_t offset = directory.base + tiff.U32(static_cast<size_t>(at) + 4 * size_t(k));
                if (!Add({offset, directory.base, directory.depth + 1, kind, directory.little, directory.maker}))
                    return false;
            }
        }
        if (makerNote)
            return true;
        const uint32_t next = tiff.U32(static_cast<size_t>(directory.offset) + 2 + size_t(entries) * 12);
        if (next != 0 && !Add({directory.base + next, directory.base, directory.depth + 1,
                               directory.kind == gDirectoryKind::Main ? gDirectoryKind::Main : gDirectoryKind::Other,
                               directory.little, gMaker::Other}))
            return false;
        return true;
    }

    // Whether the entry names directories that Exiv2 reads, and what kind.
    static bool Pointer(const gPending& directory, uint32_t tag, uint32_t type, gDirectoryKind* kind)
    {
        if (type != kTypeLong && type != kTypeSlong && type != kTypeIfd)
            return false;
        *kind = tag == kTagExif        ? gDirectoryKind::Exif
                : tag == kTagSubImages ? gDirectoryKind::SubImage
                                       : gDirectoryKind::Other;
        switch (directory.kind)
        {
        case gDirectoryKind::Main:
            return tag == kTagExif || tag == kTagGps || tag == kTagSubImages;
        case gDirectoryKind::SubImage:
            return tag == kTagSubImages;
        case gDirectoryKind::Exif:
            return tag == kTagInteroperability;
        case gDirectoryKind::MakerNote:
            *kind = gDirectoryKind::MakerNote;
            if (directory.maker == gMaker::Nikon)
                return tag == 0x0011;
            if (directory.maker == gMaker::Olympus)
                return tag == 0x2010 || tag == 0x2020 || tag == 0x2030 || tag == 0x2031 || tag == 0x2040 ||
                       tag == 0x2050 || tag == 0x3000 || tag == 0x4000 || tag == 0x5000;
            return false;
        case gDirectoryKind::Other:
            return false;
        }
        return false;
    }

    bool AddMakerNote(const gPending& exif, size_t at, size_t bytes)
    {
        gMakerNote note;
        if (!FindMakerNote(m_block.At(at), bytes, m_make, m_makeSize, &note))
            return true;
        const bool little = note.byteOrder == 0 ? exif.little : note.byteOrder == 1;
        uint64_t base = note.baseIsNote ? at : exif.base;
        // A note with a TIFF header of its own counts from that header.
        if (note.maker == gMaker::Nikon)
            base = at + 10;
        return Add({at + note.directory, base, exif.depth + 1, gDirectoryKind::MakerNote, little, note.maker});
    }

    const gTiffBytes m_block;
    gTiffWalkWork m_ownWork;
    gTiffWalkWork* m_work;
    std::vector<gPending> m_pending;
    std::vector<uint64_t> m_visited;
    size_t m_named = 0;
    uint64_t m_directoryBytes = 0;
    uint64_t m_valueBytes = 0;
    const unsigned char* m_make = nullptr;
    size_t m_makeSize = 0;
};

} // namespace

bool gTiffStructureSound(const unsigned char* bytes, size_t size,
                         const std::function<bool(const gTiffFirstDirectoryEntry&)>& visit, gTiffWalkWork* work)
{
    try
    {
        return gWalker(bytes, size, work).Walk(visit);
    }
    catch (...)
    {
        // Its few allocations, or `visit`, failed: a check that cannot be
        // completed refuses.
        return false;
    }
}
