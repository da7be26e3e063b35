#include "image/camera_data/maker_note_rebase.h"

#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/tiff_bytes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{

std::atomic<size_t> notePlacesFound{0};

constexpr uint32_t kTypeAscii = 2;
constexpr uint32_t kTypeLong = 4;
constexpr uint32_t kTypeUndefined = 7;
constexpr uint32_t kTypeIfd = 13;

// The entry of `tag` in the directory at `directory`: where its value
// stands and how many bytes it has; false when the directory does not fit
// or has no such entry.
bool FindEntry(const gTiffBytes& tiff, size_t directory, uint32_t tag, size_t* value, size_t* bytes, uint32_t* type)
{
    if (!tiff.Fits(directory, 2))
        return false;
    const size_t entries = tiff.U16(directory);
    if (!tiff.Fits(directory + 2, uint64_t(entries) * 12))
        return false;
    for (size_t i = 0; i < entries; ++i)
    {
        const size_t entry = directory + 2 + i * 12;
        if (tiff.U16(entry) != tag)
            continue;
        *type = tiff.U16(entry + 2);
        const uint64_t length = gTiffTypeBytes(*type) * tiff.U32(entry + 4);
        const uint64_t at = length <= 4 ? entry + 8 : tiff.U32(entry + 8);
        if (!tiff.Fits(at, length))
            return false;
        *value = static_cast<size_t>(at);
        *bytes = static_cast<size_t>(length);
        return true;
    }
    return false;
}

bool OlympusSubDirectory(uint32_t tag)
{
    return tag == 0x2010 || tag == 0x2020 || tag == 0x2030 || tag == 0x2031 || tag == 0x2040 || tag == 0x2050 ||
           tag == 0x3000 || tag == 0x4000 || tag == 0x5000;
}

// A preview the camera stored beside its note, found by a plain number in
// an entry of the note (not an offset a reader knows to move) and its
// length in another; `directory` is the sub-directory that holds them, 0
// for the note's own. Canon's original decision data has no length, and
// its number counts from the start of the file that held it (a JPEG's, not
// its EXIF's): where it points cannot be told from the EXIF, so it never
// travels.
struct gPreviewPointer
{
    gMaker maker;
    uint32_t directory;
    uint32_t start;
    uint32_t length;
};

// Nikon keeps its preview in a directory of its own, left out whole: the
// walk that tells what a save lost counts no entry of a note's
// sub-directories, only the note's link to it.
const gPreviewPointer kPreviewPointers[] = {
    {gMaker::Pentax, 0, 0x0004, 0x0003},  {gMaker::Casio, 0, 0x0004, 0x0003},      {gMaker::Minolta, 0, 0x0088, 0x0089},
    {gMaker::Olympus, 0, 0x0088, 0x0089}, {gMaker::Nikon, 0x0011, 0x0201, 0x0202}, {gMaker::Canon, 0, 0x0083, 0},
};

// Where an offset of the note points, from the note's start: its values
// count from the TIFF header, from its own start, or (Nikon) from the TIFF
// header of its own at 10. False when that lies before the note.
bool WithinNote(const gPlacedMakerNote& note, uint64_t offset, uint64_t* within)
{
    const uint64_t base = note.layout.maker == gMaker::Nikon ? 10 : 0;
    if (note.layout.baseIsNote || note.layout.maker == gMaker::Nikon)
    {
        *within = base + offset;
        return true;
    }
    if (offset < note.at)
        return false;
    *within = offset - note.at;
    return true;
}

// The entry of `tag` in the note's directory at `directory`; 0 when there
// is none, or the directory does not fit.
size_t EntryOf(const gTiffBytes& note, size_t directory, uint32_t tag)
{
    if (!note.Fits(directory, 2) || !note.Fits(directory + 2, uint64_t(note.U16(directory)) * 12))
        return 0;
    for (size_t i = 0; i < note.U16(directory); ++i)
        if (note.U16(directory + 2 + 12 * i) == tag)
            return directory + 2 + 12 * i;
    return 0;
}

// A number of one SHORT or LONG held in the entry.
bool NumberIn(const gTiffBytes& note, size_t entry, uint32_t* number)
{
    const uint32_t type = note.U16(entry + 2);
    if (note.U32(entry + 4) != 1 || (type != 3 && type != kTypeLong))
        return false;
    *number = type == 3 ? note.U16(entry + 8) : note.U32(entry + 8);
    return true;
}

// Where a preview pointer of the note points, from the TIFF header.
uint64_t FromHeader(const gPlacedMakerNote& note, uint32_t start)
{
    if (note.layout.maker == gMaker::Nikon)
        return note.at + 10 + uint64_t(start);
    return note.layout.baseIsNote ? note.at + uint64_t(start) : start;
}

struct gFoundPointer
{
    const gPreviewPointer* pointer;
    size_t directory; // from the note's start, as the entries
    size_t link;      // the note's entry that links to that directory, 0 if none
    size_t startEntry;
    size_t lengthEntry;
    uint32_t start;
    uint32_t length;
    bool inside; // the bytes pointed at lie in the note, and move with it
};

// Each preview pointer of the note that points at some bytes.
template <class Visit> void ForEachPreviewPointer(const gTiffBytes& note, const gPlacedMakerNote& from, Visit visit)
{
    for (const gPreviewPointer& pointer : kPreviewPointers)
    {
        if (pointer.maker != from.layout.maker)
            continue;
        gFoundPointer found{&pointer, from.layout.directory, 0, 0, 0, 0, 0, false};
        if (pointer.directory != 0)
        {
            found.link = EntryOf(note, found.directory, pointer.directory);
            uint64_t within = 0;
            if (found.link == 0 || note.U32(found.link + 4) == 0 ||
                !WithinNote(from, note.U32(found.link + 8), &within) || !note.Fits(within, 2))
                continue;
            found.directory = static_cast<size_t>(within);
        }
        found.startEntry = EntryOf(note, found.directory, pointer.start);
        if (found.startEntry == 0 || !NumberIn(note, found.startEntry, &found.start))
            continue;
        if (pointer.length == 0)
        {
            // No length, and counted from where the EXIF cannot tell.
            if (found.start != 0)
                visit(found);
            continue;
        }
        found.lengthEntry = EntryOf(note, found.directory, pointer.length);
        if (found.lengthEntry == 0 || !NumberIn(note, found.lengthEntry, &found.length))
            continue;
        // No bytes to point at: nothing is lost wherever it points.
        if (found.length == 0)
            continue;
        // A pointer counted from the TIFF header moves with the note only
        // as a LONG: a SHORT may not hold its new place.
        const bool moves =
            from.layout.baseIsNote || from.layout.maker == gMaker::Nikon || note.U16(found.startEntry + 2) == kTypeLong;
        uint64_t within = 0;
        found.inside = moves && WithinNote(from, found.start, &within) && note.Fits(within, found.length);
        visit(found);
    }
}

// Takes the entries `left` out of the directory at `directory` in `note`;
// the entries kept close up, and where the last stood a reader finds the
// link to a next directory, which is none.
void LeaveOutEntries(unsigned char* note, bool little, size_t directory, std::initializer_list<size_t> left)
{
    const gTiffBytes bytes(note, directory + 2, little);
    const size_t entries = bytes.U16(directory);
    std::vector<unsigned char> kept;
    for (size_t i = 0; i < entries; ++i)
    {
        const size_t entry = directory + 2 + 12 * i;
        if (std::find(left.begin(), left.end(), entry) == left.end())
            kept.insert(kept.end(), note + entry, note + entry + 12);
    }
    std::copy(kept.begin(), kept.end(), note + directory + 2);
    std::fill(note + directory + 2 + kept.size(), note + directory + 2 + 12 * entries, 0);
    const size_t count = kept.size() / 12;
    note[directory + (little ? 0 : 1)] = static_cast<unsigned char>(count);
    note[directory + (little ? 1 : 0)] = static_cast<unsigned char>(count >> 8);
}

void Put(unsigned char* at, uint32_t value, bool little)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (little ? 8 * i : 8 * (3 - i)));
}

// The offsets of one note to rewrite, all found before any is: a note that
// cannot be moved whole is left as it was.
class gRebase
{
public:
    // `note`: the note's bytes, wherever they stand. `available`: the bytes
    // from the note's start that its sub-directories may take past its
    // declared size (gMakerNoteExtent), none by default.
    gRebase(const unsigned char* note, const gPlacedMakerNote& from, size_t available = 0)
        : m_note(note, std::max(from.size, available), from.little), m_from(from),
          m_entriesLeft(std::max(from.size, available) / 6), m_reach(from.size)
    {
    }

    // The bytes from the note's start that its directories and values take,
    // at least its declared size.
    size_t Reach() const
    {
        return m_reach;
    }

    // Every offset of the note's directory and of the sub-directories of
    // its make; false when one points outside the note, or a directory is
    // reached twice (its offsets would be moved twice).
    bool Collect()
    {
        if (!Collect(m_from.layout.directory, m_from.layout.maker, false))
            return false;
        // A preview inside the note moves with it; one outside it is left
        // out before the note is written (gLeaveOutPreviewsBesideNote).
        ForEachPreviewPointer(m_note, m_from, [&](const gFoundPointer& found) {
            if (found.inside)
                m_slots.push_back(found.startEntry + 8);
        });
        std::sort(m_slots.begin(), m_slots.end());
        return std::adjacent_find(m_slots.begin(), m_slots.end()) == m_slots.end();
    }

    // The places of the offsets collected, from the note's start.
    const std::vector<size_t>& Slots() const
    {
        return m_slots;
    }

    // The values at or after `end` (from the note's start) are to move
    // `by` bytes back: the offsets that point there are rewritten in `note`
    // (the same bytes) before they move. False, with nothing changed, when
    // an offset points between `begin` and `end`, where nothing stays.
    bool MoveValuesBack(unsigned char* note, size_t begin, size_t end, size_t by) const
    {
        for (size_t slot : m_slots)
        {
            const uint64_t within = uint64_t(m_note.U32(slot)) - m_from.at;
            if (within >= begin && within < end)
                return false;
        }
        for (size_t slot : m_slots)
            if (uint64_t(m_note.U32(slot)) - m_from.at >= end)
                Put(note + slot, m_note.U32(slot) - static_cast<uint32_t>(by), m_from.little);
        return true;
    }

private:
    // The directory at `directory` (from the note's start), and the
    // sub-directories that `maker` keeps in it. Only sub-directories may lie
    // past the note's declared size (`pastSize`), with their values.
    bool Collect(size_t directory, gMaker maker, bool pastSize)
    {
        if (!m_note.Fits(directory, 2))
            return false;
        const size_t entries = m_note.U16(directory);
        const uint64_t end = directory + 2 + uint64_t(entries) * 12;
        if (!m_note.Fits(directory + 2, uint64_t(entries) * 12) || (!pastSize && end > m_from.size) || !Spend(entries))
            return false;
        m_reach = std::max(m_reach, static_cast<size_t>(end));
        for (size_t i = 0; i < entries; ++i)
        {
            const size_t entry = directory + 2 + i * 12;
            const uint32_t tag = m_note.U16(entry);
            const uint32_t type = m_note.U16(entry + 2);
            const uint64_t bytes = gTiffTypeBytes(type) * m_note.U32(entry + 4);
            const bool subDirectory = maker == gMaker::Olympus && OlympusSubDirectory(tag);
            // The GR's camera information is a directory without a title,
            // named by a pointer; big-endian, as the others'.
            const bool ricohDirectory = maker == gMaker::Ricoh && tag == 0x2001;
            size_t value = 0;
            if (bytes > 4)
            {
                if (!Inside(m_note.U32(entry + 8), bytes, &value) ||
                    (!pastSize && !(subDirectory && type == kTypeUndefined) && value + bytes > m_from.size))
                    return false;
                m_slots.push_back(entry + 8);
                // Olympus writes a sub-directory as a value of its own too.
                if (subDirectory && type == kTypeUndefined && !Collect(value, gMaker::Other, true))
                    return false;
                if (maker == gMaker::Ricoh && tag == 0x2001 && type == kTypeUndefined && !RicohCameraInfo(value, bytes))
                    return false;
            }
            else if ((subDirectory || ricohDirectory) && (type == kTypeLong || type == kTypeIfd) && bytes == 4)
            {
                if (!Inside(m_note.U32(entry + 8), 2, &value) || (ricohDirectory && m_from.little))
                    return false;
                m_slots.push_back(entry + 8);
                if (!Collect(value, gMaker::Other, true))
                    return false;
            }
        }
        return true;
    }

    // Ricoh's camera information: a directory after its title, always
    // big-endian, its offsets counted from the TIFF header by some cameras
    // and from the information's own start by others, which moves with the
    // note. Read in another order it would be changed wrong.
    bool RicohCameraInfo(size_t value, uint64_t bytes)
    {
        static const char title[] = "[Ricoh Camera Info]";
        if (bytes < sizeof title + 2 || std::memcmp(m_note.At(value), title, sizeof title - 1) != 0)
            return true;
        if (m_from.little)
            return false;
        return CountsFromItself(value, bytes) || Collect(value + sizeof title, gMaker::Other, false);
    }

    // Whether the directory after the title has its values inside the
    // information, counted from its start.
    bool CountsFromItself(size_t value, uint64_t bytes)
    {
        const gTiffBytes information(m_note.At(value), static_cast<size_t>(bytes), false);
        const size_t directory = 20;
        if (!information.Fits(directory, 2))
            return false;
        const size_t entries = information.U16(directory);
        if (!information.Fits(directory + 2, uint64_t(entries) * 12) || !Spend(entries))
            return false;
        for (size_t i = 0; i < entries; ++i)
        {
            const size_t entry = directory + 2 + i * 12;
            const uint64_t length = gTiffTypeBytes(information.U16(entry + 2)) * information.U32(entry + 4);
            if (length > 4 && !information.Fits(information.U32(entry + 8), length))
                return false;
        }
        return true;
    }

    // An offset counted from the old header that points `bytes` within the
    // note; `within` is where, from the note's start.
    bool Inside(uint64_t offset, uint64_t bytes, size_t* within)
    {
        const size_t size = m_note.Size();
        if (offset < m_from.at || offset - m_from.at > size || bytes > size - (offset - m_from.at))
            return false;
        *within = static_cast<size_t>(offset - m_from.at);
        m_reach = std::max(m_reach, static_cast<size_t>(*within + bytes));
        return true;
    }

    // The directories of a sound note lie apart inside it, so their entries
    // together fit it (Ricoh's information may be read twice, once for each
    // base): more means directories read again and again, as sub-directories
    // named many times, which would bound no work.
    bool Spend(size_t entries)
    {
        if (entries > m_entriesLeft)
            return false;
        m_entriesLeft -= entries;
        return true;
    }

    const gTiffBytes m_note;
    const gPlacedMakerNote& m_from;
    std::vector<size_t> m_slots;
    size_t m_entriesLeft;
    size_t m_reach;
};

// The pointer's two entries, or the link to the directory that holds them.
// Readers tell where a note's offsets count from by where its first value
// stands against the end of its directory: taken out of the note's own
// directory, the pair's place is closed up by moving the values after it
// back, their offsets with them (where some offset points into the
// directory, the values stay where they are).
void LeaveOutPointer(unsigned char* note, const gPlacedMakerNote& placed, const gFoundPointer& found)
{
    if (found.link != 0)
    {
        LeaveOutEntries(note, placed.little, placed.layout.directory, {found.link});
        return;
    }
    const size_t end =
        found.directory + 2 + 12 * size_t(gTiffBytes(note, placed.size, placed.little).U16(found.directory));
    const size_t by = found.lengthEntry != 0 ? 24 : 12;
    bool closeUp = false;
    if (found.directory == placed.layout.directory && placed.layout.maker != gMaker::Nikon && end <= placed.size)
    {
        // Offsets counted from the note's start are offsets from a header
        // that stands where the note does.
        gPlacedMakerNote frame = placed;
        if (frame.layout.baseIsNote)
        {
            frame.at = 0;
            frame.layout.baseIsNote = false;
        }
        gRebase values(note, frame);
        closeUp = values.Collect() && values.MoveValuesBack(note, found.directory, end, by);
    }
    LeaveOutEntries(note, placed.little, found.directory, {found.startEntry, found.lengthEntry});
    if (closeUp)
    {
        std::memmove(note + end - by, note + end, placed.size - end);
        std::fill(note + placed.size - by, note + placed.size, 0);
    }
}

// A Nikon note's link to its preview directory counts from the note's own
// header; one that points past the note points, once the note has moved, at
// whatever the new block holds there (another directory, which readers then
// take for the preview's and skip where it stands): it is taken out. 1 when
// it was.
size_t LeaveOutLinkOutsideNote(unsigned char* note, const gPlacedMakerNote& from)
{
    if (from.layout.maker != gMaker::Nikon)
        return 0;
    const gTiffBytes bytes(note, from.size, from.little);
    const size_t link = EntryOf(bytes, from.layout.directory, 0x0011);
    uint64_t within = 0;
    if (link == 0 || (WithinNote(from, bytes.U32(link + 8), &within) && bytes.Fits(within, 2)))
        return 0;
    LeaveOutEntries(note, from.little, from.layout.directory, {link});
    return 1;
}

} // namespace

bool gFindPlacedMakerNote(const unsigned char* tiff, size_t size, gPlacedMakerNote* out)
{
    notePlacesFound.fetch_add(1, std::memory_order_relaxed);
    *out = gPlacedMakerNote();
    const gTiffBytes block(tiff, size);
    if (!block.HasHeader())
        return false;
    size_t make = 0, makeSize = 0, exif = 0, exifSize = 0, note = 0, noteSize = 0;
    uint32_t makeType = 0, exifType = 0, noteType = 0;
    if (!FindEntry(block, block.U32(4), kTagMake, &make, &makeSize, &makeType) || makeType != kTypeAscii)
        makeSize = 0;
    if (!FindEntry(block, block.U32(4), kTagExif, &exif, &exifSize, &exifType) || exifSize != 4 ||
        !FindEntry(block, block.U32(exif), kTagMakerNote, &note, &noteSize, &noteType))
        return false;
    gMakerNote layout;
    if (!gFindMakerNote(block.At(note), noteSize, block.At(make), makeSize, &layout) &&
        !gFindUnknownMakerNote(block.At(note), noteSize, note, &layout))
        return false;
    if (!block.Fits(note + layout.directory, 2))
        return false;
    out->at = note;
    out->size = noteSize;
    out->layout = layout;
    out->little = layout.byteOrder == 0 ? block.Little() : layout.byteOrder == 1;
    return true;
}

size_t gMakerNotePlacesFound()
{
    return notePlacesFound.load(std::memory_order_relaxed);
}

bool gMakerNoteCountsFromHeader(const gMakerNote& layout)
{
    return !layout.baseIsNote && layout.maker != gMaker::Nikon;
}

bool gMakerNoteCanBeRebased(const unsigned char* note, const gPlacedMakerNote& from)
{
    return note && !from.layout.baseUnknown && gMakerNoteCountsFromHeader(from.layout) && gRebase(note, from).Collect();
}

size_t gMakerNoteExtent(const unsigned char* note, size_t available, const gPlacedMakerNote& from)
{
    if (!note || from.layout.baseUnknown || !gMakerNoteCountsFromHeader(from.layout) || available < from.size)
        return 0;
    gRebase rebase(note, from, available);
    return rebase.Collect() ? rebase.Reach() : 0;
}

bool gMakerNoteDirectoryFits(const unsigned char* note, const gPlacedMakerNote& from)
{
    const gTiffBytes bytes(note, from.size, from.little);
    const size_t directory = from.layout.directory;
    return note && bytes.Fits(directory, 2) && bytes.Fits(directory + 2, uint64_t(bytes.U16(directory)) * 12);
}

bool gFindMakerNoteOffsets(const unsigned char* note, const gPlacedMakerNote& from, std::vector<uint32_t>* offsets)
{
    offsets->clear();
    if (!note || from.layout.baseUnknown || !gMakerNoteCountsFromHeader(from.layout))
        return false;
    gRebase rebase(note, from);
    if (!rebase.Collect())
        return false;
    offsets->assign(rebase.Slots().begin(), rebase.Slots().end());
    return true;
}

bool gMoveMakerNoteOffsets(unsigned char* tiff, size_t size, const gPlacedMakerNote& from,
                           const std::vector<uint32_t>& offsets, size_t at)
{
    if (!tiff || from.layout.baseUnknown || !gMakerNoteCountsFromHeader(from.layout) || at > size ||
        from.size > size - at || uint64_t(at) + from.size > 0xFFFFFFFFu || uint64_t(from.at) + from.size > 0xFFFFFFFFu)
        return false;
    unsigned char* note = tiff + at;
    const gTiffBytes bytes(note, from.size, from.little);
    for (uint32_t slot : offsets)
        if (!bytes.Fits(slot, 4))
            return false;
    // Canon ends its note with a TIFF header of its own and the place the
    // note stood at when its offsets were written, from which readers tell
    // how far it has moved since: an editor that moves a note it cannot read
    // leaves both as they were, and readers then add the distance to every
    // offset. The place moves with the offsets, keeping the distance; a note
    // whose place cannot move as far (below the TIFF header or past 4 GB) is
    // not re-based.
    bool footer = false;
    bool footerLittle = true;
    uint32_t footerPlace = 0;
    if (from.size >= 8)
    {
        const unsigned char* end = note + from.size - 8;
        footerLittle = std::memcmp(end, "II*\0", 4) == 0;
        if (footerLittle || std::memcmp(end, "MM\0*", 4) == 0)
        {
            const uint64_t place = uint64_t(gTiffBytes(end, 8, footerLittle).U32(4)) + at;
            if (place < from.at || place - from.at > 0xFFFFFFFFu)
                return false;
            footer = true;
            footerPlace = static_cast<uint32_t>(place - from.at);
        }
    }
    for (uint32_t slot : offsets)
        Put(note + slot, static_cast<uint32_t>(at + (bytes.U32(slot) - from.at)), from.little);
    if (footer)
        Put(note + from.size - 4, footerPlace, footerLittle);
    return true;
}

bool gRebaseMakerNote(unsigned char* tiff, size_t size, const gPlacedMakerNote& from, size_t at)
{
    std::vector<uint32_t> offsets;
    if (!tiff || at > size || from.size > size - at || !gFindMakerNoteOffsets(tiff + at, from, &offsets))
        return false;
    return gMoveMakerNoteOffsets(tiff, size, from, offsets, at);
}

size_t gLeaveOutPreviewsBesideNote(unsigned char* note, const gPlacedMakerNote& from)
{
    // Found all before any is taken out: each directory holds one pointer
    // at most (a link to a sub-directory is a change to the note's own), so
    // taking one out moves no other.
    std::vector<gFoundPointer> outside;
    ForEachPreviewPointer(gTiffBytes(note, from.size, from.little), from, [&](const gFoundPointer& found) {
        if (!found.inside)
            outside.push_back(found);
    });
    for (const gFoundPointer& found : outside)
        LeaveOutPointer(note, from, found);
    return outside.size() + LeaveOutLinkOutsideNote(note, from);
}

size_t gLeaveOutPreviewsNotCarried(const unsigned char* from, size_t fromSize, unsigned char* written,
                                   size_t writtenSize)
{
    gPlacedMakerNote was, now;
    if (!from || !written || !gFindPlacedMakerNote(from, fromSize, &was) ||
        !gFindPlacedMakerNote(written, writtenSize, &now))
        return 0;
    return gLeaveOutPreviewsNotCarried(from, fromSize, was, written, writtenSize, now);
}

size_t gLeaveOutPreviewsNotCarried(const unsigned char* from, size_t fromSize, const gPlacedMakerNote& was,
                                   unsigned char* written, size_t writtenSize, const gPlacedMakerNote& now)
{
    if (!from || !written || was.layout.maker != now.layout.maker)
        return 0;
    std::vector<gFoundPointer> pointed;
    ForEachPreviewPointer(gTiffBytes(from + was.at, was.size, was.little), was,
                          [&](const gFoundPointer& found) { pointed.push_back(found); });
    std::vector<gFoundPointer> changed;
    ForEachPreviewPointer(gTiffBytes(written + now.at, now.size, now.little), now, [&](const gFoundPointer& found) {
        if (found.pointer->length == 0)
        {
            changed.push_back(found);
            return;
        }
        const gTiffBytes source(from, fromSize), saved(written, writtenSize);
        for (const gFoundPointer& before : pointed)
        {
            if (before.pointer != found.pointer)
                continue;
            const uint64_t at = FromHeader(was, before.start), to = FromHeader(now, found.start);
            // What pointed outside the source's block pointed at nothing it
            // carried: it is left as it came.
            if (!source.Fits(at, before.length))
                return;
            if (found.length != before.length || !saved.Fits(to, found.length) ||
                !std::equal(from + at, from + at + before.length, written + to))
                changed.push_back(found);
            return;
        }
    });
    for (const gFoundPointer& found : changed)
        LeaveOutPointer(written + now.at, now, found);
    return changed.size();
}
