#pragma once
// The colour space a PNG file declares for its pixels.
//
// FreeImage 3.18 does not hand a PNG's embedded profile on (its loader asks
// libpng for the iCCP chunk with a null out-pointer, so libpng answers
// nothing), ignores the sRGB and cHRM chunks, and honours gAMA only by
// bending the pixels towards a display gamma of 2.2 (the decoder tells it not
// to): the PNG's own chunks are read here instead. The bytes are the whole file as read from
// disk and are not trusted: every chunk length is checked against them.

#include "image/colour_profile/icc_profile_check.h"

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The PNG's colour space, in the order a PNG decoder honours its chunks:
// the embedded iCCP profile; else sRGB when the file has an sRGB chunk; else a
// profile built from gAMA and cHRM (gAMA alone: the sRGB primaries and white
// with that gamma; cHRM alone says nothing of the tone curve and is ignored).
// A chunk that cannot be used (a profile LittleCMS does not open,
// impossible chromaticities, a zero gamma) counts as absent. Only the chunks
// before the image data count.
// The profile fits the pixels as they are handed on: `greyPixels` says
// whether they are grey. FreeImage hands some grey PNGs on as colour (grey
// with alpha, for one): their grey space then comes as an RGB profile that
// maps R = G = B exactly as the grey one maps the grey. The profiles built
// here are otherwise grey for grey PNGs and RGB for colour ones; an embedded
// profile is returned as it is (the loader checks that it fits the pixels).
// Null when the bytes are not a PNG or declare no colour space. The caller
// closes the handle with cmsCloseProfile.
// An embedded profile that fails gCheckIccProfile (image/colour_profile/icc_profile_check.h)
// is never opened: null comes back, whatever the other chunks say, and its
// bytes and the check's verdict go to `refused` when given, for the loader
// to leave out and tell; so does a damaged one (a chunk or stream that does
// not give a whole profile), as the check's Damaged, and one whose header
// declares it larger than 16 MB, not inflated. An embedded profile returned
// as it is has its bytes (to its declared length) go to `embeddedBytes` when
// given, so that they need not be written again; the handle then reads from
// those bytes, and is closed before they change or go.
struct gRefusedProfile
{
    // The profile's bytes, to its declared length, or, for a damaged one,
    // those it gave (perhaps none).
    std::vector<unsigned char> bytes;
    gIccProfileCheck check;         // fault None: none was refused by it
    uint64_t declaredPastBound = 0; // the size a profile past 16 MB declares; 0: none
};
cmsHPROFILE gPngColourProfile(const unsigned char* bytes, size_t size, bool greyPixels,
                              gRefusedProfile* refused = nullptr, std::vector<unsigned char>* embeddedBytes = nullptr);

// Where a PNG's iCCP chunk lies (from its length field to its CRC), and the
// length its profile declares in its first word (0 when the chunk holds no
// stream that gives one). False for bytes that are no PNG or hold no such
// chunk before the image data.
struct gPngProfileChunk
{
    size_t offset = 0;
    size_t bytes = 0;
    uint32_t declaredBytes = 0;
};
bool gFindPngProfileChunk(const unsigned char* bytes, size_t size, gPngProfileChunk* found);
