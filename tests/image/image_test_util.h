#pragma once
// Small helpers for the image tests: images filled from tables of values.

#include <cstring>
#include <initializer_list>
#include <vector>

#include "image/image.h"

// A grey image of `width` x rows.size()/width filled row by row.
template <class T> void FillGrey(gImageGray<T>& image, int width, std::initializer_list<int> values)
{
    const int height = static_cast<int>(values.size()) / width;
    image.Create(width, height);
    int i = 0;
    for (int v : values)
    {
        image.GetRow(i / width)[i % width] = static_cast<T>(v);
        ++i;
    }
}

// Every byte of the image's pixels set to `byte`, so that untouched pixels show.
inline void FillBytes(gImage& image, unsigned char byte)
{
    const size_t rowBytes = static_cast<size_t>(image.GetWidth()) * image.GetBytesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        std::memset(image.GetPixelPtr(y, 0), byte, rowBytes);
}

// True when some pixel still holds only `byte`s.
inline bool AnyPixelAllBytes(const gImage& image, unsigned char byte)
{
    const int bytes = image.GetBytesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
    {
        const unsigned char* p = static_cast<const unsigned char*>(image.GetPixelPtr(y, 0));
        for (int x = 0; x < image.GetWidth(); ++x, p += bytes)
        {
            bool all = true;
            for (int b = 0; b < bytes; ++b)
                all = all && p[b] == byte;
            if (all)
                return true;
        }
    }
    return false;
}

template <class T> std::vector<int> GreyValues(const gImageGray<T>& image)
{
    std::vector<int> values;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            values.push_back(image.GetRow(y)[x]);
    return values;
}
