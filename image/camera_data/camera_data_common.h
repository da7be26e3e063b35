#pragma once
// What reading the camera data, checking them on receipt and writing them
// share: Exiv2's setting up and the structure checks both processes hold.
// Exiv2's exceptions pass through these.

#include "image/camera_data/photo_metadata.h"

#include <exiv2/exiv2.hpp>

#include <cstddef>
#include <string>
#include <vector>

// Exiv2's messages muted and its XMP toolkit started, once for the process.
void gQuietExiv2();

// Every datum of the key `name`.
template <class Data, class Key> void gEraseKey(Data* data, const char* name)
{
    typename Data::iterator found = data->findKey(Key(name));
    while (found != data->end())
    {
        data->erase(found);
        found = data->findKey(Key(name));
    }
}

// The XMP property bounds, counted from the packet's text before Exiv2
// reads it.
bool gXmpTextWithinBounds(const std::string& packet);
// Which of them the packet breaks (gPhotoMetadataLeftOut bits: the nesting
// depth, else the rest), 0 when it breaks none.
unsigned gXmpTextLeftOut(const std::string& packet);

// Why the IPTC datasets are not carried (gPhotoMetadataLeftOut bits), 0
// when they are.
unsigned gIptcLeftOut(const std::vector<unsigned char>& iptc);
