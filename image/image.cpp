#include "image/image.h"
#include "image/bilinear_sample.h"
#include "image/camera_data/photo_metadata.h"
#include "image/save/save_tiff.h"

#include <FreeImage.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// Counts the images in existence. The static images below raise it during
// static initialisation and keep it above 0 until exit, so FreeImage is
// initialised once and images made while the program runs never restart it.
std::atomic<int> gImageCount{0};

// Lets gImage::LoadRawMasked read files that are not plain pixel dumps.
constexpr unsigned char kRawMask = 0xA5;

struct gFileCloser
{
    void operator()(FILE* file) const
    {
        std::fclose(file);
    }
};
using gFileHandle = std::unique_ptr<FILE, gFileCloser>;

size_t RawByteCount(const gImage& image)
{
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return 0;
    return static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight()) *
           static_cast<size_t>(image.GetBytesPerPixel());
}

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

// On failure errno tells why (ECANCELED: a progress answer stopped it).
bool gImage::SaveTiff16(const gImage* grey, const char* path, cmsHPROFILE profile) const
{
    return SaveTiff16(grey, path, profile, nullptr);
}

bool gImage::SaveTiff16(const gImage* grey, const char* path, cmsHPROFILE profile,
                        const std::function<void()>& rowsRead) const
{
    // Anything but a valid 16-bit grey image goes to the save as no rows,
    // which it refuses once it has asked its first progress question.
    gGreyRows16 rows;
    if (grey && grey->GetBytesPerPixel() == 2 && grey->IsValid())
    {
        rows.width = grey->GetWidth();
        rows.height = grey->GetHeight();
        rows.row = [grey](int y) { return static_cast<const unsigned short*>(grey->GetPixelPtr(y, 0)); };
    }
    const int cause = gSaveGreyTiff16(rows, path, profile, m_carried, rowsRead);
    errno = cause;
    return cause == 0;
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

bool gImage::LoadRaw(const char* path)
{
    if (!GetData())
        return false;
    gFileHandle file(std::fopen(path, "rb"));
    if (!file)
        return false;
    const size_t count = RawByteCount(*this);
    return std::fread(GetData(), 1, count, file.get()) == count;
}

bool gImage::LoadRawMasked(const char* path)
{
    if (!GetData())
        return false;
    gFileHandle file(std::fopen(path, "rb"));
    if (!file)
        return false;
    unsigned char* bytes = static_cast<unsigned char*>(GetData());
    const size_t count = RawByteCount(*this);
    for (size_t i = 0; i < count; ++i)
    {
        const int c = std::fgetc(file.get());
        if (c == EOF)
            return false;
        bytes[i] = static_cast<unsigned char>(c) ^ kRawMask;
    }
    return true;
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
