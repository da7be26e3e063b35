#include "image/camera_data/camera_data_common.h"

#include "image/camera_data/iptc_structure_check.h"
#include "image/camera_data/xmp_property_count.h"

#include <mutex>

namespace
{

void LockXmpToolkit(void* mutex, bool lock)
{
    if (lock)
        static_cast<std::recursive_mutex*>(mutex)->lock();
    else
        static_cast<std::recursive_mutex*>(mutex)->unlock();
}

} // namespace

// Exiv2 reports what it skips on stderr; the results here say what failed.
// Its XMP parser's first initialisation is not safe on two threads at once
// (saves run on worker threads): it happens once, under the guard of a
// function-local static, and hands the XMP toolkit the lock it takes when
// threads register namespaces.
void gQuietExiv2()
{
    static std::recursive_mutex xmpToolkit;
    static const bool ready = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpToolkit);
    }();
    (void)ready;
}

// The bounds on the properties, counted from the packet's text: what the
// process that receives the packet checks before Exiv2 reads it, so the
// process that reads the file carries no packet that fails them. A count
// that cannot be completed (its memory refused) fails.
bool gXmpTextWithinBounds(const std::string& packet)
{
    try
    {
        const gXmpPropertyCount counted = gCountXmpProperties(packet);
        return counted.all <= kMaxCarriedXmpProperties && counted.mostTogether <= kMaxCarriedXmpPropertiesTogether &&
               counted.namespaces <= kMaxCarriedXmpPropertiesTogether && counted.depth <= kMaxCarriedXmpDepth &&
               counted.namespaceBytes <= kMaxCarriedXmpNamespaceBytes;
    }
    catch (...)
    {
        return false;
    }
}

// Why the IPTC datasets are not carried (gPhotoMetadataLeftOut bits), 0
// when they are.
unsigned gIptcLeftOut(const std::vector<unsigned char>& iptc)
{
    size_t datasets = 0;
    if (iptc.empty())
        return 0;
    if (!gIptcStructureSound(iptc.data(), iptc.size(), &datasets))
        return kLeftOutIptcDamaged;
    return datasets > kMaxCarriedIptcDatasets ? unsigned(kLeftOutIptcTooManyDatasets) : 0u;
}

// Exiv2 writes a note whose tags it read anew, laid out by itself, keeping
// only what it reads as tags: the sub-directories of an Olympus note, read
// as plain values, keep offsets that point at the old place, and some notes
// it writes it cannot read back. A note it read nothing of it moves whole,
// with its old offsets. So a note is written as its bytes (the tags Exiv2
// read of it are taken away), and re-based once written if it counts from
// the TIFF header, whenever its bytes read right in the written file: in
// that file's order (Exiv2 reads a note in the order of the block around
// it, whatever its mark), or when Exiv2 read nothing of it anyway.
// Otherwise Exiv2 writes it anew in the file's order. `from` is the TIFF
// structure `exif` was read from; the note is carried only when it is that
// structure's note byte for byte. A note Exiv2 read nothing of whose values
// cannot be re-based is left out.
namespace
{

gNoteAsBytes CarryMakerNoteAsBytes(Exiv2::ExifData* exif, const unsigned char* from, const gCameraDataFacts& facts,
                                   bool writtenLittle)
{
    if (!from || !facts.hasMakerNote)
        return gNoteAsBytes();
    const gPlacedMakerNote& found = facts.makerNote;
    // (Where Exiv2 found the note, and in which order, is no tag of it.)
    bool read = false;
    for (const Exiv2::Exifdatum& tag : *exif)
        read = read || (Exiv2::ExifTags::isMakerGroup(tag.groupName()) && tag.groupName() != "MakerNote");
    Exiv2::ExifData::const_iterator datum = exif->findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    // Exiv2 keeps no bytes of a note whose directory it found too large to
    // read in the block's order (a note left in its camera's order).
    if (datum == exif->end() && !read)
    {
        Exiv2::DataValue value(Exiv2::undefined);
        value.read(from + found.at, static_cast<long>(found.size));
        exif->add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &value);
        datum = exif->findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    }
    if (datum == exif->end() || static_cast<size_t>(datum->size()) != found.size)
        return gNoteAsBytes();
    std::vector<Exiv2::byte> bytes(found.size);
    datum->copy(bytes.data(), Exiv2::littleEndian);
    if (!std::equal(bytes.begin(), bytes.end(), from + found.at))
        return gNoteAsBytes();
    // Sub-directories just past the note's size travel with it, the note
    // grown to hold them (facts.carriedNote). Exiv2 takes a value outside
    // the note from the block around it. A directory that does not fit the
    // note shows no reader a value of it where it stands: the note goes as
    // it came.
    const gPlacedMakerNote& note = facts.carriedNote;
    const bool grown = note.size > found.size;
    const bool countsFromHeader = gMakerNoteCountsFromHeader(note.layout);
    if ((countsFromHeader || note.layout.baseUnknown) && !facts.canBeRebased)
    {
        if (!read && facts.directoryFits)
            gEraseKey<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Photo.MakerNote");
        return gNoteAsBytes();
    }
    if (read && note.little != writtenLittle)
        return gNoteAsBytes();
    for (Exiv2::ExifData::iterator tag = exif->begin(); tag != exif->end();)
    {
        const std::string group = tag->groupName();
        tag = Exiv2::ExifTags::isMakerGroup(group) || group == "MakerNote" ? exif->erase(tag) : std::next(tag);
    }
    // A preview stored beside the note does not travel with it: the
    // pointer to it is taken out rather than left pointing at other bytes.
    if (facts.carriedBytesChanged || grown)
    {
        Exiv2::DataValue value(Exiv2::undefined);
        value.read(facts.carriedBytes.data(), static_cast<long>(facts.carriedBytes.size()));
        exif->findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"))->setValue(&value);
    }
    gNoteAsBytes carried;
    carried.carried = true;
    carried.from = note;
    carried.offsetsFound = facts.offsetsFound;
    carried.offsets = facts.offsets;
    return carried;
}

} // namespace

gNoteAsBytes gCarryMakerNoteAsBytes(Exiv2::ExifData* exif, const unsigned char* from, size_t fromSize,
                                    const gCameraDataFacts& facts, bool writtenLittle)
{
    gNoteAsBytes note = CarryMakerNoteAsBytes(exif, from, facts, writtenLittle);
    note.source = from;
    note.sourceSize = fromSize;
    note.sourceHasNote = facts.hasMakerNote;
    note.sourceNote = facts.makerNote;
    return note;
}

gNoteAsBytes gCarryMakerNoteAsBytes(Exiv2::ExifData* exif, const unsigned char* from, size_t fromSize,
                                    bool writtenLittle)
{
    return gCarryMakerNoteAsBytes(exif, from, fromSize, gFindCameraDataFacts(from, fromSize), writtenLittle);
}

gNoteAsBytes gCarryMakerNoteAsBytes(Exiv2::ExifData* exif, const unsigned char* from, size_t fromSize,
                                    const gPlacedMakerNote* placed, bool writtenLittle)
{
    return gCarryMakerNoteAsBytes(exif, from, fromSize, gCameraDataFactsOfNote(from, fromSize, placed), writtenLittle);
}

// False when the note carried as its bytes is not found whole in `written`
// or cannot be re-based there. Its preview pointers that no longer point at
// the bytes they did are taken out, however the note was written. The
// written note is found once: re-based, it reads as the source's did, at
// its new place.
bool gRebaseCarriedMakerNote(const gNoteAsBytes& note, unsigned char* written, size_t size)
{
    if (!note.carried && !note.sourceHasNote)
        return true;
    // Where Exiv2 put the note is looked for once: its layout and its
    // offsets were found before the write.
    gPlacedMakerNote now;
    const bool found = written && gFindPlacedMakerNote(written, size, &now);
    const bool rebase = note.carried && gMakerNoteCountsFromHeader(note.from.layout);
    if (note.carried &&
        !(found && now.size == note.from.size &&
          (!rebase || (note.offsetsFound && gMoveMakerNoteOffsets(written, size, note.from, note.offsets, now.at)))))
        return false;
    if (found && rebase)
    {
        now.layout = note.from.layout;
        now.little = note.from.little;
    }
    // Exiv2 keeps the number of a pointer it does not know, in a note it
    // writes anew, and the bytes of a preview beside a note only for some
    // makes.
    if (found && note.sourceHasNote && note.source)
        gLeaveOutPreviewsNotCarried(note.source, note.sourceSize, note.sourceNote, written, size, now);
    return true;
}
