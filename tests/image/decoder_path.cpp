// The image tests decode through the program that the build puts beside the
// application, not beside the tests.

#include "image/image.h"

namespace
{
const bool decoderPathSet = [] {
    gImage::SetDecoderPath(MZ_BUILD_DIR "/app/mezzotone-decode");
    return true;
}();
} // namespace
