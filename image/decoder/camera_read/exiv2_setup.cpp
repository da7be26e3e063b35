#include "image/decoder/camera_read/exiv2_setup.h"

#include <exiv2/exiv2.hpp>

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

// Exiv2 reports what it skips on stderr; the results of the read say what
// was left out. Its XMP parser's first initialisation is not safe on two
// threads at once: it happens once, under the guard of a function-local
// static, and hands the XMP toolkit the lock it takes when threads register
// namespaces.
void gQuietExiv2()
{
    static std::recursive_mutex xmpToolkit;
    static const bool ready = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpToolkit);
    }();
    (void)ready;
}
