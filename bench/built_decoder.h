#pragma once
// The benchmarks load pictures through the decoding program that the build
// places beside the application.

#include "engine/platform_paths.h"
#include "image/image.h"

#include <wx/string.h>

inline void gUseBuiltDecoder()
{
    wxString programFolder;
    gGetProgramFolder(&programFolder);
    gImage::SetDecoderPath((programFolder + "../app/mezzotone-decode").utf8_str().data());
}
