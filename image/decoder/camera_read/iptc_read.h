#pragma once
// The photograph's IPTC datasets as the decoding process takes them: read by
// Exiv2 where the file keeps them, and written again by it for the saved
// file. Runs on the untrusted file; what cannot be carried is named in the
// metadata's `leftOut`.

#include "image/camera_data/photo_metadata.h"
#include "image/decoder/jpeg_segments.h"

#include <exiv2/exiv2.hpp>

#include <vector>

// Datasets Exiv2 read, written again by it into `read->iptc`, or named left
// out when over kMaxCarriedIptcBytes. Nothing for none.
void gTakeIptc(const Exiv2::IptcData& iptc, gPhotoMetadata* read);

// A JPEG's IPTC of which Exiv2 read nothing (it refuses the whole for one
// damaged dataset), from its Photoshop segments as Exiv2 puts them together
// (up to the first that completes their resources, the data of each IPTC
// resource among them): a last dataset that runs past the IPTC's end costs
// only itself, the datasets before it going to `iptc`; other damage costs
// the whole. The gPhotoMetadataLeftOut bits to tell, 0 when there was
// nothing to read.
unsigned gReadDamagedJpegIptc(const std::vector<gJpegSegment>& segments, std::vector<unsigned char>* iptc);

// A TIFF's IPTC, which its first directory may hold twice: the value of its
// IPTC entry (`entry`, TIFFTAG_RICHTIFFIPTC) and the IPTC resource among
// its Photoshop resources (`resources`, TIFFTAG_PHOTOSHOP), either empty for
// none. Of two copies the whole, sound one that holds all of the other is
// carried (one writer counts only part of the record in the entry, and
// gives it whole among its resources); where neither holds the other, the
// sound one of more datasets (the entry's, of as many) is carried and the
// other named left out (kLeftOutIptcOtherCopy). Of one copy, or of a copy
// whose last dataset runs past its end, the whole datasets before that one
// are carried and it is named, as of a JPEG's; other damage costs the copy.
// An entry that reads as no datasets, but does with its bytes swapped in
// fours, is read swapped back (a writer's big-endian TIFFs).
void gReadTiffIptc(const std::vector<unsigned char>& entry, const std::vector<unsigned char>& resources,
                   gPhotoMetadata* read);
