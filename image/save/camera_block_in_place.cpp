/*
 * Lays out a saved 16-bit grey TIFF in memory, around a camera's EXIF block when there is one to
 * carry. The block is only pointed to; the new header, directories and values collect in `head`. A
 * directory that links another needs its offset, so the linked ones are appended first: GPS, then
 * interoperability, then EXIF, and the first directory last. Each append answers with an offset,
 * or 0 for failure, which ends the layout. The header receives the first directory's offset at the
 * end, and the strip fields stay open for the caller.
 */
#include "image/save/camera_block_in_place.h"

#include "image/tiff/tiff_bytes.h"
#include "image/tiff/tiff_directory_writer.h"

#include <tiff.h>

#include <cstdint>

namespace
{

constexpr uint16_t kUncalibrated = 0xFFFF;

// A TIFF rational is two 32-bit numbers, numerator first. Both are put in the file's byte order
// here, before the directory receives them as plain bytes.
void PutRational(gTiffDirectoryWriter* directory, uint16_t tag, const gTiffRational& rational, bool little)
{
    unsigned char bytes[8];
    gWritableTiffBytes value(bytes, sizeof bytes, little);
    value.PutU32(0, rational.numerator);
    value.PutU32(4, rational.denominator);
    directory->PutBytes(tag, TIFF_RATIONAL, bytes, sizeof bytes);
}

// The first directory's entries that describe the saved picture: 16-bit
// grey samples, uncompressed, in strips. The strips' entries have their
// count and no value yet: their values are the caller's (gLaidOutTiff::SetStrips).
gTiffDirectoryWriter PictureDirectory(const gSavedPicture& picture, bool little)
{
    gTiffDirectoryWriter directory(little);
    directory.PutNumber(TIFFTAG_SUBFILETYPE, TIFF_LONG, 0);
    directory.PutNumber(TIFFTAG_IMAGEWIDTH, TIFF_LONG, picture.width);
    directory.PutNumber(TIFFTAG_IMAGELENGTH, TIFF_LONG, picture.height);
    directory.PutNumber(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 16);
    directory.PutNumber(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE);
    directory.PutNumber(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK);
    directory.PutNumber(TIFFTAG_FILLORDER, TIFF_SHORT, FILLORDER_MSB2LSB);
    directory.PutNumber(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1);
    directory.PutNumber(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, picture.rowsPerStrip);
    directory.PutNumber(TIFFTAG_PLANARCONFIG, TIFF_SHORT, PLANARCONFIG_CONTIG);
    directory.PutNumber(TIFFTAG_RESOLUTIONUNIT, TIFF_SHORT, picture.resolutionUnit);
    directory.PutNumber(TIFFTAG_SAMPLEFORMAT, TIFF_SHORT, SAMPLEFORMAT_UINT);
    for (const uint16_t tag : {TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS})
    {
        gTiffEntry strips;
        strips.tag = tag;
        // LONG matches SetStrips, which later writes a 32-bit number into the value field of each
        // of these entries.
        strips.type = TIFF_LONG;
        strips.count = picture.Strips();
        directory.Put(strips);
    }
    PutRational(&directory, TIFFTAG_XRESOLUTION, picture.xResolution, little);
    PutRational(&directory, TIFFTAG_YRESOLUTION, picture.yResolution, little);
    if (!picture.profile.empty())
        directory.PutBytes(TIFFTAG_ICCPROFILE, TIFF_UNDEFINED, picture.profile.data(), picture.profile.size());
    return directory;
}

// A directory of the plan, its values where the camera put them.
gTiffDirectoryWriter Planned(const std::vector<gTiffEntry>& planned, bool little)
{
    gTiffDirectoryWriter directory(little);
    for (const gTiffEntry& entry : planned)
        directory.Put(entry);
    return directory;
}

// The EXIF directory as the plan has it, for the saved pixels, with the
// interoperability directory written before it; 0 when it would not fit.
uint32_t WriteExifDirectory(const gCameraBlockPlan& plan, const gSavedPicture& picture, bool little, uint64_t skipped,
                            std::vector<unsigned char>* saved)
{
    gTiffDirectoryWriter exif = Planned(plan.exif, little);
    if (plan.exifStatesPixels)
    {
        // The size comes from the saved picture, since the camera's own figures may describe other
        // dimensions.
        exif.PutNumber(EXIFTAG_PIXELXDIMENSION, TIFF_LONG, picture.width);
        exif.PutNumber(EXIFTAG_PIXELYDIMENSION, TIFF_LONG, picture.height);
        exif.PutNumber(EXIFTAG_COLORSPACE, TIFF_SHORT, kUncalibrated);
    }
    if (!plan.interoperability.empty())
    {
        const uint32_t at = Planned(plan.interoperability, little).AppendTo(saved, skipped);
        // Offset 0 is where the file's header stands, so no directory can lie there and 0 is free
        // to signal failure.
        if (at == 0)
            return 0;
        exif.PutNumber(TIFFTAG_INTEROPERABILITYIFD, TIFF_LONG, at);
    }
    return exif.AppendTo(saved, skipped);
}

} // namespace

// `saved` is reset first, so a call that failed can be repeated with other parts, as
// gWritePhotoMetadata does without the block. After false its contents are incomplete. `saved`
// keeps the pointer to the block, which must therefore outlive it.
bool gLayOutAroundCameraBlock(const gSavedPicture& picture, bool little, const gCameraBlockParts& parts,
                              gLaidOutTiff* saved)
{
    *saved = gLaidOutTiff();
    saved->little = little;
    gTiffDirectoryWriter first = PictureDirectory(picture, little);
    // A block shorter than the 8 bytes of a TIFF header counts as none; otherwise the subtraction
    // of 8 below would wrap around.
    const bool hasBlock = parts.block && parts.plan && parts.block->size() >= 8;
    // The block's values are not rewritten, and a TIFF has one byte order for the whole file, so
    // the two must agree.
    if (hasBlock && gTiffBytes(parts.block->data(), parts.block->size()).Little() != little)
        return false;
    const gTiffBytes block =
        hasBlock ? gTiffBytes(parts.block->data(), parts.block->size(), parts.hole) : gTiffBytes(nullptr, 0);
    // Classic TIFF offsets have 32 bits, so a block reaching past this limit is refused before
    // anything is placed behind it. A hole whose size the view reports differently from the one
    // given is refused as well.
    if (hasBlock && (block.Size() > 0xFFFFFFF0u || block.Hole().bytes != parts.hole.bytes))
        return false;

    // The block stands at the start, the file's header in place of its
    // own; what is written anew follows it.
    std::vector<unsigned char>& head = saved->head;
    // The 8 bytes are reserved before any append, so that directories start behind the header.
    // Bytes 4 to 7 stay zero until the first directory's offset is known.
    head.assign(8, 0);
    gWritableTiffBytes header(head.data(), head.size(), little);
    // Both bytes of the mark are equal, II or MM, so it reads the same whichever order it is
    // written in.
    header.PutU16(0, little ? 0x4949 : 0x4D4D);
    header.PutU16(2, 42);
    // The distance from an index in `head` to its place in the file. For a block of 1000 bytes it
    // is 992, so index 8 of `head` lands at offset 1000, just behind the block.
    const uint64_t skipped = hasBlock ? block.Size() - 8 : 0;
    if (hasBlock)
    {
        const gCameraBlockPlan& plan = *parts.plan;
        saved->block = parts.block;
        saved->blockHole = block.Hole();
        saved->tailAt = block.Size();
        // The plan's ranges are all held: none reaches into the hole.
        for (const gBlockRange& range : plan.cleared)
            if (range.from < range.to && block.Fits(range.from, range.to - range.from))
                saved->cleared.push_back(range);
        // The picture's own entries hold.
        for (const gTiffEntry& entry : plan.first)
            if (!first.Has(entry.tag))
                first.Put(entry);
        if (!plan.gps.empty())
        {
            const uint32_t at = Planned(plan.gps, little).AppendTo(&head, skipped);
            if (at == 0)
                return false;
            first.PutNumber(TIFFTAG_GPSIFD, TIFF_LONG, at);
        }
        // The EXIF directory is written even when the plan has no entries for it, because the
        // pixel size or the interoperability link needs a place.
        if (!plan.exif.empty() || !plan.interoperability.empty() || plan.exifStatesPixels)
        {
            const uint32_t at = WriteExifDirectory(plan, picture, little, skipped, &head);
            if (at == 0)
                return false;
            first.PutNumber(TIFFTAG_EXIFIFD, TIFF_LONG, at);
        }
    }
    first.PutNumber(TIFFTAG_ORIENTATION, TIFF_SHORT, 1);
    // Both tags are removed after the plan's entries went in, so that an empty packet leaves no
    // camera entry behind.
    first.Remove(TIFFTAG_XMLPACKET);
    first.Remove(TIFFTAG_RICHTIFFIPTC);
    if (!parts.xmp.empty())
        first.PutBytes(TIFFTAG_XMLPACKET, TIFF_BYTE, reinterpret_cast<const unsigned char*>(parts.xmp.data()),
                       parts.xmp.size());
    if (!parts.iptc.empty())
        first.PutBytes(TIFFTAG_RICHTIFFIPTC, TIFF_LONG, parts.iptc.data(), parts.iptc.size());
    const uint32_t firstAt = first.AppendTo(&head, skipped);
    if (firstAt == 0)
        return false;
    // A new view is needed, because the appends have grown `head` and may have moved its storage
    // since `header` was made.
    gWritableTiffBytes(head.data(), head.size(), little).PutU32(4, firstAt);
    // Asked after the append, when the entries have their places. These are positions in `head`,
    // not file offsets, as SetStrips expects.
    saved->stripOffsetsField = first.FieldAt(TIFFTAG_STRIPOFFSETS);
    saved->stripByteCountsField = first.FieldAt(TIFFTAG_STRIPBYTECOUNTS);
    return true;
}
