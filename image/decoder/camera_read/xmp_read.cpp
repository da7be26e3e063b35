#include "image/decoder/camera_read/xmp_read.h"

#include "image/camera_data/camera_data_common.h"
#include "image/decoder/camera_read/xmp_correction.h"

#include <new>
#include <string>

namespace
{

// Why a packet is not carried (gPhotoMetadataLeftOut bits), 0 when it is:
// over the bound of its bytes, or of what its text shows.
unsigned OverBounds(const std::string& packet)
{
    if (packet.size() > kMaxCarriedXmpBytes)
        return kLeftOutXmpTooLarge;
    return gXmpTextLeftOut(packet);
}

// Exiv2's answer, 0 when it read or wrote the packet; its exceptions but a
// lack of memory answer too.
template <class Work> int Exiv2Answer(Work work)
{
    try
    {
        return work();
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        return -1;
    }
}

} // namespace

gReadXmp gReadXmpPacket(const gFoundXmpPacket& found)
{
    gReadXmp read;
    switch (found.found)
    {
    case gXmpPacketFound::None:
        return read;
    case gXmpPacketFound::TooLarge:
        read.leftOut = kLeftOutXmpTooLarge;
        return read;
    case gXmpPacketFound::Damaged:
        read.leftOut = kLeftOutXmpUnreadable;
        return read;
    case gXmpPacketFound::Found:
        break;
    }
    read.leftOut = OverBounds(found.packet);
    if (read.leftOut == 0 && Exiv2Answer([&] { return Exiv2::XmpParser::decode(read.parsed, found.packet); }) != 0)
    {
        read.parsed.clear();
        read.leftOut = kLeftOutXmpUnreadable;
    }
    return read;
}

void gCarryXmp(const gReadXmp& xmp, unsigned width, unsigned height, gPhotoMetadata* read)
{
    read->xmp.clear();
    read->leftOut |= xmp.leftOut;
    if (xmp.leftOut != 0 || xmp.parsed.empty())
        return;
    Exiv2::XmpData corrected(xmp.parsed);
    std::string encoded;
    if (Exiv2Answer([&] {
            gCorrectXmp(&corrected, width, height);
            return Exiv2::XmpParser::encode(encoded, corrected);
        }) != 0)
    {
        read->leftOut |= kLeftOutXmpUnreadable;
        return;
    }
    // What the loader's check would refuse is left out here, and named.
    if (encoded.size() > kMaxCarriedXmpBytes)
        read->leftOut |= kLeftOutXmpTooLarge;
    else if (const unsigned refused = gXmpSentLeftOut(encoded))
        read->leftOut |= refused;
    else
        read->xmp.swap(encoded);
}
