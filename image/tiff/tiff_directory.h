#pragma once
// The one reader of a TIFF directory held in memory: its entries in a byte
// order, and of a directory whose entry count is damaged, the entries it
// really holds. Every directory the program reads is read here: by the walk
// of an EXIF block (tiff_walk.h, whose output the census and the plan take,
// not the bytes), the makers' notes' layouts, and the decoding process's
// readers of a TIFF's directories. The save writes its own directories
// (tiff_directory_writer.h).

#include "image/tiff/tiff_bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One entry as a directory holds it, read or to be written: `field` is its
// last four bytes (the value itself, or where a larger value lies), in the
// directory's byte order.
struct gTiffEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    unsigned char field[4] = {0, 0, 0, 0};

    // The bytes of its value; 0 for a type TIFF does not define.
    uint64_t ValueBytes() const
    {
        return gTiffTypeBytes(type) * count;
    }
    bool Inline() const
    {
        return ValueBytes() <= 4;
    }
};

// The numbers of `entry` of type SHORT, LONG or IFD whose value lies at
// `valueAt` within the bytes; none for another.
std::vector<uint32_t> gTiffNumbers(const gTiffBytes& tiff, const gTiffEntry& entry, uint64_t valueAt);

class gTiffDirectory
{
public:
    // The directory at `at` of `tiff` (read in its byte order). `chained`:
    // the directory is followed by a link to a next one (a TIFF's first
    // directory and those after it); others (EXIF, GPS, interoperability,
    // a makers' note's) may have a value stored right after their entries.
    // `base` is where the offsets of values count from.
    gTiffDirectory(const gTiffBytes& tiff, uint64_t at, bool chained, uint64_t base = 0);

    // Whether its entry count lies within the bytes.
    bool Readable() const
    {
        return m_readable;
    }
    uint32_t Declared() const
    {
        return m_declared;
    }
    // Whether every entry its count declares lies within the bytes.
    bool DeclaredFit() const
    {
        return m_readable && m_tiff.Fits(EntryAt(0), 12 * uint64_t(m_declared));
    }
    // The entries it really holds: all it declares; of a count of 256 or
    // more (no camera writes so many, and a small count with its bytes
    // swapped reads so) or of more entries than the bytes hold, those
    // before the first of a type TIFF does not define (after the real
    // ones comes the link to the next directory, which reads as an entry
    // of type 0); of a directory that is not chained, those before the
    // first value it stores apart within what its count declares.
    uint32_t Entries() const
    {
        return m_entries;
    }
    bool CountDamaged() const
    {
        return m_entries < m_declared;
    }
    // The entry `i` (< Entries()).
    gTiffEntry Entry(uint32_t i) const;
    // Where the entry `i` stands, and where its value lies (its own field
    // for a value of four bytes or fewer).
    uint64_t EntryAt(uint32_t i) const
    {
        return m_at + 2 + 12 * uint64_t(i);
    }
    uint64_t ValueAt(uint32_t i) const;
    // The numbers of the entry `i` (< Entries()) of type SHORT, LONG or IFD
    // whose value lies within the bytes; none for another.
    std::vector<uint32_t> Numbers(uint32_t i) const
    {
        return gTiffNumbers(m_tiff, Entry(i), ValueAt(i));
    }
    // A chained directory of sound count: whether the link to the next
    // directory lies within the bytes, and the directory it names (0: none).
    bool HasLink() const;
    uint64_t Link() const;
    // Where its entries (and the link, when it has one) end.
    uint64_t End() const;

private:
    gTiffBytes m_tiff;
    uint64_t m_at;
    uint64_t m_base;
    bool m_chained;
    bool m_readable = false;
    uint32_t m_declared = 0;
    uint32_t m_entries = 0;
};
