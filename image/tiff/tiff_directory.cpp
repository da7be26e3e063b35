/*
 * Settles how many entries a directory really holds while it is constructed, and reads entries,
 * values and the link from the held bytes only when asked. The count kept there is what the entry,
 * link and end positions rest on, so a damaged count also takes away the link. Offsets of values
 * stored apart, and of the link, count from the base.
 */
#include "image/tiff/tiff_directory.h"

#include <tiff.h>

#include <algorithm>

namespace
{

// No camera writes so many entries in one directory; a small count with its
// bytes swapped reads as at least this.
constexpr uint32_t kDamagedEntryCount = 256;

} // namespace

gTiffDirectory::gTiffDirectory(const gTiffBytes& tiff, uint64_t at, bool chained, uint64_t base)
    : m_tiff(tiff), m_at(at), m_base(base), m_chained(chained)
{
    if (!tiff.Fits(at, 2))
        return;
    m_readable = true;
    m_declared = tiff.U16(static_cast<size_t>(at));
    // Reach stops at a hole, so the room counts only entries held without a break.
    const uint64_t room = tiff.Reach(at + 2) / 12;
    if (m_declared >= kDamagedEntryCount || m_declared > room)
    {
        uint32_t real = 0;
        // Testing against the room first keeps the type read within held bytes. If no type stops
        // the loop, the declared count stands and is not taken as damaged.
        while (real < m_declared && real < room && gTiffTypeBytes(tiff.U16(static_cast<size_t>(EntryAt(real)) + 2)))
            ++real;
        m_entries = real;
        return;
    }
    m_entries = m_declared;
    if (chained)
        return;
    // A value stored apart within the entries' bytes ends them there.
    const uint64_t entriesEnd = EntryAt(m_declared);
    uint64_t firstValue = entriesEnd;
    for (uint32_t i = 0; i < m_declared; ++i)
    {
        const gTiffEntry entry = Entry(i);
        if (entry.Inline())
            continue;
        const uint64_t value = ValueAt(i);
        // A value lying before the entries does not limit them. With the directory at 100 and 5
        // entries declared, a value at 140 leaves (140 - 100 - 2) / 12 = 3.
        if (value >= at + 2 && value < firstValue)
            firstValue = value;
    }
    m_entries = static_cast<uint32_t>(std::min<uint64_t>(m_declared, (firstValue - at - 2) / 12));
}

gTiffEntry gTiffDirectory::Entry(uint32_t i) const
{
    const size_t at = static_cast<size_t>(EntryAt(i));
    gTiffEntry entry;
    entry.tag = static_cast<uint16_t>(m_tiff.U16(at));
    entry.type = static_cast<uint16_t>(m_tiff.U16(at + 2));
    entry.count = m_tiff.U32(at + 4);
    std::copy(m_tiff.At(at + 8), m_tiff.At(at + 12), entry.field);
    return entry;
}

uint64_t gTiffDirectory::ValueAt(uint32_t i) const
{
    const size_t at = static_cast<size_t>(EntryAt(i));
    // The product is 64-bit, so a huge count cannot wrap round and pass for a value held in the
    // field.
    if (gTiffTypeBytes(m_tiff.U16(at + 2)) * m_tiff.U32(at + 4) <= 4)
        return at + 8;
    return m_base + m_tiff.U32(at + 8);
}

std::vector<uint32_t> gTiffNumbers(const gTiffBytes& tiff, const gTiffEntry& entry, uint64_t at)
{
    std::vector<uint32_t> numbers;
    if (entry.type != TIFF_SHORT && entry.type != TIFF_LONG && entry.type != TIFF_IFD)
        return numbers;
    // Checked before the reserve, so that a count whose values are not all held never sizes the
    // vector.
    if (!tiff.Fits(at, entry.ValueBytes()))
        return numbers;
    numbers.reserve(entry.count);
    for (uint32_t k = 0; k < entry.count; ++k)
        numbers.push_back(entry.type == TIFF_SHORT ? tiff.U16(static_cast<size_t>(at) + 2 * size_t(k))
                                                   : tiff.U32(static_cast<size_t>(at) + 4 * size_t(k)));
    return numbers;
}

bool gTiffDirectory::HasLink() const
{
    return m_readable && m_chained && !CountDamaged() && m_tiff.Fits(EntryAt(m_entries), 4);
}

uint64_t gTiffDirectory::Link() const
{
    return HasLink() ? m_base + m_tiff.U32(static_cast<size_t>(EntryAt(m_entries))) : 0;
}

uint64_t gTiffDirectory::End() const
{
    return EntryAt(m_entries) + (HasLink() ? 4 : 0);
}
