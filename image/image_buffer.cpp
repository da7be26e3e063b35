#include "image/image.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// Buffers from this size on are mapped from the system whatever the
// allocator's threshold: the system hands them out zeroed (calloc clears
// again what it takes from the heap), and they go back to it whole when
// freed, never leaving a hole in the heap.
constexpr size_t kMappedFrom = size_t{1} << 20;

// Rows padded to a multiple of 8 bytes; 0 when the size is empty or beyond
// the limits of one buffer (stride in a signed 32-bit value, the whole buffer
// below 4 GiB).
size_t PaddedStride(int width, int height, size_t bytesPerPixel, size_t* bufferSize)
{
    *bufferSize = 0;
    if (width <= 0 || height <= 0)
        return 0;
    const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 7) & ~static_cast<size_t>(7);
    if (stride > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return 0;
    const size_t size = stride * static_cast<size_t>(height);
    if (size > std::numeric_limits<uint32_t>::max())
        return 0;
    *bufferSize = size;
    return stride;
}

} // namespace

template <class T> gImageBuffer<T>::~gImageBuffer()
{
    FreeBuffer();
}

template <class T> void* gImageBuffer<T>::GetPixelPtr(int row, int column) const
{
    if (!m_buffer || row < 0 || row >= this->m_height)
        return nullptr;
    // Signed 64-bit offsets: a caller's buffer may have a negative stride.
    return reinterpret_cast<unsigned char*>(m_buffer) + static_cast<ptrdiff_t>(row) * this->m_stride +
           static_cast<ptrdiff_t>(column) * static_cast<ptrdiff_t>(sizeof(T));
}

template <class T> void gImageBuffer<T>::Create(int width, int height, void* buffer, int stride)
{
    FreeBuffer();
    this->m_width = width;
    this->m_height = height;
    if (buffer)
    {
        m_buffer = static_cast<T*>(buffer);
        this->m_ownsBuffer = false;
        this->m_stride = stride != 0 ? stride : width * static_cast<int>(sizeof(T));
        return;
    }
    this->m_ownsBuffer = true;
    size_t size = 0;
    const size_t padded = PaddedStride(width, height, sizeof(T), &size);
    this->m_stride = static_cast<int>(padded);
    if (size != 0)
    {
        // No huge-page advice: where the system compacts memory to find a
        // huge page, the fault that asks for one stalls for seconds.
        if (size >= kMappedFrom)
        {
            void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapping != MAP_FAILED)
            {
                // Every page is about to be written, often by several
                // threads at once: mapped in one call, they do not fault
                // one by one against each other. A kernel without the
                // advice maps them as they are written.
                madvise(mapping, size, MADV_POPULATE_WRITE);
                m_mapping = mapping;
                m_mappingBytes = size;
                m_buffer = static_cast<T*>(mapping);
            }
            return;
        }
        m_buffer = static_cast<T*>(std::calloc(size, 1));
    }
}

template <class T> void gImageBuffer<T>::FreeBuffer()
{
    if (m_mapping)
        munmap(m_mapping, m_mappingBytes);
    else if (m_buffer && this->m_ownsBuffer)
        std::free(m_buffer);
    m_buffer = nullptr;
    m_mapping = nullptr;
    m_mappingBytes = 0;
}

template <class T> bool gImageBuffer<T>::AdoptMapping(int width, int height, void* mapping, size_t bytes, size_t offset)
{
    FreeBuffer();
    size_t size = 0;
    const size_t stride = PaddedStride(width, height, sizeof(T), &size);
    if (!mapping || stride == 0 || offset > bytes || size > bytes - offset || offset % alignof(T) != 0)
    {
        if (mapping)
            munmap(mapping, bytes);
        this->m_width = this->m_height = this->m_stride = 0;
        this->m_ownsBuffer = true;
        return false;
    }
    this->m_width = width;
    this->m_height = height;
    this->m_stride = static_cast<int>(stride);
    this->m_ownsBuffer = true;
    m_mapping = mapping;
    m_mappingBytes = bytes;
    m_buffer = reinterpret_cast<T*>(static_cast<unsigned char*>(mapping) + offset);
    return true;
}

template <class T> bool gImageBuffer<T>::Adopt(gImage* other)
{
    if (other == this)
        return true;
    gImageBuffer<T>* donor = dynamic_cast<gImageBuffer<T>*>(other);
    if (!donor || other->GetBytesPerPixel() != GetBytesPerPixel())
        return false;

    FreeBuffer();
    m_buffer = donor->m_buffer;
    m_mapping = donor->m_mapping;
    m_mappingBytes = donor->m_mappingBytes;
    this->m_ownsBuffer = donor->m_ownsBuffer;
    this->m_zoom = donor->m_zoom;
    this->m_width = donor->m_width;
    this->m_height = donor->m_height;
    this->m_stride = donor->m_stride;
    this->m_profileName = donor->m_profileName;
    this->m_profileDescription = donor->m_profileDescription;
    this->SetProfile(donor->m_profile);

    // The donor is left as a newly born image; its source bitmap stays its own.
    donor->m_buffer = nullptr;
    donor->m_mapping = nullptr;
    donor->m_mappingBytes = 0;
    donor->m_ownsBuffer = true;
    donor->m_profile = nullptr;
    donor->m_profileName.clear();
    donor->m_profileDescription.clear();
    donor->m_width = donor->m_height = donor->m_stride = 0;
    donor->m_zoom = 1.0f;
    return true;
}

template <class T> void gImageBuffer<T>::SetPixel(int x, int y, const void* pixel)
{
    if (x < 0 || x >= this->m_width || y < 0 || y >= this->m_height || !m_buffer)
        return;
    std::memcpy(GetPixelPtr(y, x), pixel, sizeof(T));
}

template <class T> void gImageBuffer<T>::GetPixel(int x, int y, void* pixel) const
{
    if (x < 0 || x >= this->m_width || y < 0 || y >= this->m_height || !m_buffer)
        return;
    std::memcpy(pixel, GetPixelPtr(y, x), sizeof(T));
}

template <class T> void gImageBuffer<T>::GetZoomedAverage(int x, int y, void* out) const
{
    const float f = 1.0f / this->m_zoom;
    this->AverageArea(static_cast<float>(x) * f, static_cast<float>(y) * f, static_cast<float>(x + 1) * f,
                      static_cast<float>(y + 1) * f, out);
}

template <class T> void gImageBuffer<T>::GetZoomedPixel(int x, int y, void* out) const
{
    const double zoom = this->m_zoom;
    if (zoom < 1.0)
        GetZoomedAverage(x, y, out);
    else if (zoom > 1.0)
        this->GetMagnifiedPixel(x, y, out);
    else
        GetPixel(x, y, out);
}

template class gImageBuffer<unsigned char>;
template class gImageBuffer<unsigned short>;
template class gImageBuffer<gRGB8>;
template class gImageBuffer<gARGB8>;
template class gImageBuffer<gARGB16>;
template class gImageBuffer<gARGB32>;
template class gImageBuffer<gARGB64>;
template class gImageBuffer<gLab>;
