#pragma once
// A FreeImage bitmap owned by the code that made it: unloaded when it goes.

#include <FreeImage.h>

#include <memory>

struct gBitmapUnloader
{
    void operator()(FIBITMAP* bitmap) const
    {
        FreeImage_Unload(bitmap);
    }
};
using gBitmap = std::unique_ptr<FIBITMAP, gBitmapUnloader>;
