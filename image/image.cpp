#include "image/image.h"
#include "image/bilinear_sample.h"
#include "image/camera_data/photo_metadata.h"

#include <FreeImage.h>

#include <atomic>
#include <cstring>

namespace
{

// Counts the images in existence. The static images below raise it during
// static initialisation and keep it above 0 until exit, so FreeImage is
// initialised once and images made while the program runs never restart it.
std::atomic<int> gImageCount{0};

} // namespace

gImage::gImage()
{
    if (gImageCount.fetch_add(1) == 0)
        FreeImage_Initialise(FALSE);
}

gImage::~gImage()
{
    if (m_profile)
        cmsCloseProfile(m_profile);
    if (gImageCount.fetch_sub(1) == 1)
        FreeImage_DeInitialise();
}

int gImage::GetInstanceCount()
{
    return gImageCount.load();
}

int gImage::GetWidth() const
{
    return m_width;
}
void gImage::SetWidth(int width)
{
    m_width = width;
}
int gImage::GetHeight() const
{
    return m_height;
}
void gImage::SetHeight(int height)
{
    m_height = height;
}
int gImage::GetStride() const
{
    return m_stride;
}

int gImage::GetGray(const void*) const
{
    return 0;
}

void gImage::SetProfile(cmsHPROFILE profile)
{
    if (m_profile && m_profile != profile)
        cmsCloseProfile(m_profile);
    m_profile = profile;
}

int gImage::Lerp(float a, float b, float t)
{
    return gLerpTruncated(a, b, t);
}

void gImage::GetMagnifiedPixel(int x, int y, void* out) const
{
    const float f = 1.0f / m_zoom;
    GetPixel(static_cast<int>(static_cast<float>(x) * f), static_cast<int>(static_cast<float>(y) * f), out);
}
