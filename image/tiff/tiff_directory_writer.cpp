/*
 * Collects entries by tag, with larger values kept beside them, and lays them out in one pass at
 * the end of the held bytes. Until then an entry with a value stored apart has no offset in its
 * field; appending fills it in and notes where each field landed. Positions are computed in the
 * file and turned into indexes by taking off the skipped bytes.
 */
#include "image/tiff/tiff_directory_writer.h"

#include "image/tiff/tiff_bytes.h"

#include <tiff.h>

#include <algorithm>
#include <cstring>

void gTiffDirectoryWriter::Put(const gTiffEntry& entry)
{
    m_entries[entry.tag] = entry;
    // An older value stored apart must go too, or appending would write its offset over the new
    // entry's field.
    m_apart.erase(entry.tag);
}

void gTiffDirectoryWriter::PutNumber(uint16_t tag, uint32_t type, uint32_t value)
{
    gTiffEntry entry;
    entry.tag = tag;
    entry.type = static_cast<uint16_t>(type);
    entry.count = 1;
    gWritableTiffBytes field(entry.field, 4, m_little);
    // A SHORT takes the first two bytes of the field in either byte order; the other two stay 0.
    if (type == TIFF_SHORT)
        field.PutU16(0, value);
    else
        field.PutU32(0, value);
    Put(entry);
}

void gTiffDirectoryWriter::PutBytes(uint16_t tag, uint32_t type, const unsigned char* bytes, size_t size)
{
    gTiffEntry entry;
    entry.tag = tag;
    entry.type = static_cast<uint16_t>(type);
    const size_t unit = static_cast<size_t>(gTiffTypeBytes(type));
    // Rounds up to whole values, so the type must be one with a size, as the unit divides. Five
    // bytes of SHORTs give (5 + 1) / 2 = 3 values, padded to 6 bytes and stored apart.
    entry.count = static_cast<uint32_t>((size + unit - 1) / unit);
    std::vector<unsigned char> value(bytes, bytes + size);
    value.resize(size_t(entry.count) * unit, 0);
    // Put comes before the value is stored, because it erases what is stored apart under the tag.
    Put(entry);
    if (value.size() <= 4)
        std::copy(value.begin(), value.end(), m_entries[tag].field);
    else
        m_apart[tag] = std::move(value);
}

void gTiffDirectoryWriter::Remove(uint16_t tag)
{
    m_entries.erase(tag);
    m_apart.erase(tag);
}

uint32_t gTiffDirectoryWriter::AppendTo(std::vector<unsigned char>* held, uint64_t skipped)
{
    // Word boundaries count in the file.
    const auto align = [&] {
        if ((held->size() + skipped) & 1)
            held->push_back(0);
    };
    align();
    const size_t start = held->size();
    const uint64_t at = start + skipped;
    const uint64_t valuesAt = at + 2 + 12 * uint64_t(m_entries.size()) + 4;
    uint64_t end = valuesAt;
    for (const auto& apart : m_apart)
        end += apart.second.size() + (apart.second.size() & 1);
    // Tested before the directory is laid out, so a refusal adds at most the one padding byte to
    // the held bytes.
    if (end > 0xFFFFFFFFu || m_entries.size() > 0xFFFF)
        return 0;
    // Makes room for count, entries and link at once; the zeros left after the last entry are the
    // link.
    held->resize(static_cast<size_t>(valuesAt - skipped), 0);
    gWritableTiffBytes(held->data(), held->size(), m_little).PutU16(start, static_cast<uint32_t>(m_entries.size()));
    size_t entryAt = start + 2;
    m_fields.clear();
    for (auto& tagged : m_entries)
    {
        gTiffEntry& entry = tagged.second;
        const auto apart = m_apart.find(tagged.first);
        if (apart != m_apart.end())
        {
            align();
            const uint32_t valueAt = static_cast<uint32_t>(held->size() + skipped);
            held->insert(held->end(), apart->second.begin(), apart->second.end());
            gWritableTiffBytes(entry.field, 4, m_little).PutU32(0, valueAt);
        }
        // Made anew for each entry, since inserting a value may have moved the held bytes.
        gWritableTiffBytes out(held->data(), held->size(), m_little);
        out.PutU16(entryAt, entry.tag);
        out.PutU16(entryAt + 2, entry.type);
        out.PutU32(entryAt + 4, entry.count);
        std::memcpy(held->data() + entryAt + 8, entry.field, 4);
        // An index, not a pointer, so it stays good when the held bytes grow later.
        m_fields[tagged.first] = entryAt + 8;
        entryAt += 12;
    }
    return static_cast<uint32_t>(at);
}
