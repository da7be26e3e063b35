#include "image/save/tiff_byte_order.h"

#include "image/tiff/exif_tag_numbers.h"
#include "image/tiff/tiff_bytes.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

// A value's bytes and the size of the numbers in them (1: nothing to turn).
struct gSpan
{
    uint64_t at;
    uint64_t bytes;
    unsigned element;
};

// The size of one value of `type`, and of the numbers it is made of (a
// rational is two LONGs); 0 for a type TIFF does not define, or an IFD,
// which would lead to a directory of its own.
unsigned TypeBytes(uint32_t type, unsigned* element)
{
    const unsigned bytes = static_cast<unsigned>(gTiffTypeBytes(type));
    if (bytes == 0 || type == TIFF_IFD)
        return 0;
    *element = type == TIFF_RATIONAL || type == TIFF_SRATIONAL ? 4 : bytes;
    return bytes;
}

// Tags whose values lead to structures of their own (directories, tiles, a
// JPEG stream), which are not turned by their entries' types; and IPTC,
// which writers store as LONGs although it is a stream of bytes.
bool LeadsElsewhere(uint32_t tag, uint32_t type)
{
    switch (tag)
    {
    case TIFFTAG_TILEWIDTH:
    case TIFFTAG_TILELENGTH:
    case TIFFTAG_TILEOFFSETS:
    case TIFFTAG_TILEBYTECOUNTS:
    case kTagSubImages:
    case kTagExif:
    case kTagGps:
    case kTagInteroperability:
    case TIFFTAG_JPEGIFOFFSET:
    case TIFFTAG_JPEGIFBYTECOUNT:
        return true;
    case TIFFTAG_RICHTIFFIPTC:
        return type != TIFF_BYTE && type != TIFF_UNDEFINED;
    default:
        return false;
    }
}

class gTurn
{
public:
    gTurn(unsigned char* tiff, size_t size) : m_bytes(tiff), m_tiff(tiff, size, true)
    {
    }

    // Every span to turn, found before anything is: false when the file is
    // not one this knows how to turn.
    bool Plan()
    {
        if (m_tiff.Size() < 8 || m_bytes[0] != 'I' || m_bytes[1] != 'I' || m_tiff.U16(2) != 42)
            return false;
        m_directory = m_tiff.U32(4);
        if (!m_tiff.Fits(m_directory, 2))
            return false;
        m_entries = m_tiff.U16(m_directory);
        const uint64_t directoryBytes = 2 + uint64_t(m_entries) * 12 + 4;
        // One directory: the next one's offset is 0.
        if (m_entries == 0 || !m_tiff.Fits(m_directory, directoryBytes) ||
            m_tiff.U32(m_directory + directoryBytes - 4) != 0)
            return false;
        m_taken.push_back({0, 8, 1});
        m_taken.push_back({m_directory, directoryBytes, 1});

        std::vector<uint32_t> bits, offsets, counts;
        uint32_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
        for (size_t i = 0; i < m_entries; ++i)
        {
            const size_t entry = m_directory + 2 + i * 12;
            const uint32_t tag = m_tiff.U16(entry);
            const uint32_t type = m_tiff.U16(entry + 2);
            unsigned element = 0;
            const uint64_t bytes = uint64_t(TypeBytes(type, &element)) * m_tiff.U32(entry + 4);
            // Tags in rising order, as TIFF has them: a tag given twice (two
            // sets of strips, say) leaves it open which one a reader takes.
            if (element == 0 || LeadsElsewhere(tag, type) || (i > 0 && tag <= m_tiff.U16(entry - 12)))
                return false;
            const uint64_t at = bytes <= 4 ? entry + 8 : m_tiff.U32(entry + 8);
            if (!m_tiff.Fits(at, bytes))
                return false;
            if (bytes > 4)
                m_taken.push_back({at, bytes, element});
            m_values.push_back({at, bytes, element});

            std::vector<uint32_t>* numbers = tag == TIFFTAG_BITSPERSAMPLE     ? &bits
                                             : tag == TIFFTAG_STRIPOFFSETS    ? &offsets
                                             : tag == TIFFTAG_STRIPBYTECOUNTS ? &counts
                                                                              : nullptr;
            if (tag == TIFFTAG_COMPRESSION || tag == TIFFTAG_PLANARCONFIG)
            {
                std::vector<uint32_t> one;
                if (!Numbers(type, at, bytes, &one) || one.size() != 1)
                    return false;
                (tag == TIFFTAG_COMPRESSION ? compression : planar) = one[0];
            }
            else if (numbers && !Numbers(type, at, bytes, numbers))
                return false;
        }
        if (compression != COMPRESSION_NONE || planar != PLANARCONFIG_CONTIG)
            return false;
        return PlanStrips(bits, offsets, counts) && Apart();
    }

    // Turns what Plan found, the entries' own fields with it.
    void Apply()
    {
        m_bytes[0] = m_bytes[1] = 'M';
        Swap(m_bytes + 2, 2);
        Swap(m_bytes + 4, 4);
        const size_t directory = m_directory;
        Swap(m_bytes + directory, 2);
        for (size_t i = 0; i < m_entries; ++i)
        {
            unsigned char* entry = m_bytes + directory + 2 + i * 12;
            Swap(entry, 2);
            Swap(entry + 2, 2);
            Swap(entry + 4, 4);
            if (m_values[i].bytes > 4)
                Swap(entry + 8, 4);
        }
        Swap(m_bytes + directory + 2 + m_entries * 12, 4);
        for (const gSpan& value : m_values)
            SwapEach(value);
        for (const gSpan& strip : m_strips)
            SwapEach(strip);
    }

private:
    // A SHORT or LONG value's numbers; false for any other type.
    bool Numbers(uint32_t type, uint64_t at, uint64_t bytes, std::vector<uint32_t>* out) const
    {
        if (type != TIFF_SHORT && type != TIFF_LONG)
            return false;
        const unsigned size = type == TIFF_SHORT ? 2 : 4;
        out->clear();
        out->reserve(static_cast<size_t>(bytes / size));
        for (uint64_t i = 0; i < bytes; i += size)
            out->push_back(size == 2 ? m_tiff.U16(static_cast<size_t>(at + i))
                                     : m_tiff.U32(static_cast<size_t>(at + i)));
        return true;
    }

    // The strips, whose samples, all of 8 or all of 16 bits, turn by their size.
    bool PlanStrips(const std::vector<uint32_t>& bits, const std::vector<uint32_t>& offsets,
                    const std::vector<uint32_t>& counts)
    {
        if (bits.empty() || offsets.empty() || offsets.size() != counts.size())
            return false;
        const uint32_t sample = bits[0];
        if ((sample != 8 && sample != 16) ||
            std::any_of(bits.begin(), bits.end(), [&](uint32_t b) { return b != sample; }))
            return false;
        const unsigned element = sample / 8;
        for (size_t i = 0; i < offsets.size(); ++i)
        {
            if (!m_tiff.Fits(offsets[i], counts[i]) || counts[i] % element != 0)
                return false;
            m_taken.push_back({offsets[i], counts[i], element});
            m_strips.push_back({offsets[i], counts[i], element});
        }
        return true;
    }

    // Whether every part of the file lies apart from the others: bytes that
    // two parts share would be turned twice, or turned as another part's.
    bool Apart()
    {
        std::sort(m_taken.begin(), m_taken.end(),
                  [](const gSpan& a, const gSpan& b) { return a.at < b.at || (a.at == b.at && a.bytes < b.bytes); });
        uint64_t end = 0;
        for (const gSpan& span : m_taken)
        {
            if (span.bytes == 0)
                continue;
            if (span.at < end)
                return false;
            end = span.at + span.bytes;
        }
        return true;
    }

    static void Swap(unsigned char* at, unsigned bytes)
    {
        std::reverse(at, at + bytes);
    }

    void SwapEach(const gSpan& span)
    {
        unsigned char* at = m_bytes + span.at;
        if (span.element == 2)
            for (uint64_t i = 0; i + 1 < span.bytes; i += 2)
                std::swap(at[i], at[i + 1]);
        else if (span.element > 2)
            for (uint64_t i = 0; i + span.element <= span.bytes; i += span.element)
                Swap(at + i, span.element);
    }

    unsigned char* m_bytes;
    const gTiffBytes m_tiff; // read little-endian, as the file is before the turn
    size_t m_directory = 0;
    size_t m_entries = 0;
    std::vector<gSpan> m_values; // one for each entry, in their order
    std::vector<gSpan> m_strips;
    std::vector<gSpan> m_taken; // every part of the file that has a meaning
};

} // namespace

bool gTurnTiffBigEndian(unsigned char* tiff, size_t size)
{
    if (!tiff)
        return false;
    if (gTiffBytes(tiff, size).HasHeader() && !gTiffBytes(tiff, size).Little())
        return true;
    gTurn turn(tiff, size);
    // Without the memory to plan it, the file stays as it is.
    try
    {
        if (!turn.Plan())
            return false;
    }
    catch (...)
    {
        return false;
    }
    turn.Apply();
    return true;
}
