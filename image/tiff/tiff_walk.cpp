#include "image/tiff/tiff_walk.h"

#include "image/tiff/maker_note_layout.h"
#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"
#include "image/tiff/tiff_left_out_parts.h"
#include "image/tiff/tiff_pointer_rules.h"

#include <tiff.h>

#include <algorithm>
#include <vector>

namespace
{

constexpr size_t kMaxDirectories = 512;
constexpr int kMaxDepth = 8;
// Readers of the saved file (Exiv2) read nothing of a maker's directory
// with more entries.
constexpr uint32_t kMostMakerNoteEntries = 256;

// The bytes a value of `type` takes; one for a type TIFF does not define,
// until such an entry is left out alone.
uint64_t TypeSize(uint32_t type)
{
    const uint64_t bytes = gTiffTypeBytes(type);
    return bytes != 0 ? bytes : 1;
}

// A directory named, waiting to be read.
struct gPending
{
    uint64_t offset; // in the whole block
    uint64_t base;   // where the offsets of its values count from
    int depth;
    gDirectoryKind kind;
    bool little;
    gMaker maker;
    gTiffGroup group;
    // The entry naming it, told unread when it is not read: none for the
    // first directory and chained ones.
    uint16_t namingTag;
    // What names it, left out when it cannot be read: the node of an entry
    // or a link (gLeftOutParts), none (-1) for the first directory.
    int node;
    // The directory read that names it (an index in the walk's
    // directories) by the first value of its entry `namingEntry`: -1 for
    // none, or for another of its values.
    int namingFound;
    uint32_t namingEntry;
};

class gWalker
{
public:
    gWalker(const unsigned char* bytes, size_t size, const gTiffHole& hole, gTiffWalk* walk)
        : m_block(bytes, size, hole), m_walk(walk)
    {
    }

    void Walk()
    {
        if (!m_block.HasHeader())
        {
            Stop();
            return Finish();
        }
        m_pending.reserve(kMaxDirectories);
        m_named.reserve(kMaxDirectories);
        Add({m_block.U32(4), 0, 0, gDirectoryKind::Main, m_block.Little(), gMaker::Other, gTiffGroup::First, 0, -1, -1,
             0});
        while (!m_pending.empty() && !m_stopped)
        {
            const gPending directory = m_pending.back();
            m_pending.pop_back();
            if (m_parts.Dead(directory.node))
                Unread(directory);
            else
                Directory(directory);
        }
        if (!m_stopped)
            m_parts.LeaveOutLast(m_block.Held());
        Finish();
    }

private:
    // --- Naming and reading directories ----------------------------------

    // A directory is counted as it is named, so that what waits is bounded;
    // one named twice is broken where it is named the second time, and not
    // read again. False when the walk stops.
    bool Add(const gPending& directory)
    {
        if (m_named.size() >= kMaxDirectories)
            return Stop();
        const auto first = std::find(m_named.begin(), m_named.end(), directory.offset);
        const bool twice = first != m_named.end();
        const gTiffGroup firstGroup =
            twice ? m_namedGroup[static_cast<size_t>(first - m_named.begin())] : directory.group;
        m_named.push_back(directory.offset);
        m_namedNode.push_back(directory.node);
        m_namedGroup.push_back(directory.group);
        if (twice)
        {
            if (directory.namingTag != 0 && directory.group != gTiffGroup::Other)
                m_walk->unread.push_back({directory.group, directory.namingTag, true, firstGroup});
            if (directory.node < 0)
                return Stop();
            LeaveOut(directory.node);
            return true;
        }
        m_pending.push_back(directory);
        m_work.mostPending = std::max(m_work.mostPending, m_pending.size());
        return true;
    }

    // A bound on directories is broken: nothing of the structure can be
    // kept, and the walk ends.
    bool Stop()
    {
        Broken(gTiffWalk::Outcome::Whole);
        m_stopped = true;
        return false;
    }

    // The whole is broken; of the faults that leave nothing to keep, the
    // first found holds.
    void Broken(gTiffWalk::Outcome outcome)
    {
        if (m_outcome == gTiffWalk::Outcome::Walked)
            m_outcome = m_parts.TooMany() ? gTiffWalk::Outcome::TooMany : outcome;
    }

    // The directory is not read through what names it.
    void Unread(const gPending& directory)
    {
        if (directory.namingTag != 0 && directory.group != gTiffGroup::Other)
            m_walk->unread.push_back({directory.group, directory.namingTag});
    }

    // The directory cannot be read: what names it is left out; the first
    // directory breaks the whole.
    bool Unreadable(const gPending& directory)
    {
        Unread(directory);
        if (directory.node < 0)
            return Stop();
        LeaveOut(directory.node);
        return true;
    }

    // Leaves the part of `node` out, and what it named with it: those
    // directories count as named no more.
    void LeaveOut(int node)
    {
        if (!m_parts.LeaveOut(node))
            return;
        for (size_t i = m_named.size(); i-- > 0;)
            if (m_parts.Under(m_namedNode[i], node))
            {
                m_named.erase(m_named.begin() + static_cast<std::ptrdiff_t>(i));
                m_namedNode.erase(m_namedNode.begin() + static_cast<std::ptrdiff_t>(i));
                m_namedGroup.erase(m_namedGroup.begin() + static_cast<std::ptrdiff_t>(i));
            }
    }

    // The entry `index` of the directory, as a part to leave out.
    static gTiffPart EntryOf(const gPending& directory, uint32_t index)
    {
        return {gTiffPart::Kind::Entry, directory.offset, index};
    }

    // False when the walk stops.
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
        if (directory.kind == gDirectoryKind::MakerNote && read.Declared() > kMostMakerNoteEntries)
        {
            List(directory, read, false, false);
            return true;
        }
        // A chained directory of sound count needs its link. The first
        // directory's entries are still read, for what it holds.
        if (chained && !read.CountDamaged() && !read.HasLink())
        {
            if (directory.node >= 0)
                return Unreadable(directory);
            Broken(gTiffWalk::Outcome::Whole);
        }
        const uint64_t end = read.End();
        m_parts.CountDirectory(directory.node, end - directory.offset);
        if (m_parts.DirectoryBytes() > tiff.Held())
            return Stop();
        m_current = List(directory, read, chained, true);
        for (uint32_t i = 0; i < read.Entries(); ++i)
            if (!Entry(directory, read, i))
                return false;
        const uint64_t next = read.Link();
        if (next == 0)
            return true;
        const gTiffPart link{gTiffPart::Kind::NextLink, directory.offset, read.Entries()};
        return Add({next, directory.base, directory.depth + 1,
                    directory.kind == gDirectoryKind::Main ? gDirectoryKind::Main : gDirectoryKind::Other,
                    directory.little, gMaker::Other, gTiffGroup::Other, 0, m_parts.NewNode(directory.node, link, 0), -1,
                    0});
    }

    // The directory read, with its entries, into the walk's directories;
    // what named it told where it led. Its index there.
    int List(const gPending& directory, const gTiffDirectory& read, bool chained, bool walked)
    {
        gTiffWalkedDirectory found;
        found.group = directory.group;
        found.offset = directory.offset;
        found.end = read.End();
        found.base = directory.base;
        found.little = directory.little;
        found.chained = chained;
        found.pictures = gHoldsPictures(directory.kind, directory.depth);
        found.makerNote = directory.kind == gDirectoryKind::MakerNote;
        found.countDamaged = read.CountDamaged();
        found.walked = walked;
        found.entries.resize(read.Entries());
        for (uint32_t i = 0; i < read.Entries(); ++i)
        {
            found.entries[i].entry = read.Entry(i);
            found.entries[i].valueAt = read.ValueAt(i);
        }
        const int index = static_cast<int>(m_walk->directories.size());
        if (walked && directory.namingFound >= 0)
            m_walk->directories[static_cast<size_t>(directory.namingFound)].entries[directory.namingEntry].leads =
                index;
        m_walk->directories.push_back(std::move(found));
        m_listedNode.push_back(directory.node);
        return index;
    }

    // --- Entries -----------------------------------------------------------

    // The entry `i` of the directory: its value counted, the make kept, the
    // note or the directories it names added. False when the walk stops.
    bool Entry(const gPending& directory, const gTiffDirectory& read, uint32_t i)
    {
        ++m_work.steps;
        const gTiffEntry entry = read.Entry(i);
        const uint64_t bytes = TypeSize(entry.type) * entry.count;
        const uint64_t at = bytes <= 4 ? read.EntryAt(i) + 8 : read.ValueAt(i);
        const bool fits = m_block.Fits(at, bytes);
        const gTiffGroup named = gGroupNamedBy(directory.group, entry.tag);
        const bool note = directory.kind == gDirectoryKind::Exif && entry.tag == EXIFTAG_MAKERNOTE;
        if (!fits)
        {
            const int left = m_parts.NewNode(directory.node, EntryOf(directory, i), 0);
            LeaveOut(left);
            if (note)
                return CutNote(directory, left, static_cast<size_t>(std::min<uint64_t>(at, m_block.Size())),
                               static_cast<size_t>(std::min<uint64_t>(bytes, m_block.Reach(at))));
            if (named != gTiffGroup::Other)
                m_walk->unread.push_back({named, entry.tag});
            return true;
        }
        // The structure's own faults go first: an entry of a type TIFF
        // does not define is left out alone once the rest is sound.
        if (!gTiffTypeDefined(entry.type))
            m_parts.UndefinedType(EntryOf(directory, i), directory.node);
        size_t value = 0;
        if (bytes > 4)
            // The bound is met once the walk ends, by leaving out the
            // entries whose values weigh most.
            value = m_parts.CountValue(directory.node, EntryOf(directory, i), bytes);
        if (directory.kind == gDirectoryKind::Main && directory.depth == 0 && entry.tag == TIFFTAG_MAKE)
        {
            m_make = m_block.At(static_cast<size_t>(at));
            m_makeSize = static_cast<size_t>(bytes);
        }
        if (note)
        {
            // A note of no bytes holds nothing to read or to lose.
            if (bytes == 0)
                return true;
            return AddMakerNote(directory, i, static_cast<size_t>(at), static_cast<size_t>(bytes), bytes > 4, value,
                                !gTiffTypeDefined(entry.type));
        }
        gDirectoryKind kind;
        if (!gNamesDirectories(directory.kind, directory.maker, entry.tag, entry.type, &kind) || entry.count == 0)
        {
            // A pointer to a directory the census counts that names none.
            if (named != gTiffGroup::Other)
                m_walk->unread.push_back({named, entry.tag});
            return true;
        }
        // A node only for what names some directory: those are bounded.
        const int node = m_parts.NewNode(directory.node, EntryOf(directory, i), bytes > 4 ? bytes : 0);
        if (bytes > 4)
            m_parts.ValueOf(value, node);
        const gTiffBytes tiff = m_block.InOrder(directory.little);
        for (uint32_t k = 0; k < entry.count && !m_parts.Dead(node); ++k)
        {
            ++m_work.steps;
            const uint64_t offset = directory.base + tiff.U32(static_cast<size_t>(at) + 4 * size_t(k));
            if (!Add({offset, directory.base, directory.depth + 1, kind, directory.little, directory.maker, named,
                      named != gTiffGroup::Other ? entry.tag : uint16_t(0), node, k == 0 ? m_current : -1, i}))
                return false;
        }
        return true;
    }

    // --- Makers' notes ------------------------------------------------------

    // The note of `bytes` at `at`, named by the entry `index` of the EXIF
    // directory: its directory added when its layout is known. `apart`: its
    // value is stored apart (counted under `value`); `undefinedType`: the
    // entry's type is one TIFF does not define.
    bool AddMakerNote(const gPending& exif, uint32_t index, size_t at, size_t bytes, bool apart, size_t value,
                      bool undefinedType)
    {
        gMakerNote note;
        const bool known = gFindMakerNote(m_block.At(at), bytes, m_make, m_makeSize, &note);
        if (exif.kind == gDirectoryKind::Exif)
            HandNote(at, bytes, known, note);
        const gTiffGroup group = gGroupNamedBy(exif.group, EXIFTAG_MAKERNOTE);
        if (!known)
        {
            if (group != gTiffGroup::Other)
                m_walk->unread.push_back({group, EXIFTAG_MAKERNOTE});
            return true;
        }
        const bool little = note.byteOrder == 0 ? exif.little : note.byteOrder == 1;
        const uint64_t base = gMakerNoteBase(m_block.At(at), bytes, at, note, little, exif.base);
        const int node = m_parts.NewNode(exif.node, EntryOf(exif, index), apart ? bytes : 0);
        if (undefinedType)
            m_parts.NamesNoteByUndefinedType(node);
        if (apart)
            m_parts.ValueOf(value, node);
        return Add({at + note.directory, base, exif.depth + 1, gDirectoryKind::MakerNote, little, note.maker, group,
                    group != gTiffGroup::Other ? uint16_t(EXIFTAG_MAKERNOTE) : uint16_t(0), node, m_current, index});
    }

    // A note whose value runs past the bytes is left out (by `left`, the
    // node of its entry), and its directory, found in the `bytes` left of
    // it at `at`, read for what it holds.
    bool CutNote(const gPending& exif, int left, size_t at, size_t bytes)
    {
        gMakerNote note;
        const gTiffGroup group = gGroupNamedBy(exif.group, EXIFTAG_MAKERNOTE);
        const bool known = bytes > 0 && gFindMakerNote(m_block.At(at), bytes, m_make, m_makeSize, &note);
        const bool little = note.byteOrder == 0 ? exif.little : note.byteOrder == 1;
        const gPending directory{at + note.directory,
                                 known ? gMakerNoteBase(m_block.At(at), bytes, at, note, little, exif.base) : 0,
                                 exif.depth + 1,
                                 gDirectoryKind::MakerNote,
                                 little,
                                 note.maker,
                                 group,
                                 group != gTiffGroup::Other ? uint16_t(EXIFTAG_MAKERNOTE) : uint16_t(0),
                                 left,
                                 -1,
                                 0};
        const gTiffDirectory read(m_block.InOrder(little), directory.offset, false, directory.base);
        if (known && directory.offset >= 8 && directory.depth <= kMaxDepth && read.Readable())
            List(directory, read, false, false);
        else
            Unread(directory);
        return true;
    }

    // The layout of the EXIF directory's first note, told with it: one of
    // no layout known is looked for as such.
    void HandNote(size_t at, size_t bytes, bool known, const gMakerNote& note)
    {
        gTiffWalkedDirectory& exif = m_walk->directories[static_cast<size_t>(m_current)];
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

    // --- The walk's end -----------------------------------------------------

    // Each directory read is told whether a part left out took it away,
    // and each entry whether it was left out.
    void Finish()
    {
        std::vector<gTiffWalkedDirectory>& found = m_walk->directories;
        std::vector<std::pair<uint64_t, size_t>> byOffset; // offset, index in found
        for (size_t i = 0; i < found.size(); ++i)
        {
            found[i].leftOut = m_parts.Dead(m_listedNode[i]);
            byOffset.push_back({found[i].offset, i});
        }
        std::sort(byOffset.begin(), byOffset.end());
        // A directory taken away with a part may have been read again
        // through another: both read its entries.
        for (const gTiffPart& part : m_parts.Parts())
            for (auto holder =
                     std::lower_bound(byOffset.begin(), byOffset.end(), std::make_pair(part.directory, size_t(0)));
                 part.kind == gTiffPart::Kind::Entry && holder != byOffset.end() && holder->first == part.directory;
                 ++holder)
            {
                std::vector<gTiffWalkedEntry>& entries = found[holder->second].entries;
                if (part.entry < entries.size())
                    entries[part.entry].broken = true;
            }
        m_walk->partsLeftOut = m_parts.Parts().size();
        Broken(gTiffWalk::Outcome::Walked);
        m_walk->outcome = m_outcome;
    }

public:
    const gTiffWalkWork& Work() const
    {
        return m_work;
    }

private:
    const gTiffBytes m_block;
    gTiffWalk* m_walk;
    gLeftOutParts m_parts;
    gTiffWalkWork m_work;
    gTiffWalk::Outcome m_outcome = gTiffWalk::Outcome::Walked;
    bool m_stopped = false;
    std::vector<gPending> m_pending;
    // Every directory named, with the node of what named it and its group.
    std::vector<uint64_t> m_named;
    std::vector<int> m_namedNode;
    std::vector<gTiffGroup> m_namedGroup;
    // Of each directory listed, the node it was read through.
    std::vector<int> m_listedNode;
    const unsigned char* m_make = nullptr;
    size_t m_makeSize = 0;
    int m_current = -1; // the directory being read, as an index in the walk's directories
};

} // namespace

gTiffWalk gWalkTiff(const unsigned char* bytes, size_t size, const gTiffHole& hole)
{
    gTiffWalk walk;
    gWalker walker(bytes, size, hole, &walk);
    walker.Walk();
    walk.work = walker.Work();
    return walk;
}
