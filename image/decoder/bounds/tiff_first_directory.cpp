/*
 * Gathers what the decoder needs from a TIFF's first directory by two separate routes.
 * gTiffFirstDirectory copies the entries once, when it is built; Number and Value then look a tag
 * up with Find, and go through ValueAt for a place in the file, which they check against the bytes
 * before reading there. gTiffLibraryReading opens the TIFF at the first call of Facts, fills
 * m_facts inside the callback given to gReadTiffFirstDirectory, and answers from them afterwards.
 */
#include "image/decoder/bounds/tiff_first_directory.h"

#include "image/answer/decode_result.h"
#include "image/decoder/bounds/tiff_bounds.h"
#include "image/decoder/bounds/tiff_memory.h"

namespace
{

// Of the TIFF the library has open, whether its first directory is an
// ordinary picture (gTiffLibraryFacts::ordinaryPicture).
bool OrdinaryPicture(TIFF* tiff)
{
    // The starting values decide for absent tags: no compression tag counts as uncompressed and no
    // subfile type as 0, while a missing photometric tag makes the picture not ordinary.
    uint16_t photometric = 0, compression = COMPRESSION_NONE, subIfdCount = 0;
    uint32_t subfileType = 0;
    uint64_t* subIfds = nullptr;
    const bool plainPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
                                  (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
                                   photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_PALETTE);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    const bool plainCompression = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
                                  compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
                                  compression == COMPRESSION_PACKBITS;
    TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &subfileType);
    // TIFFGetField is variadic, so the count and the array pointer must have exactly these types;
    // the array stays the library's.
    const bool subDirectories = TIFFGetField(tiff, TIFFTAG_SUBIFD, &subIfdCount, &subIfds) == 1 && subIfdCount > 0;
    uint8_t* dngVersion = nullptr;
    const bool dng = TIFFGetField(tiff, TIFFTAG_DNGVERSION, &dngVersion) == 1;
    return plainPhotometric && plainCompression && subfileType == 0 && !subDirectories && !dng;
}

} // namespace

// Bytes 4 to 7 of the header hold the directory's offset. When they are not there, the offset
// becomes the size of the data, where no entry can lie.
gTiffFirstDirectory::gTiffFirstDirectory(const gTiffBytes& tiff)
    : m_tiff(tiff), m_directory(tiff, tiff.Fits(4, 4) ? tiff.U32(4) : tiff.Size(), true)
{
    m_entries.reserve(m_directory.Entries());
    for (uint32_t i = 0; i < m_directory.Entries(); ++i)
        m_entries.push_back(m_directory.Entry(i));
}

uint64_t gTiffFirstDirectory::ValueAt(uint32_t i) const
{
    // An entry's value field starts 8 bytes into it, after tag, type and count: for an entry at
    // 10, that is 18. A longer value has its offset in that field, in the file's byte order, so
    // little-endian 10 01 00 00 gives 272.
    const gTiffEntry& entry = m_entries[i];
    return entry.Inline() ? m_directory.EntryAt(i) + 8
                          : gTiffBytes(entry.field, sizeof entry.field, m_tiff.Little()).U32(0);
}

bool gTiffFirstDirectory::Find(uint32_t tag, uint32_t* index) const
{
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].tag == tag)
        {
            *index = i;
            return true;
        }
    return false;
}

bool gTiffFirstDirectory::Number(uint32_t tag, double* value, bool one) const
{
    uint32_t i = 0;
    if (!Find(tag, &i))
        return false;
    const gTiffEntry& entry = m_entries[i];
    if (entry.count < 1 || (one && entry.count != 1))
        return false;
    // A number is read from the entry's own field, where a single one lies.
    const gTiffBytes field(entry.field, sizeof entry.field, m_tiff.Little());
    switch (entry.type)
    {
    case TIFF_SHORT:
        *value = field.U16(0);
        return true;
    case TIFF_LONG:
        *value = field.U32(0);
        return true;
    case TIFF_RATIONAL: {
        // A fraction takes 8 bytes and so lies outside the entry: numerator first, denominator 4
        // bytes on. 720000 over 10000 gives 72; a denominator of 0 is refused before the division.
        const uint64_t fraction = ValueAt(i);
        if (!m_tiff.Fits(fraction, 8) || m_tiff.U32(static_cast<size_t>(fraction) + 4) == 0)
            return false;
        *value = double(m_tiff.U32(static_cast<size_t>(fraction))) / m_tiff.U32(static_cast<size_t>(fraction) + 4);
        return true;
    }
    default:
        return false;
    }
}

std::vector<unsigned char> gTiffFirstDirectory::Value(uint32_t tag) const
{
    uint32_t i = 0;
    if (!Find(tag, &i))
        return {};
    const gTiffEntry& entry = m_entries[i];
    const uint64_t at = ValueAt(i);
    const uint64_t bytes = entry.ValueBytes();
    // The 64-bit place and length are checked before they are narrowed to size_t or used as a
    // pointer.
    if (!m_tiff.Fits(at, bytes))
        return {};
    const unsigned char* value = m_tiff.At(static_cast<size_t>(at));
    return std::vector<unsigned char>(value, value + bytes);
}

const gTiffLibraryFacts& gTiffLibraryReading::Facts()
{
    if (m_done)
        return m_facts;
    // Set before the attempt, so a TIFF that cannot be opened is not tried again and keeps the
    // default facts, and a profile already taken is not read anew.
    m_done = true;
    gReadTiffFirstDirectory(m_bytes, m_size, [&](TIFF* tiff) {
        m_facts.read = true;
        uint32_t width = 0, height = 0;
        if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1)
        {
            m_facts.sized = true;
            m_facts.width = width;
            m_facts.height = height;
            // A width or height of 0 still counts as sized, with 0 as its fewest bytes.
            m_facts.leastFileBytes = width > 0 && height > 0 ? gTiffLeastFileBytes(tiff, width, height) : 0;
        }
        m_facts.ordinaryPicture = OrdinaryPicture(tiff);
        uint16_t orientation = 0;
        if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation >= 1 && orientation <= 8)
            m_facts.orientation = orientation;
        uint32_t length = 0;
        const unsigned char* data = nullptr;
        // The profile's bytes belong to the library and last only until the TIFF is closed after
        // this callback, hence the copy below.
        if (!m_withProfile || TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) != 1 || !data || length == 0)
            return;
        if (length > kMaxIccProfileBytes)
            m_facts.profileLeftOutBytes = length;
        else
            m_facts.profile.assign(data, data + length);
    });
    return m_facts;
}
