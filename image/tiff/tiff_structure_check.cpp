#include "image/tiff/tiff_structure_check.h"

#include "image/tiff/maker_note_layout.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

#include <tiff.h>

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
// Readers of the saved file (Exiv2) read nothing of a maker's directory
// with more entries.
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
    // The directory read that names it (an index in `found`) by its first
    // value: -1 for none, or for another of its values.
    int namingFound = -1;
};

class gWalker
{
public:
    // With `census`, nothing within the bounds of the whole is refused and
    // each entry goes to it. With `parts`, each broken part is told there
    // and the walk goes on as if it had been left out (see gFindBrokenParts).
    gWalker(const unsigned char* bytes, size_t size, gTiffWalkWork* work, gTiffFault* fault,
            const std::function<void(const gTiffCensusEntry&)>* census = nullptr,
            std::vector<gTiffFault>* parts = nullptr, std::vector<gTiffWalkedDirectory>* found = nullptr,
            const gTiffHole& hole = gTiffHole())
        : m_block(bytes, size, hole), m_work(work ? work : &m_ownWork), m_fault(fault ? fault : &m_ownFault),
          m_census(census), m_parts(parts), m_found(found)
    {
        *m_fault = gTiffFault();
        ++m_work->walks;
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
            return ValuesWithinTheBound() && UndefinedTypesLeftOut();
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
    // census counts it once, as what it was first named as; named again as
    // another of its groups, it counts as that group's directory unread,
    // but for the first directory: a pointer back to it names nothing that
    // any reader takes for a directory of its own, and nothing is lost).
    bool Add(const gPending& directory)
    {
        if (m_named.size() >= kMaxDirectories)
            return Whole();
        const auto first = std::find(m_named.begin(), m_named.end(), directory.offset);
        const bool twice = first != m_named.end();
        const gTiffGroup firstGroup =
            twice ? m_namedGroup[static_cast<size_t>(first - m_named.begin())] : directory.group;
        m_named.push_back(directory.offset);
        m_namedNode.push_back(directory.node);
        m_namedGroup.push_back(directory.group);
        if (twice)
        {
            if (m_census && directory.namingTag != 0 && directory.group != gTiffGroup::Other &&
                directory.group != firstGroup && firstGroup != gTiffGroup::First)
                Report(directory.group, directory.namingTag, 0, 0, true);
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
        if (parent == gTiffGroup::First && tag == TIFFTAG_EXIFIFD)
            return gTiffGroup::Exif;
        if (parent == gTiffGroup::First && tag == TIFFTAG_GPSIFD)
            return gTiffGroup::Gps;
        if (parent == gTiffGroup::Exif && tag == TIFFTAG_INTEROPERABILITYIFD)
            return gTiffGroup::Interoperability;
        if (parent == gTiffGroup::Exif && tag == EXIFTAG_MAKERNOTE)
            return gTiffGroup::MakerNote;
        return gTiffGroup::Other;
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
        if (directory.depth > kMaxDepth || directory.offset < 8)
            return Unreadable(directory);
        const gTiffBytes tiff = m_block.InOrder(directory.little);
        // Only a TIFF's own directories are chained: the EXIF, GPS and
        // interoperability directories may keep a value where a link would be.
        const bool chained = directory.kind == gDirectoryKind::Main || directory.kind == gDirectoryKind::SubImage;
        const gTiffDirectory read(tiff, directory.offset, chained, directory.base);
        if (!read.Readable())
            return Unreadable(directory);
        if (directory.kind == gDirectoryKind::MakerNote && read.Declared() > kMostMakerNoteEntries && !m_census)
            return true;
        // A check needs the link of a chained directory of sound count; the
        // census takes the entries of one whose link lies past the bytes.
        if (chained && !read.CountDamaged() && !read.HasLink() && !m_census)
            return Unreadable(directory);
        const uint64_t end = read.End();
        m_directoryBytes += end - directory.offset;
        if (m_parts)
            Charge(directory.node, end - directory.offset, 0);
        if (m_directoryBytes > tiff.Held())
            return Whole();
        m_current = -1;
        if (m_found)
            Found(directory, read, chained);
        for (uint32_t i = 0; i < read.Entries(); ++i)
            if (!Entry(directory, read, i, end))
                return false;
        const uint64_t next = read.Link();
        if (next == 0)
            return true;
        gTiffFault link = EntryOf(directory, read.Entries());
        link.part = gTiffFault::Part::NextLink;
        return Add({next, directory.base, directory.depth + 1,
                    directory.kind == gDirectoryKind::Main ? gDirectoryKind::Main : gDirectoryKind::Other,
                    directory.little, gMaker::Other, gTiffGroup::Other, 0, link,
                    m_parts ? NewNode(directory, link, end, 0) : -1});
    }

    // The directory read, with its entries, handed over; what named it
    // told where it led.
    void Found(const gPending& directory, const gTiffDirectory& read, bool chained)
    {
        gTiffWalkedDirectory found;
        found.group = directory.group;
        found.offset = static_cast<size_t>(directory.offset);
        found.end = read.End();
        found.base = directory.base;
        found.little = directory.little;
        found.chained = chained;
        found.pictures = PictureDirectory(directory);
        found.makerNote = directory.kind == gDirectoryKind::MakerNote;
        found.countDamaged = read.CountDamaged();
        found.node = directory.node;
        found.entries.resize(read.Entries());
        for (uint32_t i = 0; i < read.Entries(); ++i)
        {
            found.entries[i].entry = read.Entry(i);
            found.entries[i].valueAt = read.ValueAt(i);
        }
        m_current = static_cast<int>(m_found->size());
        if (directory.namingFound >= 0)
            (*m_found)[static_cast<size_t>(directory.namingFound)].entries[directory.link.entry].leads = m_current;
        m_found->push_back(std::move(found));
    }

    // The directories whose pictures a saved file clears: the first, the
    // thumbnail's after it, and the sub-images either names.
    static bool PictureDirectory(const gPending& directory)
    {
        return (directory.kind == gDirectoryKind::Main && directory.depth <= 1) ||
               (directory.kind == gDirectoryKind::SubImage && directory.depth <= 2);
    }

    // The entry `i` of the directory (ending at `end`): its value counted,
    // the make kept, the note or the directories it names added.
    bool Entry(const gPending& directory, const gTiffDirectory& read, uint32_t i, uint64_t end)
    {
        ++m_work->steps;
        const gTiffEntry entry = read.Entry(i);
        const uint64_t bytes = TypeSize(entry.type) * entry.count;
        const uint64_t at = bytes <= 4 ? read.EntryAt(i) + 8 : read.ValueAt(i);
        const bool fits = m_block.Fits(at, bytes);
        const gTiffGroup named = GroupNamedBy(directory.group, entry.tag);
        if (m_census)
            Report(directory.group, entry.tag, entry.type, entry.count, false);
        else if (!fits && m_parts)
            return LeaveOut(NewNode(directory, EntryOf(directory, i), end, 0));
        else if (!fits)
        {
            *m_fault = EntryOf(directory, i);
            return false;
        }
        // The structure's own faults go first: an entry of a type TIFF
        // does not define is broken alone only in a sound whole.
        if (m_parts && !DefinedType(entry.type))
            m_undefined.push_back({EntryOf(directory, i), directory.node, end});
        else if (!m_census && !DefinedType(entry.type) && m_undefinedType.part != gTiffFault::Part::Entry)
            m_undefinedType = EntryOf(directory, i);
        if (bytes > 4 && !m_census)
        {
            m_valueBytes += bytes;
            if (m_parts)
            {
                // The bound is met once the walk ends, by leaving out the
                // entries whose values weigh most.
                Charge(directory.node, 0, bytes);
                m_valued.push_back({EntryOf(directory, i), directory.node, end, bytes, -1});
            }
            else if (m_valueBytes > 2 * uint64_t(m_block.Held()))
                return Whole();
        }
        if (directory.kind == gDirectoryKind::Main && directory.depth == 0 && entry.tag == TIFFTAG_MAKE && fits)
        {
            m_make = m_block.At(static_cast<size_t>(at));
            m_makeSize = static_cast<size_t>(bytes);
        }
        if (directory.kind == gDirectoryKind::Exif && entry.tag == EXIFTAG_MAKERNOTE)
        {
            // A note of no bytes holds nothing to read or to lose.
            if (bytes == 0)
                return true;
            // The census looks for a note cut short by the block's end in
            // what is left of it.
            const size_t noteBytes = static_cast<size_t>(std::min<uint64_t>(bytes, m_block.Reach(at)));
            return AddMakerNote(directory, i, static_cast<size_t>(std::min<uint64_t>(at, m_block.Size())), noteBytes,
                                end, bytes > 4 ? bytes : 0, !DefinedType(entry.type));
        }
        gDirectoryKind kind;
        if (!Pointer(directory, entry.tag, entry.type, &kind))
        {
            // A census counts a pointer it cannot follow as unread.
            if (m_census && named != gTiffGroup::Other && IsPointerTag(directory.group, entry.tag))
                Report(named, entry.tag, 0, 0, true);
            return true;
        }
        if (m_census && (!fits || entry.count == 0))
        {
            if (named != gTiffGroup::Other)
                Report(named, entry.tag, 0, 0, true);
            return true;
        }
        // A node only for what names some directory: those are bounded.
        const int node =
            m_parts && entry.count > 0 ? NewNode(directory, EntryOf(directory, i), end, bytes > 4 ? bytes : 0) : -1;
        if (node >= 0 && bytes > 4)
            m_valued.back().node = node;
        const gTiffBytes tiff = m_block.InOrder(directory.little);
        for (uint32_t k = 0; k < entry.count && !(node >= 0 && m_nodes[node].dead); ++k)
        {
            ++m_work->steps;
            const uint64_t offset = directory.base + tiff.U32(static_cast<size_t>(at) + 4 * size_t(k));
            if (!Add({offset, directory.base, directory.depth + 1, kind, directory.little, directory.maker, named,
                      named != gTiffGroup::Other ? entry.tag : 0, EntryOf(directory, i), node,
                      k == 0 ? m_current : -1}))
                return false;
        }
        return true;
    }

    // Whether the tag names a directory the census counts, in a directory of `group`.
    static bool IsPointerTag(gTiffGroup group, uint32_t tag)
    {
        return (group == gTiffGroup::First && (tag == TIFFTAG_EXIFIFD || tag == TIFFTAG_GPSIFD)) ||
               (group == gTiffGroup::Exif && tag == TIFFTAG_INTEROPERABILITYIFD);
    }

    // Whether the entry names directories that readers of the saved file
    // (Exiv2) read, and what kind.
    static bool Pointer(const gPending& directory, uint32_t tag, uint32_t type, gDirectoryKind* kind)
    {
        if (type != kTypeLong && type != kTypeSlong && type != kTypeIfd)
            return false;
        *kind = tag == TIFFTAG_EXIFIFD  ? gDirectoryKind::Exif
                : tag == TIFFTAG_SUBIFD ? gDirectoryKind::SubImage
                                        : gDirectoryKind::Other;
        switch (directory.kind)
        {
        case gDirectoryKind::Main:
            return tag == TIFFTAG_EXIFIFD || tag == TIFFTAG_GPSIFD || tag == TIFFTAG_SUBIFD;
        case gDirectoryKind::SubImage:
            return tag == TIFFTAG_SUBIFD;
        case gDirectoryKind::Exif:
            return tag == TIFFTAG_INTEROPERABILITYIFD;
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
        gMakerNote note;
        const bool known = gFindMakerNote(m_block.At(at), bytes, m_make, m_makeSize, &note);
        if (m_current >= 0 && exif.kind == gDirectoryKind::Exif)
            HandNote(at, bytes, known, note);
        if (!known)
        {
            if (m_census && exif.group == gTiffGroup::Exif)
                Report(gTiffGroup::MakerNote, EXIFTAG_MAKERNOTE, 0, 0, true);
            return true;
        }
        const bool little = note.byteOrder == 0 ? exif.little : note.byteOrder == 1;
        const uint64_t base = gMakerNoteBase(m_block.At(at), bytes, at, note, little, exif.base);
        const gTiffGroup group = GroupNamedBy(exif.group, EXIFTAG_MAKERNOTE);
        int node = -1;
        if (m_parts)
        {
            node = NewNode(exif, EntryOf(exif, index), exifEnd, valueBytes);
            m_nodes[node].undefinedNote = undefinedType;
            if (valueBytes > 0)
                m_valued.back().node = node;
        }
        return Add({at + note.directory, base, exif.depth + 1, gDirectoryKind::MakerNote, little, note.maker, group,
                    group != gTiffGroup::Other ? EXIFTAG_MAKERNOTE : 0u, EntryOf(exif, index), node, m_current});
    }

    // The layout of the EXIF directory's first note, told with it: one of
    // no layout known is looked for as such.
    void HandNote(size_t at, size_t bytes, bool known, const gMakerNote& note)
    {
        gTiffWalkedDirectory& exif = (*m_found)[static_cast<size_t>(m_current)];
        if (exif.noteKnown || exif.noteFound)
            return;
        exif.noteKnown = known;
        exif.note = note;
        exif.noteFound = known || gFindUnknownMakerNote(m_block.At(at), bytes, at, &exif.note);
        if (known || !exif.noteFound)
            return;
        const bool little = exif.note.byteOrder == 0 ? exif.little : exif.note.byteOrder == 1;
        const gTiffBytes tiff = m_block.InOrder(little);
        const gTiffDirectory read(tiff, at + exif.note.directory, false);
        exif.noteReadsOutside = !read.Readable();
        for (uint32_t i = 0; i < read.Entries() && !exif.noteReadsOutside; ++i)
        {
            const gTiffEntry entry = read.Entry(i);
            exif.noteReadsOutside = !entry.Inline() && !tiff.Fits(read.ValueAt(i), entry.ValueBytes());
        }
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
    // An entry whose value is stored apart; `node` is its own when it names
    // directories or a note (-1: none yet).
    struct gValued
    {
        gTiffFault part;
        int holder;
        uint64_t holderEnd;
        uint64_t bytes;
        int node;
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
    bool LeaveOut(int node, bool damage = true)
    {
        if (Dead(node))
            return true;
        gNode& left = m_nodes[node];
        if (!Record(left.part, damage))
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
                m_namedGroup.erase(m_namedGroup.begin() + static_cast<std::ptrdiff_t>(i));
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

    // `damage`: a part broken, which counts against the parts damage breaks.
    bool Record(const gTiffFault& part, bool damage = true)
    {
        if (damage && ++m_damaged > kMostPartsLeftOut)
        {
            m_tooManyParts = true;
            return false;
        }
        m_parts->push_back(part);
        return true;
    }

    // The values of the entries not left out may take the bytes twice; past
    // that, the fewest entries are left out that bring them within: those
    // whose values (with what they name) weigh most. No entry of them is
    // broken, so they count against no bound on damage.
    bool ValuesWithinTheBound()
    {
        const uint64_t bound = 2 * uint64_t(m_block.Held());
        if (m_valueBytes <= bound)
            return true;
        auto weight = [&](const gValued& valued) {
            return valued.bytes + (valued.node >= 0 ? m_nodes[valued.node].valueBytes : 0);
        };
        // Of equal weights, the entry walked last goes first.
        std::reverse(m_valued.begin(), m_valued.end());
        std::stable_sort(m_valued.begin(), m_valued.end(),
                         [&](const gValued& a, const gValued& b) { return weight(a) > weight(b); });
        for (const gValued& valued : m_valued)
        {
            if (m_valueBytes <= bound)
                break;
            if (Dead(valued.holder) || (valued.node >= 0 && Dead(valued.node)))
                continue;
            int node = valued.node;
            if (node < 0)
            {
                m_nodes.push_back({valued.holder, valued.part, valued.holderEnd, valued.bytes});
                node = static_cast<int>(m_nodes.size() - 1);
            }
            if (!LeaveOut(node, false))
                return false;
        }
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
            if (!withItsNote && !Record(undefined.part))
                return false;
        }
        return true;
    }

public:
    bool TooManyParts() const
    {
        return m_tooManyParts;
    }
    // After the walk: each directory read is told whether a part left out
    // took it away, and each entry whether it was left out.
    void MarkFoundLeftOut()
    {
        if (!m_found)
            return;
        std::vector<std::pair<size_t, size_t>> byOffset; // offset, index in found
        for (size_t i = 0; i < m_found->size(); ++i)
        {
            gTiffWalkedDirectory& directory = (*m_found)[i];
            directory.leftOut = Dead(directory.node);
            byOffset.push_back({directory.offset, i});
        }
        std::sort(byOffset.begin(), byOffset.end());
        // A directory taken away with a part may have been read again
        // through another: both read its entries.
        for (const gTiffFault& part : *m_parts)
            for (auto holder =
                     std::lower_bound(byOffset.begin(), byOffset.end(), std::make_pair(part.directory, size_t(0)));
                 part.part == gTiffFault::Part::Entry && holder != byOffset.end() && holder->first == part.directory;
                 ++holder)
            {
                std::vector<gTiffWalkedEntry>& entries = (*m_found)[holder->second].entries;
                if (part.entry < entries.size())
                    entries[part.entry].broken = true;
            }
    }

private:
    const gTiffBytes m_block;
    gTiffWalkWork m_ownWork;
    gTiffWalkWork* m_work;
    gTiffFault m_ownFault;
    gTiffFault* m_fault;
    const std::function<void(const gTiffCensusEntry&)>* m_census;
    std::vector<gTiffFault>* m_parts;
    // With `parts`: the directories read, each with its node until the walk ends.
    std::vector<gTiffWalkedDirectory>* m_found;
    std::vector<gPending> m_pending;
    std::vector<uint64_t> m_named;
    std::vector<int> m_namedNode; // when leaving out: the node of what named each
    std::vector<gTiffGroup> m_namedGroup;
    std::vector<gNode> m_nodes;
    std::vector<gUndefined> m_undefined;
    std::vector<gValued> m_valued;
    size_t m_damaged = 0; // the parts broken so far
    bool m_tooManyParts = false;
    gTiffFault m_undefinedType; // the first entry of a type TIFF does not define
    uint64_t m_directoryBytes = 0;
    uint64_t m_valueBytes = 0;
    const unsigned char* m_make = nullptr;
    size_t m_makeSize = 0;
    int m_current = -1; // the directory being read, as an index in `found`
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
                              gTiffWalkWork* work, std::vector<gTiffWalkedDirectory>* found, const gTiffHole& hole)
{
    parts->clear();
    if (found)
        found->clear();
    try
    {
        gWalker walker(bytes, size, work, nullptr, nullptr, parts, found, hole);
        const bool walked = walker.Walk();
        walker.MarkFoundLeftOut();
        if (!walked)
            return walker.TooManyParts() ? gBrokenParts::TooMany : gBrokenParts::Whole;
        return gBrokenParts::Found;
    }
    catch (...)
    {
        // Its few allocations failed: nothing of the block can be kept.
        return gBrokenParts::Whole;
    }
}
