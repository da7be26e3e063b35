/*
 * Pure rules on tags, kinds and depth: no bytes are read and no state is kept, so the answers
 * depend on the arguments alone. The kind told for one directory is what the next question about
 * its own entries is asked with.
 */
#include "image/tiff/tiff_pointer_rules.h"

#include <tiff.h>

bool gNamesDirectories(gDirectoryKind kind, gMaker maker, uint32_t tag, uint32_t type, gDirectoryKind* named)
{
    // All three types hold four-byte values; for another type `named` stays unwritten.
    if (type != TIFF_LONG && type != TIFF_SLONG && type != TIFF_IFD)
        return false;
    *named = tag == TIFFTAG_EXIFIFD  ? gDirectoryKind::Exif
             : tag == TIFFTAG_SUBIFD ? gDirectoryKind::SubImage
                                     : gDirectoryKind::Other;
    // `named` may be set even when the answer is false, so it counts only on true.
    switch (kind)
    {
    // A GPS directory is told as Other, from which no pointer is followed.
    case gDirectoryKind::Main:
        return tag == TIFFTAG_EXIFIFD || tag == TIFFTAG_GPSIFD || tag == TIFFTAG_SUBIFD;
    case gDirectoryKind::SubImage:
        return tag == TIFFTAG_SUBIFD;
    case gDirectoryKind::Exif:
        return tag == TIFFTAG_INTEROPERABILITYIFD;
    case gDirectoryKind::MakerNote:
        *named = gDirectoryKind::MakerNote;
        // A Nikon note's preview; an Olympus note's equipment, camera
        // settings and the like.
        if (maker == gMaker::Nikon)
            return tag == 0x0011;
        if (maker == gMaker::Olympus)
            return tag == 0x2010 || tag == 0x2020 || tag == 0x2030 || tag == 0x2031 || tag == 0x2040 || tag == 0x2050 ||
                   tag == 0x3000 || tag == 0x4000 || tag == 0x5000;
        return false;
    case gDirectoryKind::Other:
        return false;
    }
    return false;
}

// The parent matters as much as the tag: an EXIF pointer outside the first directory gives Other.
gTiffGroup gGroupNamedBy(gTiffGroup parent, uint32_t tag)
{
    if (parent == gTiffGroup::First && tag == TIFFTAG_EXIFIFD)
        return gTiffGroup::Exif;
    if (parent == gTiffGroup::First && tag == TIFFTAG_GPSIFD)
        return gTiffGroup::Gps;
    if (parent == gTiffGroup::Exif && tag == TIFFTAG_INTEROPERABILITYIFD)
        return gTiffGroup::Interoperability;
    if (parent == gTiffGroup::Exif && tag == EXIFTAG_MAKERNOTE)
        return gTiffGroup::MakerNote;
    return gTiffGroup::Other;
}

// A second chained directory has depth 1 and its sub-image depth 2; a third chained one, also at
// 2, is refused.
bool gHoldsPictures(gDirectoryKind kind, int depth)
{
    return (kind == gDirectoryKind::Main && depth <= 1) || (kind == gDirectoryKind::SubImage && depth <= 2);
}
