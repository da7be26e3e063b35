#pragma once
// Reading the XMP packet the decoding process found (xmp_packet_find.h):
// bounded by its bytes and by what its text shows an XML parser would build
// (gXmpTextLeftOut), before Exiv2 parses it; then carried as Exiv2 writes it
// anew, corrected for the picture the program saves.

#include "image/camera_data/photo_metadata.h"
#include "image/decoder/camera_read/xmp_packet_find.h"

#include <exiv2/exiv2.hpp>

// What Exiv2 read of a packet found.
struct gReadXmp
{
    Exiv2::XmpData parsed; // empty for none, or none read
    // Why the packet is not carried (gPhotoMetadataLeftOut bits), 0 when it
    // is, or when there was none.
    unsigned leftOut = 0;
};

// The packet bounded, then parsed: one over a bound, damaged, or that
// Exiv2 cannot read is left out (and never parsed when over a bound). Only
// a lack of memory throws (std::bad_alloc).
gReadXmp gReadXmpPacket(const gFoundXmpPacket& found);

// The packet as the saved file carries it, into `read` (`read->xmp`, or why
// it is left out in `read->leftOut`): the properties Exiv2 read, corrected
// for the upright picture of `width` x `height` (gCorrectXmp) and written
// anew, held to the same bounds and to the text the loader takes
// (gXmpSentLeftOut). A packet in which Exiv2 found no property carries
// nothing, and costs no word: nothing is lost.
void gCarryXmp(const gReadXmp& xmp, unsigned width, unsigned height, gPhotoMetadata* read);
