#include "image/tiff/tiff_damaged_counts.h"

#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/maker_note_layout.h"

#include <algorithm>
#include <cstdint>

namespace
{

// No camera writes so many entries in one directory; a small count with its
// bytes swapped reads as at least this.
constexpr uint32_t kDamagedEntryCount = 256;

bool DefinedType(uint32_t type)
{
    return gTiffTypeBytes(type) != 0;
}

struct gFoundDirectory
{
    size_t at = 0;
    uint64_t base = 0; // where its values' offsets count from
    bool little = true;
    bool hasLink = false; // the first directory, whose link follows its entries
};

// The entries the directory really holds.
uint32_t RealEntries(const gTiffBytes& tiff, const gFoundDirectory& directory)
{
    const size_t at = directory.at;
    const uint32_t declared = tiff.U16(at);
    const uint32_t taken = gTiffEntriesTaken(tiff, at);
    if (taken < declared || directory.hasLink)
        return taken;
    const uint64_t entriesEnd = at + 2 + 12 * uint64_t(declared);
    uint64_t firstValue = entriesEnd;
    for (uint32_t i = 0; i < declared; ++i)
    {
        const size_t entry = at + 2 + size_t(i) * 12;
        const uint32_t type = tiff.U16(entry + 2);
        if (!DefinedType(type) || gTiffTypeBytes(type) * tiff.U32(entry + 4) <= 4)
            continue;
        const uint64_t value = directory.base + tiff.U32(entry + 8);
        if (value >= at + 2 && value < firstValue)
            firstValue = value;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(declared, (firstValue - at - 2) / 12));
}

class gCountRepair
{
public:
    explicit gCountRepair(std::vector<unsigned char>* block) : m_block(block)
    {
    }

    // The directory's count set to its real entries; false when it does not
    // lie within the block.
    bool Repair(const gFoundDirectory& directory)
    {
        gWritableTiffBytes tiff(m_block->data(), m_block->size(), directory.little);
        if (directory.at < 8 || !tiff.Fits(directory.at, 2))
            return false;
        const uint32_t real = RealEntries(tiff, directory);
        if (real < tiff.U16(directory.at))
        {
            tiff.PutU16(directory.at, real);
            ++m_repaired;
        }
        return true;
    }

    // The entry `tag` of the (repaired) directory; false when it has none.
    bool Find(const gFoundDirectory& directory, uint32_t tag, uint32_t* count, uint32_t* field,
              size_t* at = nullptr) const
    {
        const gTiffBytes tiff(m_block->data(), m_block->size(), directory.little);
        const uint32_t entries = tiff.U16(directory.at);
        for (uint32_t i = 0; i < entries && tiff.Fits(directory.at + 2 + size_t(i) * 12, 12); ++i)
        {
            const size_t entry = directory.at + 2 + size_t(i) * 12;
            if (tiff.U16(entry) != tag)
                continue;
            *count = tiff.U32(entry + 4);
            *field = tiff.U32(entry + 8);
            if (at)
                *at = entry;
            return true;
        }
        return false;
    }

    // The directory a link entry names, in the block's order.
    bool Linked(const gFoundDirectory& from, uint32_t tag, gFoundDirectory* to) const
    {
        uint32_t count = 0, field = 0;
        if (!Find(from, tag, &count, &field))
            return false;
        to->at = field;
        to->little = gTiffBytes(m_block->data(), m_block->size()).Little();
        return true;
    }

    size_t Repaired() const
    {
        return m_repaired;
    }

private:
    std::vector<unsigned char>* m_block;
    size_t m_repaired = 0;
};

} // namespace

uint32_t gTiffEntriesTaken(const gTiffBytes& tiff, size_t at)
{
    const uint32_t declared = tiff.U16(at);
    const uint64_t room = (tiff.Size() - at - 2) / 12;
    if (declared < kDamagedEntryCount && declared <= room)
        return declared;
    uint32_t real = 0;
    while (real < declared && real < room && DefinedType(tiff.U16(at + 2 + size_t(real) * 12 + 2)))
        ++real;
    return real;
}

size_t gRepairDamagedCounts(std::vector<unsigned char>* block)
{
    const gTiffBytes tiff(block->data(), block->size());
    if (!tiff.HasHeader())
        return 0;
    gCountRepair repair(block);
    gFoundDirectory first;
    first.at = tiff.U32(4);
    first.little = tiff.Little();
    first.hasLink = true;
    if (!repair.Repair(first))
        return 0;
    gFoundDirectory exif, gps, interoperability;
    if (repair.Linked(first, kTagGps, &gps))
        repair.Repair(gps);
    if (!repair.Linked(first, kTagExif, &exif) || !repair.Repair(exif))
        return repair.Repaired();
    if (repair.Linked(exif, kTagInteroperability, &interoperability))
        repair.Repair(interoperability);

    // The makers' note's own directory, where its layout puts it.
    uint32_t noteSize = 0, noteAt = 0, makeSize = 0, makeField = 0;
    if (!repair.Find(exif, kTagMakerNote, &noteSize, &noteAt) || !tiff.Fits(noteAt, noteSize))
        return repair.Repaired();
    // The make, as the walker of the block reads it (an ASCII value).
    const unsigned char* make = nullptr;
    size_t makeEntry = 0;
    if (repair.Find(first, kTagMake, &makeSize, &makeField, &makeEntry))
    {
        const size_t makeAt = makeSize <= 4 ? makeEntry + 8 : makeField;
        if (tiff.Fits(makeAt, makeSize))
            make = block->data() + makeAt;
    }
    gMakerNote layout;
    if (!gFindMakerNote(block->data() + noteAt, noteSize, make, make ? makeSize : 0, &layout))
        return repair.Repaired();
    gFoundDirectory note;
    note.at = noteAt + layout.directory;
    note.little = layout.byteOrder == 0 ? tiff.Little() : layout.byteOrder == 1;
    note.base = gMakerNoteBase(block->data() + noteAt, noteSize, noteAt, layout, note.little, 0);
    repair.Repair(note);
    return repair.Repaired();
}
