#pragma once
// The image family: every raster of the program (photographs, preview proxies,
// the Lab work image, the grain sample, the 16-bit grey render result).
//
//   gImage                      abstract root: geometry, kept bitmap and ICC profile
//   gImageBuffer<T>             pixel buffer of pixel type T, pixel and row access
//   gImageGray<T>, gImageColor<T>  grey and colour pixels: grey value, sampling, resizing
//   gImageVirtual<gLab>         the Lab work image; its sampling operations do nothing
//
// Contract of the family:
// - Code that holds a gImage* tells the pixel type by GetBytesPerPixel():
//   1 and 2 grey, 3 gRGB8, 4 gARGB8, 8 gARGB16, 16 gARGB32, 32 gARGB64, 24 gLab.
// - An owned buffer is zero-filled, top row first, each row padded to a
//   multiple of 8 bytes. A buffer supplied to Create stays the caller's. A
//   mapped buffer (AdoptMapping) has the owned layout and is owned: it is
//   unmapped wherever an owned buffer would be freed.
//   An image always owns its ICC profile and the bitmap kept from loading.
// - Create never reports: callers test IsValid() afterwards.
// - Pixel arguments point to one pixel of the image's own type.
// - The resampling operations are called on the destination, which already has
//   its final size, and read the source through its virtual operations. They
//   convert between pixel sizes (image/pixel_convert.h); a pair of sizes without
//   a conversion leaves the destination as it was. Colour operations read and
//   write red, green and blue only, never alpha.
// - Paths are narrow strings handed to the file system as they are: UTF-8
//   names work whatever the locale.
// - Nothing throws and nothing takes a lock: whoever shares an image between
//   threads guards it.

#include <lcms2.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "image/camera_data/carried_from_source.h"
#include "image/pixel_types.h"

#include <memory>
#include <string>

class gImage
{
public:
    gImage();
    virtual ~gImage();
    gImage(const gImage&) = delete;
    gImage& operator=(const gImage&) = delete;

    virtual int GetWidth() const;
    virtual void SetWidth(int width); // geometry only, the buffer is not touched
    virtual int GetHeight() const;
    virtual void SetHeight(int height); // geometry only
    virtual int GetStride() const;      // bytes from one row to the next

    virtual int GetBytesPerPixel() const = 0;
    virtual void* GetData() const = 0;
    // Null for a row outside the image; the column is not checked.
    virtual void* GetPixelPtr(int row, int column) const = 0;
    // (Re)allocates a zero-filled buffer, or attaches the caller's `buffer` with
    // its `stride` (0: width x bytes per pixel). The old pixels are not kept.
    virtual void Create(int width, int height, void* buffer = nullptr, int stride = 0) = 0;
    // Takes the other image's buffer (with its ownership), geometry, zoom and
    // profile; the other image is left empty. False, and nothing changes, when
    // the pixel types differ.
    virtual bool Adopt(gImage* other) = 0;
    // Takes `bytes` bytes mapped at `mapping` (mmap) as its buffer, holding
    // the pixels `offset` bytes in, in the owned layout. False, with the
    // mapping unmapped and no buffer, when the pixels do not fit in it.
    virtual bool AdoptMapping(int width, int height, void* mapping, size_t bytes, size_t offset) = 0;
    virtual bool IsValid() const = 0;
    virtual void FreeBuffer() = 0;
    // Both do nothing outside the image.
    virtual void SetPixel(int x, int y, const void* pixel) = 0;
    virtual void GetPixel(int x, int y, void* pixel) const = 0;
    // 0..255 or 0..65535 for grey and for gARGB8 and gARGB16 pixels, 0 otherwise.
    virtual int GetGray(const void* pixel) const;

    // Mean of the pixels under [x0, x1) x [y0, y1) in source pixels, every
    // touched pixel counted whole. False, and `out` untouched, when the area
    // lies outside the image.
    virtual bool AverageArea(float x0, float y0, float x1, float y1, void* out) const = 0;
    // Bilinear value at (x, y); positions beyond the edges take the edge pixels.
    // False, and `out` untouched, only for an empty image.
    virtual bool SampleBilinear(float x, float y, void* out) const = 0;
    virtual void GetZoomedAverage(int x, int y, void* out) const = 0;
    virtual void GetZoomedPixel(int x, int y, void* out) const = 0;

    // Fill every destination pixel from `source` starting at the rectangle's
    // origin (null: 0, 0), at xScale and yScale destination pixels per source pixel.
    virtual void ResampleBox(const gImage* source, float xScale, float yScale, const wxRect* rect) = 0;
    virtual void ResampleBilinear(const gImage* source, float xScale, float yScale, const wxRect* rect) = 0;

    // Resize `rect` of `source` (null: the whole source) into this whole image:
    // the fast kernels when they can, otherwise area average for reductions and
    // bilinear for enlargements. True when the fast kernels did the work.
    virtual bool ResizeFrom(const gImage* source, const wxRect* rect) = 0;
    // As ResizeFrom with cubic kernels, falling back to nearest neighbour.
    virtual bool ResizeCubicFrom(const gImage* source, const wxRect* rect) = 0;
    // The resampling kernels only (equal pixel sizes of 1, 2, 4 or 8 bytes);
    // true only when they succeeded. Supersampling refuses enlargements.
    virtual bool ResizeFast(const gImage* source, bool cubic, const wxRect* rect);
    // Exchanges rows and columns of an 8-bit grey image; false for other types
    // or when memory runs out (the image is then unchanged).
    virtual bool Transpose();

    // Reads an image file through FreeImage into a new grey or ARGB image of 8
    // or 16 bits per sample, with its embedded ICC profile when that matches the
    // pixels. Null when the file cannot be read, its format is not accepted
    // (camera raw), or a progress report answers false. The caller owns the image.
    // The decoding runs in a process of its own (mezzotone-decode) under a time
    // and a memory limit: a damaged file that crashes or hangs the decoder only
    // fails to load. Pictures above 500 megapixels are refused.
    static gImage* Load(const char* path);
    // Why the last Load on the calling thread failed, in plain words ("the
    // image is damaged or incomplete"); empty after a load that succeeded.
    static wxString GetLoadError();
    // The decoding program; null or empty: mezzotone-decode beside the running
    // executable.
    static void SetDecoderPath(const char* path);
    // Seconds a load may decode; 0 or less: the default, which grows with the
    // file's size and is far above what any honest file needs.
    static void SetLoadTimeLimit(double seconds);

    // Truncated linear interpolation a + (b - a) t.
    static int Lerp(float a, float b, float t);
    // Area average when no axis enlarges by 1 % or more, bilinear otherwise.
    void ResampleByScale(const gImage* source, const wxRect* rect, float xScale, float yScale);
    // Nearest-neighbour copy between equal pixel sizes (false otherwise), whole
    // rows when both scales are 1. Destination pixels whose source position lies
    // outside the source are left unchanged.
    bool NearestFrom(const gImage* source, const wxRect* rect);
    void GetMagnifiedPixel(int x, int y, void* out) const;

    float GetZoom() const
    {
        return m_zoom;
    }
    bool OwnsBuffer() const
    {
        return m_ownsBuffer;
    }
    // The image's ICC profile, or null (the caller then assumes sRGB).
    cmsHPROFILE GetProfile() const
    {
        return m_profile;
    }
    // Takes ownership of `profile`, closing the one held before.
    void SetProfile(cmsHPROFILE profile);
    const wxString& GetProfileName() const
    {
        return m_profileName;
    }
    const wxString& GetProfileDescription() const
    {
        return m_profileDescription;
    }
    // What Load kept of the photograph's file for the save (resolution and
    // camera data), for a save that streams its rows (gGreyTiffStream).
    const gCarriedFromSource& GetCarriedFromSource() const
    {
        return m_carried;
    }

    // Images in existence; FreeImage stays initialised while it is above 0.
    static int GetInstanceCount();

protected:
    int m_width = 0;
    int m_stride = 0;
    int m_height = 0;
    float m_zoom = 1.0f;
    bool m_ownsBuffer = true;
    // What Load took from the photograph's file for the save: its
    // resolution and camera data.
    gCarriedFromSource m_carried;
    wxString m_profileName;
    wxString m_profileDescription;
    cmsHPROFILE m_profile = nullptr;
};

template <class T> class gImageBuffer : public gImage
{
public:
    ~gImageBuffer() override;

    int GetBytesPerPixel() const override
    {
        return static_cast<int>(sizeof(T));
    }
    void* GetData() const override
    {
        return m_buffer;
    }
    void* GetPixelPtr(int row, int column) const override;
    void Create(int width, int height, void* buffer = nullptr, int stride = 0) override;
    bool Adopt(gImage* other) override;
    bool AdoptMapping(int width, int height, void* mapping, size_t bytes, size_t offset) override;
    bool IsValid() const override
    {
        return m_buffer != nullptr;
    }
    void FreeBuffer() override;
    void SetPixel(int x, int y, const void* pixel) override;
    void GetPixel(int x, int y, void* pixel) const override;
    void GetZoomedAverage(int x, int y, void* out) const override;
    void GetZoomedPixel(int x, int y, void* out) const override;

    // Typed row start, or null for a row outside the image.
    T* GetRow(int row) const
    {
        return static_cast<T*>(GetPixelPtr(row, 0));
    }

protected:
    T* m_buffer = nullptr;
    // The mapping m_buffer lies in, when it is a mapped buffer.
    void* m_mapping = nullptr;
    size_t m_mappingBytes = 0;
};

// Which pixels a resampled pixel of another size converts into.
enum class gPixelFamily
{
    Gray,
    Color
};

// Grey and colour images sample, resample and resize the same way; only the
// family their pixels convert into differs.
template <class T, gPixelFamily Family> class gImageResampled : public gImageBuffer<T>
{
public:
    bool AverageArea(float x0, float y0, float x1, float y1, void* out) const override;
    bool SampleBilinear(float x, float y, void* out) const override;
    void ResampleBox(const gImage* source, float xScale, float yScale, const wxRect* rect) override;
    void ResampleBilinear(const gImage* source, float xScale, float yScale, const wxRect* rect) override;
    bool ResizeFrom(const gImage* source, const wxRect* rect) override;
    bool ResizeCubicFrom(const gImage* source, const wxRect* rect) override;
};

template <class T> class gImageGray : public gImageResampled<T, gPixelFamily::Gray>
{
public:
    int GetGray(const void* pixel) const override;
};

template <class T> class gImageColor : public gImageResampled<T, gPixelFamily::Color>
{
public:
    int GetGray(const void* pixel) const override;
};

// Lab work images are filled by colour transforms, never resampled.
template <class T> class gImageVirtual : public gImageBuffer<T>
{
public:
    bool AverageArea(float, float, float, float, void*) const override
    {
        return false;
    }
    bool SampleBilinear(float, float, void*) const override
    {
        return false;
    }
    void ResampleBox(const gImage*, float, float, const wxRect*) override
    {
    }
    void ResampleBilinear(const gImage*, float, float, const wxRect*) override
    {
    }
    bool ResizeFrom(const gImage*, const wxRect*) override
    {
        return false;
    }
    bool ResizeCubicFrom(const gImage*, const wxRect*) override
    {
        return false;
    }
};

extern template class gImageBuffer<unsigned char>;
extern template class gImageBuffer<unsigned short>;
extern template class gImageBuffer<gRGB8>;
extern template class gImageBuffer<gARGB8>;
extern template class gImageBuffer<gARGB16>;
extern template class gImageBuffer<gARGB32>;
extern template class gImageBuffer<gARGB64>;
extern template class gImageBuffer<gLab>;
extern template class gImageResampled<unsigned char, gPixelFamily::Gray>;
extern template class gImageResampled<unsigned short, gPixelFamily::Gray>;
extern template class gImageResampled<gRGB8, gPixelFamily::Color>;
extern template class gImageResampled<gARGB8, gPixelFamily::Color>;
extern template class gImageResampled<gARGB16, gPixelFamily::Color>;
extern template class gImageResampled<gARGB32, gPixelFamily::Color>;
extern template class gImageResampled<gARGB64, gPixelFamily::Color>;
extern template class gImageGray<unsigned char>;
extern template class gImageGray<unsigned short>;
extern template class gImageColor<gRGB8>;
extern template class gImageColor<gARGB8>;
extern template class gImageColor<gARGB16>;
extern template class gImageColor<gARGB32>;
extern template class gImageColor<gARGB64>;
extern template class gImageVirtual<gLab>;
