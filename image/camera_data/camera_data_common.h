#pragma once
// The bounds on a photograph's IPTC and XMP that both processes hold: the
// decoding process before Exiv2 parses an XMP packet it found, and before
// it sends them; and the loader's one check of what it sent
// (camera_data_blob.h), which no packet that fails them passes. Nothing
// here throws.

#include "image/camera_data/photo_metadata.h"

#include <cstddef>
#include <string>
#include <vector>

// Which of the XMP's bounds, counted from the packet's text before any XML
// parser reads it (xmp_property_count.h), the packet breaks
// (gPhotoMetadataLeftOut bits): a document type declaration makes it
// unreadable (its entities cannot be counted), else the nesting depth, else
// the rest; 0 when it breaks none.
unsigned gXmpTextLeftOut(const std::string& packet);

// Why the loader's check refuses a packet the decoding process sent
// (gPhotoMetadataLeftOut bits), 0 when it takes it: text no sound decoding
// process sends (gXmpPacketTextSound), a bound of gXmpTextLeftOut broken,
// or more outside rdf:RDF, or more namespace declarations, than the
// decoding process's XMP parser writes (each costs readers of the saved
// file as much as a property, and is none).
unsigned gXmpSentLeftOut(const std::string& packet);

// Why the IPTC datasets are not carried (gPhotoMetadataLeftOut bits), 0
// when they are.
unsigned gIptcLeftOut(const std::vector<unsigned char>& iptc);
