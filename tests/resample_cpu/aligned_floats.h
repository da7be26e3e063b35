#pragma once
// Float rows for the class passes' tests: on a 32-byte boundary, as the
// drivers' aligned allocator gives them, or `skew` floats past one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace class_test
{

class AlignedFloats
{
public:
    explicit AlignedFloats(size_t count, float fill = 0.0f, size_t skew = 0) : storage_(count + skew + 8, fill)
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(storage_.data());
        data_ = storage_.data() + ((32 - address % 32) % 32) / 4 + skew;
    }
    float* data() const
    {
        return data_;
    }
    float& operator[](size_t i) const
    {
        return data_[i];
    }

private:
    std::vector<float> storage_;
    float* data_;
};

} // namespace class_test
