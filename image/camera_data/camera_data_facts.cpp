/*
 * Gathers what is known of the makers' note of an EXIF block in a fixed order: the note is
 * located, measured, checked at its grown size, then copied. Previews are taken out of that copy
 * alone; the source block is only read.
 */
#include "image/camera_data/camera_data_facts.h"

#include "image/tiff/tiff_bytes.h"

gCameraDataFacts gFindCameraDataFacts(const unsigned char* exif, size_t size)
{
    gPlacedMakerNote placed;
    const bool hasNote = exif && gFindPlacedMakerNote(exif, size, &placed);
    return gCameraDataFactsOfNote(exif, size, hasNote ? &placed : nullptr);
}

gCameraDataFacts gCameraDataFactsOfNote(const unsigned char* exif, size_t size, const gPlacedMakerNote* placed)
{
    gCameraDataFacts facts;
    if (!exif || !gTiffBytes(exif, size).HasHeader())
        return facts;
    facts.exifBigEndian = !gTiffBytes(exif, size).Little();
    if (!placed)
        return facts;
    facts.hasMakerNote = true;
    facts.makerNote = *placed;
    const unsigned char* note = exif + facts.makerNote.at;
    facts.carriedNote = facts.makerNote;
    // The extent is 0 when the note's offsets cannot all be followed, so the declared size then
    // stands.
    const size_t extent = gMakerNoteExtent(note, size - facts.makerNote.at, facts.makerNote);
    if (extent > facts.makerNote.size)
        facts.carriedNote.size = extent;
    facts.canBeRebased = gMakerNoteCanBeRebased(note, facts.carriedNote);
    facts.directoryFits = gMakerNoteDirectoryFits(note, facts.carriedNote);
    facts.carriedBytes.assign(note, note + facts.carriedNote.size);
    // This comes before the offsets are collected: taking entries out moves those after them,
    // which would leave collected places wrong.
    facts.carriedBytesChanged = gLeaveOutPreviewsBesideNote(facts.carriedBytes.data(), facts.carriedNote) > 0;
    facts.offsetsFound = gFindMakerNoteOffsets(facts.carriedBytes.data(), facts.carriedNote, &facts.offsets);
    return facts;
}
