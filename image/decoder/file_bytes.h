#pragma once
// The image file's bytes, mapped read-only for the readers that want the whole
// file at once (the metadata and the PNG's colour chunks), so that no copy of
// a large file is made.

#include <cstddef>

class gFileBytes
{
public:
    // Maps the whole of the plain file open on `descriptor`; empty when it
    // cannot (an empty file, no address space left).
    explicit gFileBytes(int descriptor);
    ~gFileBytes();
    gFileBytes(const gFileBytes&) = delete;
    gFileBytes& operator=(const gFileBytes&) = delete;

    const unsigned char* Data() const
    {
        return m_data;
    }
    size_t Size() const
    {
        return m_size;
    }

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};
