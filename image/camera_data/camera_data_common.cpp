#include "image/camera_data/camera_data_common.h"

#include "image/camera_data/iptc_structure_check.h"
#include "image/camera_data/xmp_packet_text.h"
#include "image/camera_data/xmp_property_count.h"

namespace
{

// What the XMP parser writes outside rdf:RDF's content: x:xmpmeta with its
// namespace declaration and its toolkit's name, rdf:RDF with its
// declaration.
constexpr size_t kMostOutsideRdfWritten = 5;
// The namespaces it declares beside those the properties are named in: the
// packet's own and RDF's.
constexpr size_t kOwnNamespacesWritten = 2;

unsigned LeftOutByCount(const gXmpPropertyCount& counted)
{
    // Entities the text does not show: Exiv2 refuses a document type.
    if (counted.declaration)
        return kLeftOutXmpUnreadable;
    if (counted.depth > kMaxCarriedXmpDepth)
        return kLeftOutXmpTooDeep;
    const bool within = counted.nodes <= kMaxCarriedXmpNodes && counted.lookups <= kMaxCarriedXmpLookups &&
                        counted.namespaces <= kMaxCarriedXmpNamespaces &&
                        counted.namespaceBytes <= kMaxCarriedXmpNamespaceBytes;
    return within ? 0u : unsigned(kLeftOutXmpTooManyProperties);
}

} // namespace

// The bounds counted from the packet's text, which the decoding process
// holds a packet it finds to before Exiv2 reads it, and the loader's check
// every packet sent. A count that cannot be completed (its memory refused)
// fails.
unsigned gXmpTextLeftOut(const std::string& packet)
{
    try
    {
        return LeftOutByCount(gCountXmpProperties(packet));
    }
    catch (...)
    {
        return kLeftOutXmpTooManyProperties;
    }
}

unsigned gXmpSentLeftOut(const std::string& packet)
{
    if (!gXmpPacketTextSound(packet))
        return kLeftOutXmpUnreadable;
    try
    {
        const gXmpPropertyCount counted = gCountXmpProperties(packet);
        if (const unsigned over = LeftOutByCount(counted))
            return over;
        const bool written = counted.outside <= kMostOutsideRdfWritten &&
                             counted.declarations <= kMaxCarriedXmpNamespaces + kOwnNamespacesWritten;
        return written ? 0u : unsigned(kLeftOutXmpUnreadable);
    }
    catch (...)
    {
        return kLeftOutXmpTooManyProperties;
    }
}

// Why the IPTC datasets are not carried (gPhotoMetadataLeftOut bits), 0
// when they are.
unsigned gIptcLeftOut(const std::vector<unsigned char>& iptc)
{
    size_t datasets = 0;
    if (iptc.empty())
        return 0;
    if (!gIptcStructureSound(iptc.data(), iptc.size(), &datasets))
        return kLeftOutIptcDamaged;
    return datasets > kMaxCarriedIptcDatasets ? unsigned(kLeftOutIptcTooManyDatasets) : 0u;
}
