#include "image/camera_data/camera_data_common.h"

#include "image/camera_data/iptc_structure_check.h"
#include "image/camera_data/xmp_property_count.h"

// The bounds on the properties, counted from the packet's text: what the
// loader's check holds the packet to, so that the decoding process sends no
// packet that fails them (and holds one to them before Exiv2 reads it
// there). A count that cannot be completed (its memory refused) fails.
bool gXmpTextWithinBounds(const std::string& packet)
{
    return gXmpTextLeftOut(packet) == 0;
}

unsigned gXmpTextLeftOut(const std::string& packet)
{
    try
    {
        const gXmpPropertyCount counted = gCountXmpProperties(packet);
        if (counted.depth > kMaxCarriedXmpDepth)
            return kLeftOutXmpTooDeep;
        const bool within = counted.all <= kMaxCarriedXmpProperties &&
                            counted.mostTogether <= kMaxCarriedXmpPropertiesTogether &&
                            counted.namespaces <= kMaxCarriedXmpPropertiesTogether &&
                            counted.namespaceBytes <= kMaxCarriedXmpNamespaceBytes;
        return within ? 0u : unsigned(kLeftOutXmpTooManyProperties);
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
