// The fast path to the resampling kernels, and the transposition.

#include <cstddef>

#include "image/image.h"
#include "resample/resize.h"

namespace
{

typedef gResizeStatus (*gResizeEntry)(const void*, gResizeSize, int, const gResizeRect*, void*, int, gResizeSize,
                                      double, double, gResizeInterpolation);

gResizeEntry EntryFor(int bytesPerPixel)
{
    switch (bytesPerPixel)
    {
    case 1:
        return gResizeGray8;
    case 2:
        return gResizeGray16;
    case 4:
        return gResizeARGB8;
    case 8:
        return gResizeARGB16;
    default:
        return nullptr;
    }
}

} // namespace

bool gImage::ResizeFast(const gImage* source, bool cubic, const wxRect* rect)
{
    if (!source || source->GetBytesPerPixel() != GetBytesPerPixel())
        return false;
    const gResizeEntry resize = EntryFor(GetBytesPerPixel());
    if (!resize)
        return false;

    const wxRect r = rect ? *rect : wxRect(0, 0, source->GetWidth(), source->GetHeight());
    // The kernels clip a rectangle that reaches past the source and then fill
    // only the matching part of the destination, yet report success: such a
    // rectangle is left to the callers' own resampling, which writes it all.
    if (r.width <= 0 || r.height <= 0 || r.x < 0 || r.y < 0 || r.width > source->GetWidth() - r.x ||
        r.height > source->GetHeight() - r.y)
        return false;
    const gResizeRect area{r.x, r.y, r.width, r.height};
    const double xFactor = static_cast<double>(m_width) / static_cast<double>(r.width);
    const double yFactor = static_cast<double>(m_height) / static_cast<double>(r.height);
    const gResizeInterpolation kind = cubic ? ResizeCubic : ResizeSuper;
    return resize(source->GetData(), gResizeSize{source->GetWidth(), source->GetHeight()}, source->GetStride(), &area,
                  GetData(), m_stride, gResizeSize{m_width, m_height}, xFactor, yFactor, kind) == ResizeOk;
}

bool gImage::Transpose()
{
    if (GetBytesPerPixel() != 1 || !GetData())
        return false;
    gImageGray<unsigned char> turned;
    turned.Create(m_height, m_width);
    if (!turned.IsValid())
        return false;
    unsigned char* target = static_cast<unsigned char*>(turned.GetData());
    const ptrdiff_t targetStride = turned.GetStride();
    for (int i = 0; i < m_height; ++i)
    {
        const unsigned char* row = static_cast<const unsigned char*>(GetPixelPtr(i, 0));
        for (int j = 0; j < m_width; ++j)
            target[j * targetStride + i] = row[j];
    }
    // The adoption hands over the temporary's profile: give it this image's own.
    turned.SetProfile(m_profile);
    turned.m_profileName = m_profileName;
    turned.m_profileDescription = m_profileDescription;
    m_profile = nullptr;
    return Adopt(&turned);
}
