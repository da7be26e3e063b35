#include "image/tiff/tiff_structure_check.h"

#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/maker_note_layout.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_damaged_counts.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t kMaxDirectories = 512;
// Damaged camera files break one or two places; a block broken in more is
// no camera's.
constexpr size_t kMostPartsLeftOut = 32;
constexpr int kMaxDepth = 8;
// Exiv2 reads nothing of a maker's directory with more entries.
constexpr uint32_t kMostMakerNoteEntries = 256;

constexpr uint32_t kTypeLong = 4;
constexpr uint32_t kTypeSlong = 9;
constexpr uint32_t kTypeIfd = 13;

// The bytes a value of `type` takes; one for a type TIFF does not define,
// until such an entry is left out alone.
uint64_t TypeSize(uint32_t type)
{
    const uint64_t bytes = gTiffTypeBytes(type);
    return bytes != 0 ? bytes : 1;
}

// TIFF 6 defines types 1-12; 13 (IFD) is what EXIF writers use for
// pointers. 16-18 are BigTIFF's, not a classic TIFF's. A reader ignores an
// entry of another type with a complaint on every read, or stops reading
// its directory.
bool DefinedType(uint32_t type)
{
    return gTiffTypeBytes(type) != 0;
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

struct gPending
{
    uint64_t offset; // in the whole block
    uint64_t base;   // where the offsets of its values count from
    int depth;
    gDirectoryKind kind;
    bool little;
    gMaker maker;
    gTiffGroup group;
    // The entry naming it, reported unread when it cannot be read: none
    // for the first directory and chained ones.
    uint32_t namingTag;
    // What names it, to be left out when it cannot be read: none (the whole
    // block) for the first directory.
    gTiffFault link;
    // When leaving out: the node of what names it (gWalker::gNode), none
    // (-1) for the first directory.
    int node = -1;
};

class gWalker
{
public:
    // With `census`, nothing within the bounds of the whole is refused and
    // each entry goes to it. With `parts`, each broken part is told there
    // and the walk goes on as if it had been left out (see gFindBrokenParts).
    gWalker(const unsigned char* bytes, size_t size, gTiffWalkWork* work, gTiffFault* fault,
            const std::function<void(const gTiffCensusEntry&)>* census = nullptr,
            std::vector<gTiffFault>* parts = nullptr)
        : m_block(bytes, size), m_work(work ? work : &m_ownWork), m_fault(fault ? fault : &m_ownFault),
          m_census(census), m_parts(parts)
    {
        *m_fault = gTiffFault();
        ++m_work->walks;
    }

    // After a walk that leaves out: whether leaving the parts out changes
    // bytes that the walk read as another part of the structure (a
    // directory, a list of pointers, a note's header, the make), so that
    // the walk did not see what a walk of the block without them would.
    bool PartsTouchWhatWasRead() const
    {
        for (const gRemoval& removal : m_removals)
            for (const gRead& read : m_reads)
                if (read.table != removal.table && read.begin < removal.end && removal.begin < read.end)
                    return true;
        return false;
    }

    bool Walk()
    {
        if (!m_block.HasHeader())
            return false;
        m_pending.reserve(kMaxDirectories);
        m_named.reserve(kMaxDirectories);
        if (!Add({m_block.U32(4), 0, 0, gDirectoryKind::Main, m_block.Little(), gMaker::Other, gTiffGroup::First, 0,
                  gTiffFault()}))
            return false;
        while (!m_pending.empty())
        {
            const gPending directory = m_pending.back();
            m_pending.pop_back();
            if (m_parts && Dead(directory.node))
                continue;
            if (!Directory(directory) && !(m_census && m_fault->part != gTiffFault::Part::Whole))
                return false;
        }
        if (m_parts)
            return UndefinedTypesLeftOut();
        if (m_undefinedType.part == gTiffFault::Part::Entry)
        {
            *m_fault = m_undefinedType;
            return false;
        }
        return true;
    }

private:
    // A directory is counted as it is named, so that what waits is bounded;
    // one named twice is at fault where it is named the second time (the
    // census counts it once, as what it was first named as).
    bool Add(const gPending& directory)
    {
        if (m_named.size() >= kMaxDirectories)
            return Whole();
        const bool twice = std::find(m_named.begin(), m_named.end(), directory.offset) != m_named.end();
        m_named.push_back(directory.offset);
        m_namedNode.push_back(directory.node);
        if (twice)
        {
            *m_fault = directory.link;
            if (m_parts)
                return LeaveOut(directory.node);
            return m_census != nullptr;
        }
        m_pending.push_back(directory);
        m_work->mostPending = std::max(m_work->mostPending, m_pending.size());
        return true;
    }

    // The bounds of the whole structure: nothing of it can be kept.
    bool Whole()
    {
        *m_fault = gTiffFault();
        return false;
    }

    // The directory cannot be read: what names it is at fault.
    bool Unreadable(const gPending& directory)
    {
        if (m_parts && directory.node >= 0)
            return LeaveOut(directory.node);
        *m_fault = directory.link;
        if (m_census && directory.namingTag != 0)
            Report(directory.group, directory.namingTag, 0, 0, true);
        return false;
    }

    void Report(gTiffGroup group, uint32_t tag, uint32_t type, uint32_t count, bool unread)
    {
        (*m_census)({group, tag, type, count, unread});
    }

    // The group of a directory named by `tag` in one of `parent`.
    static gTiffGroup GroupNamedBy(gTiffGroup parent, uint32_t tag)
    {
        if (parent == gTiffGroup::First && tag == kTagExif)
            return gTiffGroup::Exif;
        if (parent == gTiffGroup::First && tag == kTagGps)
            return gTiffGroup::Gps;
        if (parent == gTiffGroup::Exif && tag == kTagInteroperability)
            return gTiffGroup::Interoperability;
        if (parent == gTiffGroup::Exif && tag == kTagMakerNote)
            return gTiffGroup::MakerNote;
        return gTiffGroup::Other;
    }

    // The entries taken as the directory's: all it declares, or of a
    // damaged count, as the census walk takes them (a check refuses the
    // directory instead).
    uint32_t RealEntries(const gTiffBytes& tiff, const gPending& directory, uint32_t declared) const
    {
        return m_census ? gTiffEntriesTaken(tiff, static_cast<size_t>(directory.offset)) : declared;
    }

    // The entry that names a directory, as the place to leave it out from.
    static gTiffFault EntryOf(const gPending& directory, uint32_t index)
    {
        gTiffFault entry;
        entry.part = gTiffFault::Part::Entry;
        entry.directory = static_cast<size_t>(directory.offset);
        entry.entry = index;
        entry.little = directory.little;
        entry.makerNote = directory.kind == gDirectoryKind::MakerNote;
        return entry;
    }

    bool Directory(const gPending& directory)
    {
        if (directory.depth > kMaxDepth || directory.offset < 8 || !m_block.Fits(directory.offset, 2))
            return Unreadable(directory);
        const gTiffBytes tiff(m_block.At(0), m_block.Size(), directory.little);
        const uint32_t declared = tiff.U16(static_cast<size_t>(directory.offset));
        // Its count is read even where the rest cannot be.
        if (m_parts)
            m_reads.push_back({directory.offset, directory.offset + 2, directory.offset});
        const bool makerNote = directory.kind == gDirectoryKind::MakerNote;
        if (makerNote && declared > kMostMakerNoteEntries && !m_census)
            return true;
        const uint32_t entries = RealEntries(tiff, directory, declared);
        // A maker's directory has no next one that Exiv2 reads; nor has one
        // whose count is damaged a link that can be found. The census takes
        // the entries of a directory whose link lies past the bytes.
        const bool hasLink = !makerNote && entries == declared &&
                             (!m_census || tiff.Fits(directory.offset, 2 + 12 * uint64_t(entries) + 4));
        const uint64_t length = 2 + 12 * uint64_t(entries) + (hasLink ? 4 : 0);
        if (!tiff.Fits(directory.offset, length))
            return Unreadable(directory);
        m_directoryBytes += length;
        if (m_parts)
        {
            Charge(directory.node, length, 0);
            m_reads.push_back({directory.offset, directory.offset + length, directory.offset});
        }
        if (m_directoryBytes > tiff.Size())
            return Whole();
        const uint64_t end = directory.offset + length;
        for (uint32_t i = 0; i < entries; ++i)
        {
            ++m_work->steps;
            const size_t entry = static_cast<size_t>(directory.offset) + 2 + size_t(i) * 12;
            const uint32_t tag = tiff.U16(entry);
            const uint32_t type = tiff.U16(entry + 2);
            const uint32_t count = tiff.U32(entry + 4);
            const uint64_t bytes = TypeSize(type) * count;
            const uint64_t at = bytes <= 4 ? entry + 8 : directory.base + tiff.U32(entry + 8);
            const bool fits = tiff.Fits(at, bytes);
            const gTiffGroup named = GroupNamedBy(directory.group, tag);
            if (m_census)
                Report(directory.group, tag, type, count, false);
            else if (!fits && m_parts)
            {
                if (!LeaveOut(NewNode(directory, EntryOf(directory, i), end, 0)))
                    return false;
                continue;
            }
            else if (!fits)
            {
                *m_fault = EntryOf(directory, i);
                return false;
            }
            // The structure's own faults go first: an entry of a type TIFF
            // does not define is broken alone only in a sound whole.
            if (m_parts && !DefinedType(type))
                m_undefined.push_back({EntryOf(directory, i), directory.node, end});
            else if (!m_census && !DefinedType(type) && m_undefinedType.part != gTiffFault::Part::Entry)
                m_undefinedType = EntryOf(directory, i);
            if (bytes > 4 && !m_census)
            {
                m_valueBytes += bytes;
                if (m_parts)
                    Charge(directory.node, 0, bytes);
                if (m_valueBytes > 2 * uint64_t(tiff.Size()))
                    return Whole();
            }
            const unsigned char* value = fits ? tiff.At(static_cast<size_t>(at)) : nullptr;
            if (directory.kind == gDirectoryKind::Main && directory.depth == 0 && tag == kTagMake && fits)
            {
                m_make = value;
                m_makeSize = static_cast<size_t>(bytes);
            }
            if (directory.kind == gDirectoryKind::Exif && tag == kTagMakerNote)
            {
                // The census looks for a note cut short by the block's end
                // in what is left of it.
                const size_t noteBytes =
                    at < tiff.Size() ? static_cast<size_t>(std::min<uint64_t>(bytes, tiff.Size() - at)) : 0;
                if (!AddMakerNote(directory, i, static_cast<size_t>(std::min<uint64_t>(at, tiff.Size())), noteBytes,
                                  end, bytes > 4 ? bytes : 0, !DefinedType(type)))
                    return false;
                continue;
            }
            gDirectoryKind kind;
            if (!Pointer(directory, tag, type, &kind))
            {
                // A census counts a pointer it cannot follow as unread.
                if (m_census && named != gTiffGroup::Other && IsPointerTag(directory.group, tag))
                    Report(named, tag, 0, 0, true);
                continue;
            }
            if (m_census && (!fits || count == 0))
            {
                if (named != gTiffGroup::Other)
                    Report(named, tag, 0, 0, true);
                continue;
            }
            // A node only for what names some directory: those are bounded.
            const int node =
                m_parts && count > 0 ? NewNode(directory, EntryOf(directory, i), end, bytes > 4 ? bytes : 0) : -1;
            if (m_parts && bytes > 4)
                m_reads.push_back({at, at + bytes, kNoTable});
            for (uint32_t k = 0; k < count && !(node >= 0 && m_nodes[node].dead); ++k)
            {
                ++m_work->steps;
                const uint64_t offset = directory.base + tiff.U32(static_cast<size_t>(at) + 4 * size_t(k));
                if (!Add({offset, directory.base, directory.depth + 1, kind, directory.little, directory.maker, named,
                          named != gTiffGroup::Other ? tag : 0, EntryOf(directory, i), node}))
                    return false;
            }
        }
        if (!hasLink)
            return true;
        const uint32_t next = tiff.U32(static_cast<size_t>(directory.offset) + 2 + size_t(entries) * 12);
        gTiffFault link = EntryOf(directory, entries);
        link.part = gTiffFault::Part::NextLink;
        if (next != 0 && !Add({directory.base + next, directory.base, directory.depth + 1,
                               directory.kind == gDirectoryKind::Main ? gDirectoryKind::Main : gDirectoryKind::Other,
                               directory.little, gMaker::Other, gTiffGroup::Other, 0, link,
                               m_parts ? NewNode(directory, link, end, 0) : -1}))
            return false;
        return true;
    }

    // Whether the tag names a directory the census counts, in a directory of `group`.
    static bool IsPointerTag(gTiffGroup group, uint32_t tag)
    {
        return (group == gTiffGroup::First && (tag == kTagExif || tag == kTagGps)) ||
               (group == gTiffGroup::Exif && tag == kTagInteroperability);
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

    bool AddMakerNote(const gPending& exif, uint32_t index, size_t at, size_t bytes, uint64_t exifEnd,
                      uint64_t valueBytes, bool undefinedType)
    {
        if (m_parts)
        {
            m_reads.push_back({at, at + bytes, kNoTable});
            if (m_make)
                m_reads.push_back(
                    {uint64_t(m_make - m_block.At(0)), uint64_t(m_make - m_block.At(0)) + m_makeSize, kNoTable});
        }
        gMakerNote note;
        if (!gFindMakerNote(m_block.At(at), bytes, m_make, m_makeSize, &note))
        {
            if (m_census && exif.group == gTiffGroup::Exif)
                Report(gTiffGroup::MakerNote, kTagMakerNote, 0, 0, true);
            return true;
        }
        const bool little = note.byteOrder == 0 ? exif.little : note.byteOrder == 1;
        const uint64_t base = gMakerNoteBase(m_block.At(at), bytes, at, note, little, exif.base);
        const gTiffGroup group = GroupNamedBy(exif.group, kTagMakerNote);
        int node = -1;
        if (m_parts)
        {
            node = NewNode(exif, EntryOf(exif, index), exifEnd, valueBytes);
            m_nodes[node].undefinedNote = undefinedType;
        }
        return Add({at + note.directory, base, exif.depth + 1, gDirectoryKind::MakerNote, little, note.maker, group,
                    group != gTiffGroup::Other ? kTagMakerNote : 0, EntryOf(exif, index), node});
    }

    // --- Leaving out as the walk goes -------------------------------------
    //
    // Each entry that names directories, and each link to a next one, is a
    // node: what leaving it out takes away (the entry, and every directory
    // reached through it) is known by the nodes under it. The walk goes on
    // as a walk of the block without the parts left out would: their bytes
    // and the directories they named are no longer counted, and those not
    // yet read are not read.

    struct gNode
    {
        int parent;
        gTiffFault part;
        uint64_t holderEnd;          // where the directory holding it ends
        uint64_t ownValue;           // the bytes its own value counted
        uint64_t directoryBytes = 0; // counted by the directories under it
        uint64_t valueBytes = 0;
        bool dead = false;
        bool undefinedNote = false; // a makers' note named by an entry of an undefined type
    };
    static constexpr uint64_t kNoTable = ~uint64_t(0);
    // Bytes read as structure: a directory (`table`, its offset) or what
    // one's entry names.
    struct gRead
    {
        uint64_t begin, end, table;
    };
    // The bytes that leaving out a part changes, in the directory `table`.
    struct gRemoval
    {
        uint64_t begin, end, table;
    };
    struct gUndefined
    {
        gTiffFault part;
        int node; // of the directory holding it
        uint64_t holderEnd;
    };

    int NewNode(const gPending& holder, const gTiffFault& part, uint64_t holderEnd, uint64_t ownValue)
    {
        m_nodes.push_back({holder.node, part, holderEnd, ownValue});
        return static_cast<int>(m_nodes.size() - 1);
    }

    bool Under(int node, int ancestor) const
    {
        for (; node >= 0; node = m_nodes[node].parent)
            if (node == ancestor)
                return true;
        return false;
    }

    bool Dead(int node) const
    {
        for (; node >= 0; node = m_nodes[node].parent)
            if (m_nodes[node].dead)
                return true;
        return false;
    }

    void Charge(int node, uint64_t directoryBytes, uint64_t valueBytes)
    {
        for (; node >= 0; node = m_nodes[node].parent)
        {
            m_nodes[node].directoryBytes += directoryBytes;
            m_nodes[node].valueBytes += valueBytes;
        }
    }

    // Records the part, and what it took away is no longer counted. False
    // when more parts are broken than damage breaks.
    bool LeaveOut(int node)
    {
        if (Dead(node))
            return true;
        gNode& left = m_nodes[node];
        if (!Record(left.part, left.holderEnd))
            return false;
        const bool entry = left.part.part == gTiffFault::Part::Entry;
        const uint64_t directoryBytes = left.directoryBytes + (entry ? 12 : 0);
        const uint64_t valueBytes = left.valueBytes + (entry ? left.ownValue : 0);
        m_directoryBytes -= directoryBytes;
        m_valueBytes -= valueBytes;
        Charge(left.parent, 0 - directoryBytes, 0 - valueBytes);
        left.dead = true;
        for (size_t i = m_named.size(); i-- > 0;)
            if (Under(m_namedNode[i], node))
            {
                m_named.erase(m_named.begin() + static_cast<std::ptrdiff_t>(i));
                m_namedNode.erase(m_namedNode.begin() + static_cast<std::ptrdiff_t>(i));
            }
        const gTiffFault part = left.part;
        m_undefined.erase(std::remove_if(m_undefined.begin(), m_undefined.end(),
                                         [&](const gUndefined& undefined) {
                                             return Under(undefined.node, node) ||
                                                    (entry && undefined.part.directory == part.directory &&
                                                     undefined.part.entry == part.entry);
                                         }),
                          m_undefined.end());
        return true;
    }

    bool Record(const gTiffFault& part, uint64_t holderEnd)
    {
        if (m_parts->size() >= kMostPartsLeftOut)
        {
            m_tooManyParts = true;
            return false;
        }
        m_parts->push_back(part);
        const uint64_t at = part.directory + 2 + 12 * uint64_t(part.entry);
        m_removals.push_back(
            {at, part.part == gTiffFault::Part::Entry ? holderEnd : at + 4, static_cast<uint64_t>(part.directory)});
        return true;
    }

    // The entries of a type TIFF does not define, broken alone once the
    // rest is sound: those of a note named by such an entry go with it.
    bool UndefinedTypesLeftOut()
    {
        for (const gUndefined& undefined : m_undefined)
        {
            bool withItsNote = false;
            for (int node = undefined.node; node >= 0; node = m_nodes[node].parent)
                withItsNote = withItsNote || m_nodes[node].undefinedNote;
            if (!withItsNote && !Record(undefined.part, undefined.holderEnd))
                return false;
        }
        return true;
    }

public:
    bool TooManyParts() const
    {
        return m_tooManyParts;
    }

private:
    const gTiffBytes m_block;
    gTiffWalkWork m_ownWork;
    gTiffWalkWork* m_work;
    gTiffFault m_ownFault;
    gTiffFault* m_fault;
    const std::function<void(const gTiffCensusEntry&)>* m_census;
    std::vector<gTiffFault>* m_parts;
    std::vector<gPending> m_pending;
    std::vector<uint64_t> m_named;
    std::vector<int> m_namedNode; // when leaving out: the node of what named each
    std::vector<gNode> m_nodes;
    std::vector<gUndefined> m_undefined;
    std::vector<gRead> m_reads;
    std::vector<gRemoval> m_removals;
    bool m_tooManyParts = false;
    gTiffFault m_undefinedType; // the first entry of a type TIFF does not define
    uint64_t m_directoryBytes = 0;
    uint64_t m_valueBytes = 0;
    const unsigned char* m_make = nullptr;
    size_t m_makeSize = 0;
};

} // namespace

bool gTiffStructureSound(const unsigned char* bytes, size_t size, gTiffWalkWork* work, gTiffFault* fault)
{
    try
    {
        return gWalker(bytes, size, work, fault).Walk();
    }
    catch (...)
    {
        if (fault)
            *fault = gTiffFault();
        // Its few allocations failed: a check that cannot be completed
        // refuses.
        return false;
    }
}

void gWalkTiffEntries(const unsigned char* bytes, size_t size,
                      const std::function<void(const gTiffCensusEntry&)>& visit, gTiffWalkWork* work)
{
    gWalker(bytes, size, work, nullptr, &visit).Walk();
}

gBrokenParts gFindBrokenParts(const unsigned char* bytes, size_t size, std::vector<gTiffFault>* parts,
                              gTiffWalkWork* work)
{
    parts->clear();
    try
    {
        gWalker walker(bytes, size, work, nullptr, nullptr, parts);
        const bool walked = walker.Walk();
        // What broke the whole may have been read where a part left out
        // before it changed the bytes.
        if (walker.PartsTouchWhatWasRead())
            return gBrokenParts::Entangled;
        if (!walked)
            return walker.TooManyParts() ? gBrokenParts::TooMany : gBrokenParts::Whole;
        return gBrokenParts::Found;
    }
    catch (...)
    {
        return gBrokenParts::Entangled;
    }
}
