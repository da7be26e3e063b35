#include "image/tiff_structure_check.h"

#include <unordered_set>
#include <vector>

namespace
{

constexpr size_t kMaxDirectories = 512;
constexpr int kMaxDepth = 8;

constexpr uint32_t kTagSubImages = 0x014A;
constexpr uint32_t kTagExif = 0x8769;
constexpr uint32_t kTagGps = 0x8825;
constexpr uint32_t kTagInteroperability = 0xA005;
constexpr uint32_t kTypeLong = 4;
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
    Main, // the first directory and those chained after it
    Exif,
    Other
};

struct gPending
{
    uint32_t offset;
    int depth;
    gDirectoryKind kind;
};

class gWalker
{
public:
    gWalker(const unsigned char* bytes, size_t size) : m_bytes(bytes), m_size(size)
    {
    }

    bool Walk(const std::function<bool(const gTiffFirstDirectoryEntry&)>& visit)
    {
        if (!m_bytes || m_size < 8)
            return false;
        if (m_bytes[0] == 'I' && m_bytes[1] == 'I')
            m_little = true;
        else if (m_bytes[0] == 'M' && m_bytes[1] == 'M')
            m_little = false;
        else
            return false;
        if (U16(2) != 42)
            return false;
        std::vector<gPending> pending{{U32(4), 0, gDirectoryKind::Main}};
        bool first = true;
        while (!pending.empty())
        {
            const gPending directory = pending.back();
            pending.pop_back();
            if (!Directory(directory, first ? visit : nullptr, &pending))
                return false;
            first = false;
        }
        return true;
    }

private:
    uint32_t U16(size_t at) const
    {
        return m_little ? m_bytes[at] | (uint32_t(m_bytes[at + 1]) << 8)
                        : (uint32_t(m_bytes[at]) << 8) | m_bytes[at + 1];
    }
    uint32_t U32(size_t at) const
    {
        return m_little ? U16(at) | (U16(at + 2) << 16) : (U16(at) << 16) | U16(at + 2);
    }
    bool Fits(uint64_t offset, uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }

    bool Directory(const gPending& directory, const std::function<bool(const gTiffFirstDirectoryEntry&)>& visit,
                   std::vector<gPending>* pending)
    {
        if (directory.depth > kMaxDepth || ++m_directories > kMaxDirectories ||
            !m_visited.insert(directory.offset).second || directory.offset < 8 || !Fits(directory.offset, 2))
            return false;
        const uint32_t entries = U16(directory.offset);
        const uint64_t length = 2 + 12 * uint64_t(entries) + 4;
        m_directoryBytes += length;
        if (!Fits(directory.offset, length) || m_directoryBytes > m_size)
            return false;
        for (uint32_t i = 0; i < entries; ++i)
        {
            const size_t entry = directory.offset + 2 + size_t(i) * 12;
            const uint32_t tag = U16(entry);
            const uint32_t type = U16(entry + 2);
            const uint32_t count = U32(entry + 4);
            const uint64_t bytes = TypeSize(type) * count;
            const uint64_t at = bytes <= 4 ? entry + 8 : U32(entry + 8);
            if (!Fits(at, bytes))
                return false;
            if (visit && !visit({tag, type, m_bytes + at, static_cast<size_t>(bytes)}))
                return false;
            const bool pointer = (type == kTypeLong || type == kTypeIfd) &&
                                 ((directory.kind == gDirectoryKind::Main &&
                                   (tag == kTagExif || tag == kTagGps || tag == kTagSubImages)) ||
                                  (directory.kind == gDirectoryKind::Exif && tag == kTagInteroperability));
            if (!pointer)
                continue;
            if (count > kMaxDirectories)
                return false;
            const gDirectoryKind kind = tag == kTagExif ? gDirectoryKind::Exif : gDirectoryKind::Other;
            for (uint32_t k = 0; k < count; ++k)
                pending->push_back({U32(static_cast<size_t>(at) + 4 * k), directory.depth + 1, kind});
        }
        const uint32_t next = U32(directory.offset + 2 + size_t(entries) * 12);
        if (next != 0)
            pending->push_back({next, directory.depth + 1,
                                directory.kind == gDirectoryKind::Main ? gDirectoryKind::Main : gDirectoryKind::Other});
        return true;
    }

    const unsigned char* m_bytes;
    size_t m_size;
    bool m_little = true;
    size_t m_directories = 0;
    uint64_t m_directoryBytes = 0;
    std::unordered_set<uint32_t> m_visited;
};

} // namespace

bool gTiffStructureSound(const unsigned char* bytes, size_t size,
                         const std::function<bool(const gTiffFirstDirectoryEntry&)>& visit)
{
    return gWalker(bytes, size).Walk(visit);
}
