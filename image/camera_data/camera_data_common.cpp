#include "image/camera_data/camera_data_common.h"

#include "image/camera_data/iptc_structure_check.h"
#include "image/camera_data/xmp_property_count.h"

#include <mutex>

namespace
{

void LockXmpToolkit(void* mutex, bool lock)
{
    if (lock)
        static_cast<std::recursive_mutex*>(mutex)->lock();
    else
        static_cast<std::recursive_mutex*>(mutex)->unlock();
}

} // namespace

// Exiv2 reports what it skips on stderr; the results here say what failed.
// Its XMP parser's first initialisation is not safe on two threads at once
// (saves run on worker threads): it happens once, under the guard of a
// function-local static, and hands the XMP toolkit the lock it takes when
// threads register namespaces.
void gQuietExiv2()
{
    static std::recursive_mutex xmpToolkit;
    static const bool ready = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpToolkit);
    }();
    (void)ready;
}

// The bounds on the properties, counted from the packet's text: what the
// process that receives the packet checks before Exiv2 reads it, so the
// process that reads the file carries no packet that fails them. A count
// that cannot be completed (its memory refused) fails.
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
