#pragma once
// The pages of a decoding process's result file, allocated by its service
// while the process decodes. Each fresh page of a shared-memory file costs
// about as much to allocate as to fill: written by the decoding process
// after its decode, the pixels of a photograph waited tens of milliseconds
// for them. The service has them allocated meanwhile, on a processor of its
// own, a few megabytes between two looks at the process, so that the process
// only fills them. Nothing here is the process's claim alone: the pages are
// those of the picture its announcement names, as 8-bit colour rows (the
// photograph's usual pixels), and only for a picture that this computer's
// memory holds several times over; whatever the process does not fill is
// given back before the loader sees the file.

#include <cstdint>

class gResultPages
{
public:
    explicit gResultPages(int result);

    // Once the process has announced a picture of `width` x `height` pixels.
    void Plan(uint64_t width, uint64_t height);
    bool Pending() const
    {
        return m_next < m_end;
    }
    // Allocates the next few megabytes; allocates no more once the process
    // has begun writing its result, or a call failed.
    void AllocateSome();
    // Once the process has ended: gives back the pages allocated past the
    // file's end (a result smaller than planned, or none).
    void GiveBackPastEnd();

    // What one call of AllocateSome allocates at most: about two milliseconds
    // of work, so that the looks at the process stay frequent.
    static constexpr uint64_t kStepBytes = uint64_t(4) << 20;

private:
    int m_result;
    bool m_planned = false;
    uint64_t m_next = 0; // the next offset to allocate
    uint64_t m_end = 0;  // the planned end
    uint64_t m_allocatedEnd = 0;
};
