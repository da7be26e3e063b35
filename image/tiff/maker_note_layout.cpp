#include "image/tiff/maker_note_layout.h"

#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace
{

bool StartsWith(const unsigned char* bytes, size_t size, const char* text, size_t length)
{
    return size >= length && std::memcmp(bytes, text, length) == 0;
}

bool MakeIs(const unsigned char* make, size_t size, const char* name)
{
    return StartsWith(make, size, name, std::strlen(name));
}

int ByteOrderAt(const unsigned char* note, size_t size, size_t at)
{
    if (size < at + 2)
        return 0;
    if (note[at] == 'I' && note[at + 1] == 'I')
        return 1;
    if (note[at] == 'M' && note[at + 1] == 'M')
        return 2;
    return 0;
}

// The directory at `directory` of the note, read in the order given; its
// entries are those its count declares.
gTiffDirectory NoteDirectory(const unsigned char* note, size_t size, size_t directory, bool little)
{
    return gTiffDirectory(gTiffBytes(note, size, little), directory, false);
}

// Whether the directory at `directory`, read in the order given, has
// entries, fits the note, and starts with an entry of one of TIFF's types
// (read in the other order, a type is 256 or more: a count damaged by
// having its bytes exchanged fits, but its entries do not read).
bool CountFits(const unsigned char* note, size_t size, size_t directory, bool little)
{
    const gTiffDirectory read = NoteDirectory(note, size, directory, little);
    if (read.Declared() == 0 || !read.DeclaredFit())
        return false;
    const uint32_t type = read.Entry(0).type;
    return type >= 1 && type <= 13;
}

// A note with no mark of its order is written in its camera's order, which
// an editor that turns the EXIF round may leave as it was. The order in
// which only its directory reads is the note's; else (neither reads) 0.
int OrderThatFits(const unsigned char* note, size_t size, size_t directory)
{
    const bool littleFits = CountFits(note, size, directory, true);
    if (littleFits == CountFits(note, size, directory, false))
        return 0;
    return littleFits ? 1 : 2;
}

// A directory whose every entry is of one of TIFF's types: bytes that are
// no directory seldom read so, and in the other order a type reads as 256
// or more.
bool DirectoryReads(const unsigned char* note, size_t size, size_t directory, bool little)
{
    const gTiffDirectory read = NoteDirectory(note, size, directory, little);
    if (read.Declared() == 0 || !read.DeclaredFit())
        return false;
    for (uint32_t i = 0; i < read.Declared(); ++i)
        if (gTiffTypeBytes(read.Entry(i).type) == 0)
            return false;
    return true;
}

// Whether every value the directory (one that reads) stores apart from its
// entries lies in the note after the directory, its offsets counted from
// `base` bytes before the note's start. A wrong base sends values into the
// header, the directory or out of the note.
bool ValuesInside(const unsigned char* note, size_t size, size_t directory, bool little, uint64_t base)
{
    const gTiffBytes bytes(note, size, little);
    const gTiffDirectory read = NoteDirectory(note, size, directory, little);
    const uint64_t end = read.EntryAt(read.Declared());
    for (uint32_t i = 0; i < read.Declared(); ++i)
    {
        const gTiffEntry entry = read.Entry(i);
        if (entry.Inline())
            continue;
        // Read with no base, where a value lies is its offset.
        const uint64_t offset = read.ValueAt(i);
        if (offset < base || offset - base < end || !bytes.Fits(offset - base, entry.ValueBytes()))
            return false;
    }
    return true;
}

bool HasValuesApart(const unsigned char* note, size_t size, size_t directory, bool little)
{
    const gTiffDirectory read = NoteDirectory(note, size, directory, little);
    for (uint32_t i = 0; i < read.Declared(); ++i)
        if (!read.Entry(i).Inline())
            return true;
    return false;
}

// Whether the note starts with a maker's name, after which some makers
// write their directory.
bool StartsWithName(const unsigned char* note, size_t size)
{
    for (size_t i = 0; i < 3; ++i)
        if (i >= size || !((note[i] >= 'A' && note[i] <= 'Z') || (note[i] >= 'a' && note[i] <= 'z')))
            return false;
    return true;
}

} // namespace

bool gFindMakerNote(const unsigned char* note, size_t size, const unsigned char* make, size_t makeSize, gMakerNote* out)
{
    *out = gMakerNote();
    if (StartsWith(note, size, "Nikon\0\2", 7))
    {
        // A TIFF header of its own at 10, its offsets counted from there.
        if (size < 18)
            return false;
        out->byteOrder = ByteOrderAt(note, size, 10);
        if (out->byteOrder == 0)
            return false;
        const gTiffBytes header(note + 10, 8, out->byteOrder == 1);
        out->directory = 10 + size_t(header.U32(4));
        out->baseIsNote = true; // the base is moved to the header below
        out->maker = gMaker::Nikon;
        return true;
    }
    struct gHeader
    {
        const char* text;
        size_t length;
        size_t directory;
        bool baseIsNote;
        int byteOrder; // -1: from the two bytes after the text; 0: unmarked
        gMaker maker;
    };
    static const gHeader headers[] = {
        {"Nikon\0\1", 7, 8, false, 0, gMaker::Other},           {"OLYMPUS\0", 8, 12, true, -1, gMaker::Olympus},
        {"OM SYSTEM\0\0\0", 12, 16, true, -1, gMaker::Olympus}, {"OLYMP\0", 6, 8, false, 0, gMaker::Olympus},
        {"Panasonic\0\0\0", 12, 12, false, 0, gMaker::Other},   {"AOC\0", 4, 6, false, -1, gMaker::Other},
        {"PENTAX \0", 8, 10, true, 0, gMaker::Other},           {"SIGMA\0\0\0", 8, 10, false, 0, gMaker::Other},
        {"FOVEON\0\0", 8, 10, false, 0, gMaker::Other},         {"SONY DSC \0\0\0", 12, 12, false, 0, gMaker::Other},
        {"SONY CAM \0\0\0", 12, 12, false, 0, gMaker::Other},   {"QVC\0\0\0", 6, 6, false, 2, gMaker::Other},
    };
    for (const gHeader& header : headers)
        if (StartsWith(note, size, header.text, header.length))
        {
            out->directory = header.directory;
            out->baseIsNote = header.baseIsNote;
            // The mark holds unless only the other order reads (Exiv2 marks
            // its own Pentax notes "MM" in either order).
            const int marked = header.byteOrder >= 0 ? header.byteOrder : ByteOrderAt(note, size, header.length);
            const int fits = OrderThatFits(note, size, header.directory);
            out->byteOrder =
                marked != 0 && (fits == 0 || CountFits(note, size, header.directory, marked == 1)) ? marked : fits;
            out->maker = header.maker;
            return true;
        }
    // Ricoh writes its name in either case, and the directory after it.
    if (size >= 8 && (StartsWith(note, size, "Ricoh", 5) || StartsWith(note, size, "RICOH", 5)))
    {
        out->directory = 8;
        out->byteOrder = OrderThatFits(note, size, out->directory);
        return true;
    }
    if (StartsWith(note, size, "FUJIFILM", 8) || StartsWith(note, size, "GENERALE", 8))
    {
        if (size < 12)
            return false;
        out->directory = gTiffBytes(note, size, true).U32(8);
        out->baseIsNote = true;
        out->byteOrder = 1;
        return true;
    }
    // The makers whose notes are a directory from their first byte.
    for (const char* maker : {"Canon", "NIKON", "KONICA MINOLTA", "Minolta", "SAMSUNG", "SONY", "CASIO"})
        if (MakeIs(make, makeSize, maker))
        {
            out->byteOrder = OrderThatFits(note, size, 0);
            if (std::strcmp(maker, "Canon") == 0)
                out->maker = gMaker::Canon;
            return true;
        }
    return false;
}

uint64_t gMakerNoteBase(const unsigned char* note, size_t size, uint64_t at, const gMakerNote& layout, bool little,
                        uint64_t blockBase)
{
    if (layout.maker == gMaker::Nikon)
        return at + 10;
    if (layout.baseIsNote)
        return at;
    if (layout.maker == gMaker::Canon && size >= 8)
    {
        // "II*\0" or "MM\0*", then the place, in the note's order.
        const unsigned char* trailer = note + size - 8;
        const gTiffBytes place(trailer, 8, little);
        const bool marked = (trailer[0] == 'I' && trailer[1] == 'I') || (trailer[0] == 'M' && trailer[1] == 'M');
        const uint64_t was = place.U32(4);
        // A note moved towards the header counts from before it: the sum
        // of base and offset wraps round to the value's place.
        if (marked && gTiffBytes(trailer, 8, trailer[0] == 'I').U16(2) == 42 && was != 0 && was != at)
            return blockBase + at - was;
    }
    return blockBase;
}

// A careful reader takes the base that puts every value in its place; a
// note whose values fit by neither base, or by both, is not moved on a
// guess. The first directory that reads with one base is the note's.
bool gFindUnknownMakerNote(const unsigned char* note, size_t size, size_t at, gMakerNote* out)
{
    *out = gMakerNote();
    bool found = false;
    const size_t kLongestHeader = 16;
    for (size_t directory = 0; directory <= kLongestHeader; directory += 2)
    {
        if (directory > 0 && !StartsWithName(note, size))
            break;
        for (const bool little : {true, false})
        {
            if (!DirectoryReads(note, size, directory, little))
                continue;
            const bool fromHeader = ValuesInside(note, size, directory, little, at);
            const bool fromNote = ValuesInside(note, size, directory, little, 0);
            // With no value apart from its entries, both hold and the note
            // needs nothing.
            const bool none = !HasValuesApart(note, size, directory, little);
            if (found && fromHeader == fromNote && !none)
                continue;
            out->directory = directory;
            out->byteOrder = little ? 1 : 2;
            out->baseIsNote = fromNote;
            out->baseUnknown = fromHeader == fromNote && !none;
            if (!out->baseUnknown)
                return true;
            found = true;
        }
    }
    return found;
}
