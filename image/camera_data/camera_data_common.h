#pragma once
// The bounds on a photograph's IPTC and XMP that both processes hold: the
// decoding process before it sends them, and the loader's one check of what
// it sent (camera_data_blob.h), which no packet that fails them passes.
// Nothing here throws.

#include "image/camera_data/photo_metadata.h"

#include <cstddef>
#include <string>
#include <vector>

// The XMP property bounds, counted from the packet's text before any XML
// parser reads it.
bool gXmpTextWithinBounds(const std::string& packet);
// Which of them the packet breaks (gPhotoMetadataLeftOut bits: the nesting
// depth, else the rest), 0 when it breaks none.
unsigned gXmpTextLeftOut(const std::string& packet);

// Why the IPTC datasets are not carried (gPhotoMetadataLeftOut bits), 0
// when they are.
unsigned gIptcLeftOut(const std::vector<unsigned char>& iptc);
