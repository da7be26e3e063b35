#pragma once
// Exact-size sample buffers for the class bilinear tests: `count` elements
// starting `skew` elements past a 32-byte boundary, allocated for exactly
// those elements, so that the sanitizer build reports any read or write
// past the end.

#include <cstddef>
#include <cstring>
#include <new>

namespace class_test
{

template <typename T> class ExactBuffer
{
public:
    explicit ExactBuffer(size_t count, size_t skew = 0)
        : base_(static_cast<unsigned char*>(::operator new((count + skew) * sizeof(T), std::align_val_t(32)))),
          data_(reinterpret_cast<T*>(base_) + skew), count_(count)
    {
        std::memset(base_, 0, (count + skew) * sizeof(T));
    }
    ~ExactBuffer()
    {
        ::operator delete(base_, std::align_val_t(32));
    }
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;

    T* data() const
    {
        return data_;
    }
    T& operator[](size_t i) const
    {
        return data_[i];
    }
    size_t size() const
    {
        return count_;
    }

private:
    unsigned char* base_;
    T* data_;
    size_t count_;
};

} // namespace class_test
