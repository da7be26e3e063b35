#pragma once
// A whole file's bytes, mapped read-only: the image file for the decoder's
// readers that want all of it at once (the metadata, the PNG's colour chunks),
// and the decoder's result for the loader, so that no copy of either is made.

#include <cstddef>

class gFileBytes
{
public:
    // Maps the whole of the plain file (or memory file) open on
    // `descriptor`; empty when it cannot (an empty file, no address space left).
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
    // Gives back the pages that hold bytes `from` to `to`, but the one that
    // holds `to`: reading a byte maps in the pages about it too, which count
    // as the process's own until they are given back. Read again, they come
    // back from the file as they were.
    void GiveBack(size_t from, size_t to) const;

private:
    const unsigned char* m_data = nullptr;
    size_t m_size = 0;
};
